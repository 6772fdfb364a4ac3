#!/usr/bin/env bash
# The speed table in one run: each piece of work of the probe against the named peer doing
# the same, in interleaved rounds (bench/rounds.sh: medians, spread, peak memory, ratios
# ours ÷ peer, below 1 is better), on files of different pages (every page of the office
# files has its own text, table and photo). The rows on screen (first page, memory while paging) are
# bench/first_page.sh's, and size reduction per file is bench/reduce_compare.sh's; both run
# at the end unless ONLY_PROBE=1.
#
#   bench/speed_table.sh [build-dir]
#   RUNS=7 ONLY_PROBE=1 bench/speed_table.sh
#   RUNS=7 ONLY_SPLIT=1 taskset -c 9 bench/speed_table.sh    (the split rows alone)
#
# Needs qpdf, mupdf-tools (mutool), python3, bc, /usr/bin/time, soffice (for the files, made
# once) and the probe of the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
corpus=$here/../shared/corpus/pdf
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in qpdf mutool python3 bc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }
source "$here/bench/rounds.sh"

# The files: LibreOffice's of 1,000 and 10,000 different pages (bench/office_files.sh), and
# 1,000 small pages of one line each.
source "$here/bench/office_files.sh"
office_file 1000 "$work/1000.pdf"
office_file 10000 "$work/10000.pdf"
python3 "$here/bench/thousand_pages.py" "$work/small.pdf"

echo "rounds: $runs"
before_each_run() { rm -rf "$work/out" && mkdir "$work/out"; }

rounds "split 1,000 pages into single" "$probe" pages-op "$work/small.pdf" "$work/out/part.pdf" split 1 "$work/out" \
    --- qpdf qpdf --split-pages=1 "$work/small.pdf" "$work/out/part.pdf"
rounds "split 1,000 office pages" "$probe" pages-op "$work/1000.pdf" "$work/out/part.pdf" split 1 "$work/out" \
    --- qpdf qpdf --split-pages=1 "$work/1000.pdf" "$work/out/part.pdf"
# "One file per page range" with a range for every page: the same parts by another road.
every_page=$(seq -s';' 1 1000)
rounds "extract 1,000 office ranges" "$probe" pages-op "$work/1000.pdf" "$work/out/part.pdf" extract "$every_page" "$work/out" \
    --- qpdf qpdf --split-pages=1 "$work/1000.pdf" "$work/out/part.pdf"
[ "${ONLY_SPLIT:-0}" = 1 ] && exit 0
RUNS=$runs "$here/bench/save_merge.sh" "$build" "$work"
rounds "probe start" "$probe" --- "mutool" mutool info "$corpus/001-trivial_minimal-document.pdf"
# One page of a long file costs what that page needs, as mutool's and pdftotext's do.
for pages in 1000 10000; do
    rounds "page 1 of $pages to PNG (144 dpi)" "$probe" render "$work/$pages.pdf" 1 2.0 "$work/ours.png" \
        --- mutool mutool draw -q -r 144 -o "$work/theirs.png" "$work/$pages.pdf" 1
    rounds "text of page 1 of $pages" "$probe" text "$work/$pages.pdf" 1 \
        --- pdftotext pdftotext -f 1 -l 1 "$work/$pages.pdf" "$work/theirs.txt"
done

# Page 1 of each corpus file at 144 dpi to PNG; the per-file ratios, then their median.
echo
echo "page 1 to PNG at 2.0 (144 dpi), probe render ÷ mutool draw, per file"
ratios=()
for f in "$corpus"/*.pdf; do
    qpdf --requires-password "$f" >/dev/null 2>&1 && continue
    "$probe" render "$f" 1 2.0 "$work/ours.png" >/dev/null 2>&1 || continue
    rounds "  $(basename "$f" | cut -c1-32)" "$probe" render "$f" 1 2.0 "$work/ours.png" \
        --- mutool mutool draw -q -r 144 -o "$work/theirs.png" "$f" 1
    ratios+=("$time_ratio")
done
printf 'median of the %d ratios: %s\n' "${#ratios[@]}" "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"

if [ "${ONLY_PROBE:-0}" != 1 ]; then
    echo
    "$here/bench/reduce_compare.sh" "$build"
    RUNS=$runs PARTS="start paging" VIEWERS="pelagrin-vulkan mupdf-gl" "$here/bench/first_page.sh" "$build"
fi
