#!/usr/bin/env bash
# Checking the signatures of two files with `probe sigcheck` against Poppler's `pdfsig`:
#   - a twice-signed 1,000-page file (the first signature followed by a later update), and
#   - a finished signature request made by this program (the sender's certified seal, two
#     signers who signed by hand over the page's text, one sealing): its later updates draw
#     over signed text, so the check compares the pages as drawn.
# Without the chain (`--chain no` against `pdfsig -nocert`) and with it (the trust thread
# against `pdfsig` with its certificate check). Targets: at most 1.0 times `pdfsig -nocert`
# without the chain, at most 1.5 times `pdfsig` with it.
#
# Both sides run pinned to the same CPUs ($CPUS, 0 by default) in interleaved rounds, so that
# load from other work on the machine falls on both alike. Each line gives the medians with
# the spread and the ratio ours ÷ pdfsig; the first lines give each side's own start-up
# (`probe nosuch`, `pdfsig -v`) for scale.
#
#   bench/sigcheck.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-20}
cpus=${CPUS:-0}
source "$here/bench/rounds.sh"

for tool in pdfsig openssl python3 bc taskset; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/tests/fixtures/signed/make_signed.py" --big 1000 "$work/big.pdf"
echo "big file: 1000 pages, 2 signatures, $(stat -c %s "$work/big.pdf") bytes"

# The request: two lines of text, each signer's fields over one of them.
"$here/tests/fixtures/make_signing_ids.sh" "$work/ids" >/dev/null
python3 - "$work/contract.pdf" <<'PY'
import sys
content = b"BT /F1 24 Tf 72 700 Td (This line is signed by both) Tj ET BT /F1 24 Tf 72 500 Td (and so is this one) Tj ET"
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
           b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out, offsets = bytearray(b"%PDF-1.7\n"), []
for i, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
step() { "$probe" "$@" >/dev/null; }
id=("$work/ids/rsa.p12" --password pw)
step request "$work/contract.pdf" "$work/r0.pdf" "Ann Able <ann@example.org>" "Bob Baker <bob@example.org>" --sender Sam
step request-field "$work/r0.pdf" "$work/r1.pdf" 0 Signature 1 72,690,272,730
step request-field "$work/r1.pdf" "$work/r2.pdf" 0 Date 1 300,695,400,715
step request-field "$work/r2.pdf" "$work/r3.pdf" 1 Signature 1 72,490,272,530
step request-send "$work/r3.pdf" "$work/sent.pdf" --seal "${id[@]}"
step request-sign "$work/sent.pdf" "$work/a1.pdf" "Signer 1 Signature" --look "typed:Ann Able"
step request-send "$work/a1.pdf" "$work/a2.pdf" --finishing 0 --seal "${id[@]}"
step request-sign "$work/a2.pdf" "$work/b1.pdf" "Signer 2 Signature" --look "typed:Bob Baker"
step request-send "$work/b1.pdf" "$work/request.pdf" --finishing 1
echo "request: 1 page, 2 signatures, $(stat -c %s "$work/request.pdf") bytes"
echo "pinned to CPUs $cpus, $runs interleaved rounds"

pin=(taskset -c "$cpus")
rounds "start-up" "${pin[@]}" "$probe" nosuch --- "pdfsig -v" "${pin[@]}" pdfsig -v
for file in big request; do
    rounds "$file, no chain check" "${pin[@]}" "$probe" sigcheck "$work/$file.pdf" --chain no \
        --- "pdfsig -nocert" "${pin[@]}" pdfsig -nocert "$work/$file.pdf"
    rounds "$file, with the chain" "${pin[@]}" "$probe" sigcheck "$work/$file.pdf" --nssdb "$work/no-db" \
        --- pdfsig "${pin[@]}" pdfsig "$work/$file.pdf"
done
