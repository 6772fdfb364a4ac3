#!/usr/bin/env bash
# Signing a 1,000-page file with a key of a certificate database, ours against poppler's
# `pdfsig -add-signature` with the same key in the same run (best of RUNS). Both write an
# invisible signature (pdfsig's poppler 22 cannot add ETSI.CAdES.detached, so it writes
# adbe.pkcs7.detached); the ratio is ours / pdfsig's.
#
#   bench/sign.sh [build-dir]
#
# Needs pdfsig (poppler-utils), openssl, certutil and pk12util, python3 and the probe.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$here/tests/fixtures/make_signing_ids.sh" "$work/ids" >/dev/null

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
before_each_run() { rm -f "$work/out.pdf"; }

db=$work/ids/nssdb
ours=$(best "$probe" seal "$work/thousand.pdf" "$work/out.pdf" "nss:Store Signer" --nssdb "$db" --pin dbpin --finishing yes)
theirs=$(best pdfsig -add-signature -nssdir "sql:$db" -nss-pwd dbpin -nick "Store Signer" "$work/thousand.pdf" "$work/out.pdf")
printf '%-28s ours %6.2f s   pdfsig %6.2f s   ratio %.2f\n' "sign 1,000 pages" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
