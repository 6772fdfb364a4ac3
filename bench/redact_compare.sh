#!/usr/bin/env bash
# Redaction on a 300-page file, each against a peer tool doing comparable work in the same
# run (best of RUNS); the ratio is ours / theirs:
#  - areas on 10 pages and the full save (probe redact) against qpdf --object-streams=generate
#    of the same file (target 2 or less);
#  - the check after saving (probe redact-check) of the redacted file against pdftotext of it
#    (target 0.5 or less).
#
#   bench/redact_compare.sh [build-dir]
#
# Needs qpdf, pdftotext, python3 and the probe of the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 300 pages of running text, 40 lines a page.
python3 - "$here/bench" "$work/long.pdf" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from thousand_pages import write_pdf
pages = []
for i in range(300):
    lines = " ".join(f"({'Line %d of page %d with some words to read again' % (k, i + 1)}) ' " for k in range(40))
    pages.append(f"BT /F1 11 Tf 14 TL 72 760 Td {lines} ET 0.9 g 72 60 468 20 re f")
write_pdf(sys.argv[2], pages)
PY

areas=()
for p in 1 31 61 91 121 151 181 211 241 271; do areas+=("$p:70,600,400,700"); done

source "$here/bench/best_time.sh"

report() {
    local name=$1 ours=$2 peer=$3 theirs=$4
    printf '%-34s ours %6.2f s   %-10s %6.2f s   ratio %.2f\n' "$name" "$ours" "$peer" "$theirs" \
        "$(echo "$ours / $theirs" | bc -l)"
}

ours=$(best "$probe" redact "$work/long.pdf" "$work/redacted.pdf" "${areas[@]}")
theirs=$(best qpdf --object-streams=generate "$work/long.pdf" "$work/qpdf.pdf")
report "areas on 10 pages and the full save" "$ours" qpdf "$theirs"

"$probe" redact-apply "$work/long.pdf" "$work/applied.pdf" "${areas[@]}" >/dev/null
ours=$(best "$probe" redact-check "$work/applied.pdf")
theirs=$(best pdftotext "$work/applied.pdf" "$work/text.txt")
report "check after saving" "$ours" pdftotext "$theirs"
