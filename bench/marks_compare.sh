#!/usr/bin/env bash
# Page numbers stamped on a 1,000-page file against qpdf overlaying a one-page stamp on every
# page, in the same run (best of RUNS). The ratio is ours / qpdf's; the target is 2 or less.
#
#   bench/marks_compare.sh [build-dir]
#
# Needs qpdf, python3 and the probe of the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1,000-page file with a text on every page, and a one-page stamp for qpdf.
python3 "$here/bench/thousand_pages.py" "$work/thousand.pdf"
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from thousand_pages import write_pdf
write_pdf(sys.argv[2], ["BT /F1 10 Tf 300 28 Td (1) Tj ET"])' "$here/bench" "$work/stamp.pdf"

source "$here/bench/best_time.sh"

ours=$(best "$probe" stamp "$work/thousand.pdf" "$work/ours.pdf" pagenum)
theirs=$(best qpdf "$work/thousand.pdf" --overlay "$work/stamp.pdf" --repeat=1 -- "$work/theirs.pdf")
printf '%-28s ours %6.2f s   qpdf %6.2f s   ratio %.2f\n' "page numbers on 1,000 pages" "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
