#!/usr/bin/env bash
# "Reduce file size" at "Balanced" on every corpus file and on a generated picture-heavy file,
# against Ghostscript's pdfwrite with its ebook settings in the same run: sizes and best times
# per file. Targets: within 10 % of its size on picture-heavy files, and faster.
#
#   bench/reduce_compare.sh [build-dir]
#
# Needs gs, python3 and the probe of the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
corpus=$here/../shared/corpus/pdf
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Twelve pages, each a 2400 x 1600 photo-like picture (noise over a gradient) shown at 360 x 240
# points, written losslessly as a scanner or a screenshot tool would.
python3 - "$work/pictures.pdf" <<'PY'
import random, sys, zlib
random.seed(7)
w, h, pages = 2400, 1600, 12
objs = ["<< /Type /Catalog /Pages 2 0 R >>", None]
kids = []
for p in range(pages):
    row = bytearray()
    rows = []
    for y in range(h):
        line = bytearray(w * 3)
        for x in range(w):
            n = random.randint(0, 24)
            line[3 * x] = (x * 255 // w + n) & 255
            line[3 * x + 1] = (y * 255 // h + n) & 255
            line[3 * x + 2] = ((x + y + p * 40) * 255 // (w + h) + n) & 255
        rows.append(bytes(line))
    data = zlib.compress(b"".join(rows), 6)
    img = len(objs) + 1
    objs.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(data)) + data + b"\nendstream")
    content = b"q 360 0 0 240 100 400 cm /Im0 Do Q"
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objs.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>" % (img, img + 1)).encode())
    kids.append("%d 0 R" % len(objs))
objs[1] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages)).encode()
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, o in enumerate(objs):
    if isinstance(o, str): o = o.encode()
    offsets.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(sys.argv[1], "wb").write(out)
PY

source "$here/bench/best_time.sh"

printf '%-58s %10s %10s %10s %8s %8s\n' file input ours gs "ours s" "gs s"
for f in "$work/pictures.pdf" "$corpus"/*.pdf; do
    qpdf --requires-password "$f" >/dev/null 2>&1 && continue
    name=$(basename "$f")
    ours_time=$(best "$probe" reduce "$f" "$work/ours.pdf" 1)
    "$probe" reduce "$f" "$work/ours.pdf" 1 >"$work/ours.txt" 2>&1 || true
    # Nothing kept: the file stays as it is.
    grep -q "kept: yes" "$work/ours.txt" || cp "$f" "$work/ours.pdf"
    gs_time=$(best gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile="$work/gs.pdf" "$f")
    gs_size=$( [ -f "$work/gs.pdf" ] && stat -c%s "$work/gs.pdf" || echo 0)
    printf '%-58s %10d %10d %10d %8.2f %8.2f\n' "${name:0:58}" "$(stat -c%s "$f")" "$(stat -c%s "$work/ours.pdf")" \
        "$gs_size" "$ours_time" "$gs_time"
    rm -f "$work/gs.pdf" "$work/ours.pdf"
done
