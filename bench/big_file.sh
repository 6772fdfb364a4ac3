#!/usr/bin/env bash
# Resident memory and time on a very large file: a PDF of about $GIB GiB (2 by default; 256
# pages, each showing an image of incompressible bytes), signed once by `probe sign`, then
#   open       `probe open`                      vs `mutool info`
#   render     `probe render FILE 1 1 OUT.png`   vs `mutool draw -r 72 -o OUT.png FILE 1`
#   sigcheck   `probe sigcheck FILE --chain no`  vs `mutool sign -v FILE`
#   incremental `probe incremental FILE OUT --set-title T` (ours alone)
# each under /usr/bin/time -v: the peak resident set and the wall time of one run. The file is
# made in a temporary folder ($WORK, else one under /tmp) and removed at the end.
#
#   bench/big_file.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
gib=${GIB:-2}
for tool in mutool python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

python3 - "$work/plain.pdf" "$gib" <<'PY'
import os, sys
path, gib = sys.argv[1], float(sys.argv[2])
pages = 256
side = int(((gib * 2**30) / pages / 3) ** 0.5)  # RGB bytes per image
image = side * side * 3
with open(path, "wb") as out:
    offsets = {}
    def obj(n, body, data=None):
        offsets[n] = out.tell()
        out.write(b"%d 0 obj\n" % n + body)
        if data is not None:
            out.write(b"\nstream\n")
            left = data
            while left:
                chunk = min(left, 1 << 24)
                out.write(os.urandom(chunk))
                left -= chunk
            out.write(b"\nendstream")
        out.write(b"\nendobj\n")
    out.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    kids = b" ".join(b"%d 0 R" % (3 + 3 * i) for i in range(pages))
    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages))
    draw = b"q 612 0 0 612 0 90 cm /Im0 Do Q"
    for i in range(pages):
        page, content, picture = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
        obj(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                  b"/Resources << /XObject << /Im0 %d 0 R >> >> >>" % (content, picture))
        obj(content, b"<< /Length %d >>\nstream\n%s\nendstream" % (len(draw), draw))
        obj(picture, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                     b"/BitsPerComponent 8 /Length %d >>" % (side, side, image), image)
    count = 3 + 3 * pages
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % count)
    for n in range(1, count):
        out.write(b"%010d 00000 n \n" % offsets[n])
    out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref))
PY
"$here/tests/fixtures/make_signing_ids.sh" "$work/ids" >/dev/null
"$probe" sign "$work/plain.pdf" "$work/big.pdf" "$work/ids/rsa.p12" --password pw --page 1 --rect 72,72,272,122 >/dev/null
rm -f "$work/plain.pdf"
echo "file: $(stat -c %s "$work/big.pdf") bytes, 256 pages, 1 signature"

measure() {  # LABEL COMMAND...
    local label=$1
    shift
    /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || echo "  ($label exited non-zero)"
    local rss wall
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
    printf '  %-24s %8d MiB  %s\n' "$label" $((rss / 1024)) "$wall"
}
sync
for task in open render sigcheck incremental; do
    echo "$task"
    case $task in
        open)
            measure "probe open" "$probe" open "$work/big.pdf"
            measure "mutool info" mutool info "$work/big.pdf" ;;
        render)
            measure "probe render" "$probe" render "$work/big.pdf" 1 1 "$work/ours.png"
            measure "mutool draw" mutool draw -r 72 -o "$work/theirs.png" "$work/big.pdf" 1 ;;
        sigcheck)
            measure "probe sigcheck" "$probe" sigcheck "$work/big.pdf" --chain no
            measure "mutool sign -v" mutool sign -v "$work/big.pdf" ;;
        incremental)
            # No peer here appends an update from its command line; the figure is ours alone
            # beside the file's size.
            measure "probe incremental" "$probe" incremental "$work/big.pdf" "$work/updated.pdf" --set-title T
            rm -f "$work/updated.pdf" ;;
    esac
done
