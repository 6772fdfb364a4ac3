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

python3 "$here/bench/thousand_pages.py" "$work/thousand.pdf"

source "$here/bench/best_time.sh"
before_each_run() { rm -f "$work/out.pdf"; }

db=$work/ids/nssdb
ours=$(best "$probe" seal "$work/thousand.pdf" "$work/out.pdf" "nss:Store Signer" --nssdb "$db" --pin dbpin --finishing yes)
theirs=$(best pdfsig -add-signature -nssdir "sql:$db" -nss-pwd dbpin -nick "Store Signer" "$work/thousand.pdf" "$work/out.pdf")
printf '%-28s ours %6.2f s   pdfsig %6.2f s   ratio %.2f\n' "sign 1,000 pages" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
