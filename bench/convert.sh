#!/usr/bin/env bash
# A generated book of about 350 pages converted by the probe (the conversion job's body,
# saving included), once as an EPUB made by pandoc and once as plain text, against
# calibre's `ebook-convert` to PDF of the same files (LibreOffice headless on the book's
# HTML when calibre is missing), in the same run; `mutool convert` is printed beside.
#
#   bench/convert.sh [build-dir]
#
# Needs python3, pandoc, pdfinfo and bc, and ebook-convert (calibre) or soffice. Target:
# ratio 0.2 or less for each form.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
chapters=${CHAPTERS:-146}

# The peer comes from Debian's calibre package, which the program itself does not need.
command -v ebook-convert >/dev/null || apt-get install -y --no-install-recommends calibre >/dev/null 2>&1 || true
for tool in python3 pandoc pdfinfo bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/book.md" "$work/book.txt" "$chapters" <<'PY'
import random, sys
md, txt, chapters = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(11)
words = ("harbour ferry lantern anchor tide crew sail rope deck mast wave gull chart compass "
         "storm calm quay voyage cargo island").split()
def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."
with open(md, "w") as m, open(txt, "w") as t:
    m.write("---\ntitle: The Long Crossing\nauthor: Bench Writer\n---\n\n")
    for c in range(chapters):
        m.write(f"# Chapter {c + 1}\n\n")
        t.write(f"Chapter {c + 1}\n\n")
        for _ in range(22):
            para = " ".join(sentence(rng.randint(8, 16)) for _ in range(5))
            m.write(f"{para} *{sentence(3)}*\n\n")
            t.write(f"{para}\n\n")
        m.write("- " + sentence(6) + "\n- " + sentence(6) + "\n\n")
        t.write("\f")
PY
pandoc "$work/book.md" -s -o "$work/book.epub"
pandoc "$work/book.md" -s -o "$work/book.html"

# calibre's PDF output runs a web engine, which refuses to start as root without this.
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox" QT_QPA_PLATFORM=offscreen
profile="file://$work/profile"
theirs_cmd() {
    local input=$1 out=$2
    if command -v ebook-convert >/dev/null; then
        ebook-convert "$input" "$out"
    else
        # LibreOffice reads the book's HTML; plain text it opens as is.
        local src=$input
        [ "${input##*.}" = epub ] && src=$work/book.html
        soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/lo" "$src" && :
    fi
}
comparison=$(command -v ebook-convert >/dev/null && echo ebook-convert || echo soffice)
command -v ebook-convert >/dev/null || command -v soffice >/dev/null || { echo "missing: ebook-convert or soffice" >&2; exit 2; }

source "$here/bench/best_time.sh"
for form in epub txt; do
    input=$work/book.$form
    ours=$(best "$probe" convert "$input" "$work/ours-$form.pdf")
    "$probe" convert "$input" "$work/ours-$form.pdf" >/dev/null
    pages=$(pdfinfo "$work/ours-$form.pdf" | awk '/^Pages:/ {print $2}')
    theirs=$(best theirs_cmd "$input" "$work/theirs-$form.pdf")
    mutool_time=n/a
    if command -v mutool >/dev/null && mutool convert -o "$work/mu-$form.pdf" "$input" >/dev/null 2>&1; then
        mutool_time=$(printf '%.3f s' "$(best mutool convert -o "$work/mu-$form.pdf" "$input")")
    fi
    printf '%s: ours %.3f s (%d pages), %s %.3f s, ratio %.3f (target 0.2 or less); mutool convert %s; best of %d\n' \
        "$form" "$ours" "$pages" "$comparison" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$mutool_time" "$runs"
done
