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
python3 - "$work/thousand.pdf" "$work/stamp.pdf" <<'PY'
import sys
def write(path, pages):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for content in pages:
        objs.append(f"<< /Length {len(content)} >>\nstream\n{content}\nendstream")
        objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents {len(objs)} 0 R >>")
        kids.append(f"{len(objs)} 0 R")
    objs[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(pages)} >>"
    out = b"%PDF-1.7\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += f"{i+1} 0 obj\n{o}\nendobj\n".encode()
    x = len(out)
    out += f"xref\n0 {len(objs)+1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    out += f"trailer\n<< /Size {len(objs)+1} /Root 1 0 R >>\nstartxref\n{x}\n%%EOF\n".encode()
    open(path, "wb").write(out)
write(sys.argv[1], [f"BT /F1 24 Tf 72 700 Td (Page {i+1}) Tj ET" for i in range(1000)])
write(sys.argv[2], ["BT /F1 10 Tf 300 28 Td (1) Tj ET"])
PY

source "$here/bench/best_time.sh"

ours=$(best "$probe" stamp "$work/thousand.pdf" "$work/ours.pdf" pagenum)
theirs=$(best qpdf "$work/thousand.pdf" --overlay "$work/stamp.pdf" --repeat=1 -- "$work/theirs.pdf")
printf '%-28s ours %6.2f s   qpdf %6.2f s   ratio %.2f\n' "page numbers on 1,000 pages" "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
