#!/usr/bin/env bash
# A LibreOffice workbook of 20,000 rows and 10 columns (text, whole numbers, decimals and
# dates) converted by our Excel importer as the program's conversion job does it (the probe's
# convert command: reading, layout and the PDF the new tab opens, written to a file) against
# `soffice --headless --convert-to pdf` of the same workbook, in the same run. Our
# importer shows at most 5,000 rows of a sheet (with the size note), LibreOffice all of them.
#
#   bench/xlsx_import.sh [build-dir]
#
# Needs python3, soffice (libreoffice-calc-nogui) and pdfinfo. Target: ratio 0.05 or less.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
rows=${ROWS:-20000}

for tool in python3 soffice pdfinfo bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="file://$work/profile"

python3 - "$work/big.csv" "$rows" <<'PY'
import random, sys
out, rows = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda".split()
with open(out, "w") as f:
    f.write("Id,Name,Kind,Count,Price,Share,Date,Code,Note,Total\n")
    for r in range(rows):
        f.write(f"{r + 1},{rng.choice(words)} {r},{rng.choice(words)},{rng.randint(0, 9999)},"
                f"{rng.uniform(0, 1000):.2f},{rng.random():.4f},2023-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d},"
                f"C{rng.randint(100, 999)},{rng.choice(words)} {rng.choice(words)},{rng.uniform(0, 1e6):.2f}\n")
PY
soffice -env:UserInstallation="$profile" --headless --convert-to xlsx --outdir "$work" "$work/big.csv" >/dev/null 2>&1
# LibreOffice's first start sets up its profile; that is not part of the conversion.
soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/warm" "$work/big.xlsx" >/dev/null 2>&1

source "$here/bench/best_time.sh"
ours=$(best "$probe" convert "$work/big.xlsx" "$work/ours.pdf")
theirs=$(best soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/lo" "$work/big.xlsx")
"$probe" convert "$work/big.xlsx" "$work/ours.pdf" >/dev/null
pages=$(pdfinfo "$work/ours.pdf" | awk '/^Pages:/ {print $2}')
their_pages=$(pdfinfo "$work/lo/big.pdf" | awk '/^Pages:/ {print $2}')
printf 'xlsx import of %d rows x 10 columns: ours %.3f s (%d pages), soffice %.3f s (%d pages), ratio %.3f (target 0.05 or less), best of %d\n' \
    "$rows" "$ours" "$pages" "$theirs" "$their_pages" "$(echo "$ours / $theirs" | bc -l)" "$runs"
