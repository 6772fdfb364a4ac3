#!/usr/bin/env bash
# Printing a corpus file at 300 dpi to a queue that keeps its jobs, against ghostscript
# rendering the same file to page pictures at 300 dpi (pdfimage24), in the same run.
#
#   bench/print.sh [build-dir]
#
# Starts a private cupsd (tests/fixtures/print/start_cupsd.sh). Target: our print at most
# half of ghostscript's time. Needs cupsd, lpadmin, gs and bc.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
file=$here/../shared/corpus/pdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf
runs=${RUNS:-5}
source "$here/bench/best_time.sh"

for tool in cupsd lpadmin gs bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
cupsd_pid=
cleanup() {
    [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$((20000 + $$ % 20000))
cupsd_pid=$("$here/tests/fixtures/print/start_cupsd.sh" "$work/cups" "$port" | tail -1)
export CUPS_SERVER=127.0.0.1:$port HOME=$work

echo "file: $(basename "$file"), $(pdfinfo "$file" | awk '/^Pages/{print $2}') pages"
ours=$(best "$probe" print "$file" colour-duplex)
theirs=$(best gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfimage24 -r300 -o "$work/gs.pdf" "$file")
echo "pelagrin print (300 dpi to the queue): ${ours}s"
echo "gs pdfimage24 -r300:                   ${theirs}s"
echo "ratio: $(echo "scale=2; $ours / $theirs" | bc) (target <= 0.5)"
