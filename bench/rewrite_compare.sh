#!/usr/bin/env bash
# One paragraph rewrite on page 1 of a 1,000-page file with the full save (probe rewrite)
# against `qpdf IN OUT` of the same file in the same run (best of RUNS); the ratio is ours /
# theirs, target 3 or less.
#
#   bench/rewrite_compare.sh [build-dir]
#
# Needs qpdf, python3 and the probe of the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1,000 pages of three paragraphs each.
python3 - "$here/bench" "$work/long.pdf" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from thousand_pages import write_pdf
pages = []
for i in range(1000):
    body = ""
    for k, y in enumerate((720, 600, 480)):
        lines = " ".join(f"(Paragraph {k + 1} of page {i + 1}, line {n + 1}, with words to read) '" for n in range(6))
        body += f"BT /F1 11 Tf 14 TL 72 {y + 14} Td {lines} ET "
    pages.append(body)
write_pdf(sys.argv[2], pages)
PY

source "$here/bench/best_time.sh"

ours=$(best "$probe" rewrite "$work/long.pdf" "$work/rewritten.pdf" 1 1 "A new first paragraph, set in place.")
theirs=$(best qpdf "$work/long.pdf" "$work/qpdf.pdf")
printf '%-34s ours %6.2f s   %-10s %6.2f s   ratio %.2f\n' "one rewrite and the full save" "$ours" qpdf "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
