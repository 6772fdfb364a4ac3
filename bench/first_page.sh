#!/usr/bin/env bash
# Time to the first page of a 1,000-page file, and peak memory while scrolling through it,
# each against mutool on the same file in the same run.
#
#   bench/first_page.sh [build-dir]
#
# Runs the program in a private Xvfb display with "--log"; the log says when the first page
# image was drawn (as Unix time), which the script compares with the moment it started the
# program. Needs Xvfb, xdotool, qpdf, mutool and /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
program=$build/pelagrin-pdf
corpus=$here/../shared/corpus/pdf
source_file=$corpus/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf
runs=${RUNS:-5}

for tool in Xvfb xdotool qpdf mutool /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no program at $program (build first)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# 1,000 pages: the sample's 117 pages nine times, cut to 1,000.
pages=()
for _ in $(seq 9); do pages+=("$source_file" 1-z); done
qpdf --empty --pages "${pages[@]}" -- "$work/joined.pdf"
qpdf --empty --pages "$work/joined.pdf" 1-1000 -- "$work/big.pdf"
echo "file: $(qpdf --show-npages "$work/big.pdf") pages, $(stat -c %s "$work/big.pdf") bytes"

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state

now() { date +%s.%N; }
log=$build/PelagrinPDF.log

# The moment the log names, or nothing within 30 s.
first_page_moment() {
    local deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if [ -f "$log" ]; then
            line=$(grep -m1 'first page drawn' "$log" || true)
            if [ -n "$line" ]; then
                echo "$line" | sed -E 's/.*unix time ([0-9.]+).*/\1/'
                return
            fi
        fi
        sleep 0.01
    done
}

program_times=()
mutool_times=()
for run in $(seq "$runs"); do
    rm -f "$log"
    start=$(now)
    "$program" --log "$work/big.pdf" >/dev/null 2>&1 &
    program_pid=$!
    moment=$(first_page_moment)
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    [ -n "$moment" ] || { echo "run $run: the first page was never drawn" >&2; exit 1; }
    program_times+=("$(echo "$moment - $start" | bc -l)")

    start=$(now)
    mutool draw -q -r 96 -o "$work/page1.png" "$work/big.pdf" 1 2>/dev/null
    mutool_times+=("$(echo "$(now) - $start" | bc -l)")
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
program_median=$(median "${program_times[@]}")
mutool_median=$(median "${mutool_times[@]}")
printf 'first page: program %.3f s, mutool draw %.3f s, ratio %.2f (target 1.20 or less), median of %d\n' \
    "$program_median" "$mutool_median" "$(echo "$program_median / $mutool_median" | bc -l)" "$runs"

# Peak memory while paging through the whole file, against mutool drawing every page.
rm -f "$log"
/usr/bin/time -v -o "$work/program.time" "$program" "$work/big.pdf" >/dev/null 2>&1 &
program_pid=$!
window=
for _ in $(seq 300); do
    window=$(xdotool search --name 'big.pdf' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the program's window never appeared" >&2; exit 1; }
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
for _ in $(seq 1000); do
    xdotool key --window "$window" Next
    sleep 0.02
done
# The program under /usr/bin/time is time's only child; ending it still gives its peak.
child=$(pgrep -P "$program_pid" | head -1 || true)
[ -n "$child" ] && kill "$child"
wait "$program_pid" 2>/dev/null || true
program_pid=
/usr/bin/time -v -o "$work/mutool.time" mutool draw -q -r 96 -o "$work/page%d.pam" "$work/big.pdf" 1-N >/dev/null 2>&1
rm -f "$work"/page*.pam
peak() { awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$1"; }
echo "peak memory: program $(peak "$work/program.time") MiB while paging through, mutool draw of all pages $(peak "$work/mutool.time") MiB"
