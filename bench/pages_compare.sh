#!/usr/bin/env bash
# Merging the corpus into one file and splitting a 1,000-page file into single pages, each
# against qpdf doing the same in the same run (best of RUNS). The ratio is ours / qpdf's.
#
#   bench/pages_compare.sh [build-dir]
#
# Needs qpdf, python3 and the probe of the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
corpus=$here/../shared/corpus/pdf
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Corpus files that open without a password, in name order.
inputs=()
for f in "$corpus"/*.pdf; do
    qpdf --requires-password "$f" >/dev/null 2>&1 && continue
    qpdf --check "$f" >/dev/null 2>&1 || [ $? -eq 3 ] || continue
    inputs+=("$f")
done

# A 1,000-page file with a marker text on every page.
python3 - "$work/thousand.pdf" <<'PY'
import sys
n = 1000
objs = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for i in range(n):
    content = f"BT /F1 24 Tf 72 700 Td (Page {i+1}) Tj ET"
    objs.append(f"<< /Length {len(content)} >>\nstream\n{content}\nendstream")
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents {len(objs)} 0 R >>")
    kids.append(f"{len(objs)} 0 R")
objs[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {n} >>"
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
before_each_run() { rm -rf "$work/out" && mkdir "$work/out"; }

report() {
    local name=$1 ours=$2 theirs=$3
    printf '%-28s ours %6.2f s   qpdf %6.2f s   ratio %.2f\n' "$name" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
}

first=${inputs[0]}
rest=("${inputs[@]:1}")
qpdf_pages=()
for f in "${inputs[@]}"; do qpdf_pages+=("$f"); done
ours=$(best "$probe" pages-op "$first" "$work/out/merged.pdf" merge "${rest[@]}")
theirs=$(best qpdf --empty --pages "${qpdf_pages[@]}" -- "$work/out/merged.pdf")
report "merge ${#inputs[@]} corpus files" "$ours" "$theirs"

ours=$(best "$probe" pages-op "$work/thousand.pdf" "$work/out/part.pdf" split 1 "$work/out")
theirs=$(best qpdf --split-pages "$work/thousand.pdf" "$work/out/part.pdf")
report "split 1,000 pages" "$ours" "$theirs"
