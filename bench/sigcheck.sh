#!/usr/bin/env bash
# Checking the signatures of a twice-signed 1,000-page file (the first signature followed by
# a later update): `probe sigcheck --chain no` against `pdfsig -nocert` on the same file, and
# the full check with the chain thread against `pdfsig` with its certificate check. Targets:
# at most 1.0 times `pdfsig -nocert` without the chain, at most 1.5 times `pdfsig` with it.
# It also prints each side's own work: the run less a run of the same program that does
# nothing (`probe nosuch`, `pdfsig -v`), so that the check is seen apart from starting up.
#
#   bench/sigcheck.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-5}
source "$here/bench/best_time.sh"
source "$here/bench/rounds.sh"

for tool in pdfsig openssl python3 bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/tests/fixtures/signed/make_signed.py" --big 1000 "$work/big.pdf"
echo "file: 1000 pages, 2 signatures, $(stat -c %s "$work/big.pdf") bytes"

ours=$(best "$probe" sigcheck "$work/big.pdf" --chain no)
theirs=$(best pdfsig -nocert "$work/big.pdf")
probe_start() { "$probe" nosuch || true; }
our_start=$(best probe_start)
peer_start=$(best pdfsig -v)
full=$(best "$probe" sigcheck "$work/big.pdf" --nssdb "$work/no-db")
peer_full=$(best pdfsig "$work/big.pdf")
echo "ours (no chain check): ${ours}s"
echo "pdfsig -nocert:        ${theirs}s"
echo "ours with the chain:   ${full}s"
echo "pdfsig:                ${peer_full}s"
echo "ratio without the chain: $(echo "scale=2; $ours / $theirs" | bc) (target 1.0)"
echo "own work without the chain: ours $(echo "$ours - $our_start" | bc)s, pdfsig -nocert $(echo "$theirs - $peer_start" | bc)s"
echo "ratio with the chain:    $(echo "scale=2; $full / $peer_full" | bc) (target 1.5)"

# The same in interleaved rounds (medians, spread and peak memory), so that the machine's load
# falls on both sides alike.
runs=$((runs * 3))
rounds "signatures, no chain check" "$probe" sigcheck "$work/big.pdf" --chain no --- "pdfsig -nocert" pdfsig -nocert "$work/big.pdf"
rounds "signatures with the chain" "$probe" sigcheck "$work/big.pdf" --nssdb "$work/no-db" --- pdfsig pdfsig "$work/big.pdf"
