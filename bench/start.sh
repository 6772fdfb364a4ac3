#!/usr/bin/env bash
# What a start costs: the shared libraries the probe and the program load, and the probe's
# start (no command) against `mutool info` on the smallest corpus file, in interleaved
# rounds (bench/rounds.sh: medians, spread, ratios ours ÷ peer). Target: at most 2.0.
#
#   RUNS=30 taskset -c 0,1 bench/start.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-30}
source "$here/bench/rounds.sh"

for tool in mutool ldd python3 bc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

for program in "$probe" "$build/pelagrin-pdf"; do
    [ -x "$program" ] && echo "$(basename "$program"): $(ldd "$program" | wc -l) shared libraries"
done
echo "rounds: $runs"
rounds "probe start" "$probe" --- "mutool" mutool info "$here/../shared/corpus/pdf/001-trivial_minimal-document.pdf"
