#!/usr/bin/env bash
# Reading the fields of a generated 2,000-field form and filling them all, against
# `qpdf --json` of the same file in the same run (best of RUNS). The ratio is ours / qpdf's.
#
#   bench/forms_compare.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 2,000 single-line text fields, 40 to a page.
python3 - "$work/form.pdf" <<'PY'
import sys
count, per_page = 2000, 40
pages = (count + per_page - 1) // per_page
objs = [None] * (3 + pages + count)
kids, fields = [], []
for p in range(pages):
    page_id = 4 + p
    kids.append(f"{page_id} 0 R")
    annots = []
    for row in range(per_page):
        i = p * per_page + row
        if i >= count:
            break
        fid, y = 4 + pages + i, 760 - row * 18
        annots.append(f"{fid} 0 R")
        fields.append(f"{fid} 0 R")
        objs[fid - 1] = (f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (field{i}) /Rect [50 {y - 14} 300 {y}] "
                         f"/P {page_id} 0 R /DA (/Helv 0 Tf 0 g) >>")
    objs[page_id - 1] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{' '.join(annots)}] >>"
objs[0] = f"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{' '.join(fields)}] /DR << /Font << /Helv 3 0 R >> >> >> >>"
objs[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
objs[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
out = b"%PDF-1.7\n"
offsets = []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += f"{i+1} 0 obj\n{o}\nendobj\n".encode()
x = len(out)
out += f"xref\n0 {len(objs)+1}\n0000000000 65535 f \n".encode()
out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
out += f"trailer\n<< /Size {len(objs)+1} /Root 1 0 R >>\nstartxref\n{x}\n%%EOF\n".encode()
open(sys.argv[1], "wb").write(out)
PY

source "$here/bench/best_time.sh"

ours=$(best "$probe" fields-bench "$work/form.pdf")
theirs=$(best qpdf --json "$work/form.pdf")
printf '%-34s ours %6.3f s   qpdf --json %6.3f s   ratio %.2f (target <= 1)\n' \
    "read and fill 2,000 fields" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
