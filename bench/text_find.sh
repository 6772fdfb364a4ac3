#!/usr/bin/env bash
# Find and whole-document text against pdftotext, in one run, on a generated text-dense file of
# 300 pages (60 lines of plain text a page, every page its own words) and on LibreOffice's
# 10,000-page file (bench/office_files.sh: text, tables and photos, every page its own):
# `probe find FILE WORD` against pdftotext with grep, and `probe text FILE all` against
# pdftotext alone, each with its peak memory. Each command runs $RUNS times (7 unless set),
# pinned to the cores in $CORES (0 unless set), ours and pdftotext's in turn; the script prints
# each one's median and spread (fastest to slowest) and the ratio of the medians.
#
#   bench/text_find.sh [build-dir] [word]
#
# Needs pdftotext, grep, bc, python3, qpdf and soffice (for the office file, made once).
# Targets: at most 1.2 times pdftotext's time on the text-dense file; at most its time and
# twice its memory on the office file.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
word=${2:-harbour}
probe=$build/tests/probe
runs=${RUNS:-7}
cores=${CORES:-0}

for tool in qpdf pdftotext grep bc taskset python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/dense.pdf" <<EOF
import random, sys
sys.path.insert(0, "$here/bench")
from thousand_pages import write_pdf
rng = random.Random(5)
words = "harbour river stone field cloud ferry lantern anchor tide crew sail rope deck mast wave".split()
write_pdf(sys.argv[1], ["\\n".join(f"BT /F1 9 Tf 40 {770 - line * 12.5:.1f} Td ({' '.join(rng.choice(words) for _ in range(12))}) Tj ET"
                                    for line in range(60)) for _ in range(300)])
EOF
source "$here/bench/office_files.sh"
office_file 10000 "$work/office.pdf"

# `measure NAME CMD...` runs CMD once and appends its wall time and peak memory (KiB) to
# $work/NAME.
measure() {
    local name=$1
    shift
    local start end
    start=$(date +%s.%N)
    taskset -c "$cores" /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$(echo "$end - $start" | bc) $(tail -1 "$work/peak")" >>"$work/$name"
}
median() { sort -g -k"${2:-1}" "$work/$1" | sed -n "$(((runs + 1) / 2))p" | cut -d' ' -f"${2:-1}"; }
spread() { printf '%.3f to %.3f s' "$(sort -g "$work/$1" | head -1 | cut -d' ' -f1)" "$(sort -g "$work/$1" | tail -1 | cut -d' ' -f1)"; }

peer_find() { pdftotext "$1" "$work/peer.txt" && grep -c -i -F "$word" "$work/peer.txt" >/dev/null || true; }
export -f peer_find
export work word

for file in dense office; do
    rm -f "$work"/ours_find "$work"/peer_find "$work"/ours_text "$work"/peer_text
    for _ in $(seq "$runs"); do
        measure ours_find "$probe" find "$work/$file.pdf" "$word"
        measure peer_find bash -c 'peer_find "$0"' "$work/$file.pdf"
        measure ours_text "$probe" text "$work/$file.pdf" all
        measure peer_text pdftotext "$work/$file.pdf" "$work/peer-all.txt"
    done
    hits=$("$probe" find "$work/$file.pdf" "$word" | wc -l)
    report() {
        local what=$1 ours=$2 peer=$3
        printf '%s: ours median %.3f s (%s) %d MiB, %s median %.3f s (%s) %d MiB, time %.2f, memory %.2f\n' "$what" \
            "$(median "$ours")" "$(spread "$ours")" "$(($(median "$ours" 2) / 1024))" "$4" "$(median "$peer")" \
            "$(spread "$peer")" "$(($(median "$peer" 2) / 1024))" \
            "$(echo "$(median "$ours") / $(median "$peer")" | bc -l)" "$(echo "$(median "$ours" 2) / $(median "$peer" 2)" | bc -l)"
    }
    echo "$file file ($(qpdf --show-npages "$work/$file.pdf") pages), \"$word\" found $hits times; $runs runs each on core(s) $cores"
    report "  find" ours_find peer_find "pdftotext + grep"
    report "  whole-document text" ours_text peer_text "pdftotext"
done
