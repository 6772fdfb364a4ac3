#!/usr/bin/env bash
# Find and whole-document text on a text-dense 1,000-page file (the benchmark sample's pages,
# joined until there are 1,000) against pdftotext, in one run: `probe find FILE WORD` against
# pdftotext with grep, and `probe text FILE all` against pdftotext alone. Each command runs
# $RUNS times (7 unless set), pinned to the cores in $CORES (0 unless set); the script prints
# each one's median and spread (fastest to slowest) and the ratio of the medians.
#
#   bench/text_find.sh [build-dir] [word]
#
# Needs qpdf, pdftotext, grep and bc. Target: both ratios 1.2 or less.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
word=${2:-Topologie}
probe=$build/tests/probe
runs=${RUNS:-7}
cores=${CORES:-0}
sample=$here/../shared/corpus/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf

for tool in qpdf pdftotext grep bc taskset; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }
[ -f "$sample" ] || { echo "no sample at $sample" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
qpdf --empty --pages $(for _ in $(seq 9); do printf '%s 1-z ' "$sample"; done) -- "$work/joined.pdf"
qpdf --empty --pages "$work/joined.pdf" 1-1000 -- "$work/big.pdf"

# `measure NAME CMD...` runs CMD $runs times and writes the sorted wall times to $work/NAME.
measure() {
    local name=$1
    shift
    : >"$work/$name.raw"
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s.%N)
        taskset -c "$cores" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(date +%s.%N)
        echo "$end - $start" | bc >>"$work/$name.raw"
    done
    sort -g "$work/$name.raw" >"$work/$name"
}
median() { sed -n "$(((runs + 1) / 2))p" "$work/$1"; }
spread() { printf '%.3f to %.3f s' "$(head -1 "$work/$1")" "$(tail -1 "$work/$1")"; }

peer_find() { pdftotext "$work/big.pdf" "$work/peer.txt" && grep -c -i -F "$word" "$work/peer.txt" >/dev/null || true; }
export -f peer_find
export work word

measure ours_find "$probe" find "$work/big.pdf" "$word"
measure peer_find bash -c peer_find
measure ours_text "$probe" text "$work/big.pdf" all
measure peer_text pdftotext "$work/big.pdf" "$work/peer-all.txt"

hits=$("$probe" find "$work/big.pdf" "$word" | wc -l)
report() {
    local what=$1 ours=$2 peer=$3
    printf '%s: ours median %.3f s (%s), %s median %.3f s (%s), ratio %.2f (target 1.2 or less)\n' "$what" \
        "$(median "$ours")" "$(spread "$ours")" "$4" "$(median "$peer")" "$(spread "$peer")" \
        "$(echo "$(median "$ours") / $(median "$peer")" | bc -l)"
}
echo "1,000 pages, \"$word\" found $hits times; $runs runs each on core(s) $cores"
report "find" ours_find peer_find "pdftotext + grep"
report "whole-document text" ours_text peer_text "pdftotext"
