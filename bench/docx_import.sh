#!/usr/bin/env bash
# A Word document of about 200 pages that pandoc makes from generated Markdown (headings,
# paragraphs with emphasis, lists, tables and footnotes) read and laid out by our Word
# importer (the probe's docx command, saving included) against
# `soffice --headless --convert-to pdf` of the same document, in the same run.
#
#   bench/docx_import.sh [build-dir]
#
# Needs python3, pandoc, soffice (libreoffice-writer-nogui) and pdfinfo. Target: ratio 0.05
# or less.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
sections=${SECTIONS:-120}

for tool in python3 pandoc soffice pdfinfo bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="file://$work/profile"

python3 - "$work/big.md" "$sections" <<'PY'
import random, sys
out, sections = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma".split()
def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."
with open(out, "w") as f:
    for s in range(sections):
        f.write(f"# Chapter {s + 1}\n\n")
        for sub in range(2):
            f.write(f"## Part {s + 1}.{sub + 1}\n\n")
            for _ in range(3):
                f.write(f"{sentence(40)} *{sentence(5)}* **{sentence(4)}**[^n{s}_{sub}]\n\n")
            f.write(f"[^n{s}_{sub}]: {sentence(12)}\n\n")
            for i in range(4):
                f.write(f"{i + 1}. {sentence(8)}\n")
            f.write("\n| Name | Kind | Count |\n|------|------|-------|\n")
            for _ in range(5):
                f.write(f"| {rng.choice(words)} | {rng.choice(words)} | {rng.randint(1, 999)} |\n")
            f.write("\n")
PY
pandoc "$work/big.md" -o "$work/big.docx"
# LibreOffice's first start sets up its profile; that is not part of the conversion.
soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/warm" "$work/big.docx" >/dev/null 2>&1

source "$here/bench/best_time.sh"
ours=$(best "$probe" docx "$work/big.docx" "$work/ours.pdf")
theirs=$(best soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/lo" "$work/big.docx")
"$probe" docx "$work/big.docx" "$work/ours.pdf" >/dev/null
pages=$(pdfinfo "$work/ours.pdf" | awk '/^Pages:/ {print $2}')
their_pages=$(pdfinfo "$work/lo/big.pdf" | awk '/^Pages:/ {print $2}')
printf 'docx import: ours %.3f s (%d pages), soffice %.3f s (%d pages), ratio %.3f (target 0.05 or less), best of %d\n' \
    "$ours" "$pages" "$theirs" "$their_pages" "$(echo "$ours / $theirs" | bc -l)" "$runs"
