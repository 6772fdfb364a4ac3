#!/usr/bin/env bash
# The full save, AES-256 protect and merge rows of the speed table: the probe against qpdf's
# command line writing the same output, in interleaved rounds (bench/rounds.sh: medians,
# spread, peak memory, ratios ours ÷ peer, below 1 is better), on the public GeoTopo sample and
# on files LibreOffice wrote from documents of text, tables and photos (bench/office_files.sh:
# 1,000 and 10,000 pages, every page with objects of its own). The merge joins three distinct
# 1,000-page files (different text and photos, nothing shared between them), and then one file
# named three times, which both sides read once. bench/speed_table.sh runs it with the files
# it made; alone it makes them.
#
#   bench/save_merge.sh [build-dir [work-dir]]
#   RUNS=5 taskset -c 0,1 bench/save_merge.sh
#
# Needs qpdf, python3, bc, /usr/bin/time, soffice (for the files, made once) and the probe of
# the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-5}
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }
source "$here/bench/rounds.sh"
sample=$here/../shared/corpus/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf
source "$here/bench/office_files.sh"
if [ -n "${2:-}" ]; then
    work=$2
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    office_file 1000 "$work/1000.pdf"
    office_file 10000 "$work/10000.pdf"
fi
office_file 1000 "$work/1000-b.pdf" 2
office_file 1000 "$work/1000-c.pdf" 3
before_each_run() { rm -rf "$work/out" && mkdir "$work/out"; }

for f in "$sample" "$work/1000.pdf" "$work/10000.pdf"; do
    pages=$(qpdf --show-npages "$f")
    rounds "full save, $pages pages" "$probe" save "$f" "$work/out/saved.pdf" \
        --- qpdf qpdf --object-streams=generate "$f" "$work/out/saved.pdf"
done
rounds "AES-256 protect, 1,000 pages" "$probe" protect "$work/1000.pdf" "$work/out/protected.pdf" --open secret \
    --- qpdf qpdf --encrypt secret secret 256 -- "$work/1000.pdf" "$work/out/protected.pdf"
rounds "AES-256 protect, 10,000 pages" "$probe" protect "$work/10000.pdf" "$work/out/protected.pdf" --open secret \
    --- qpdf qpdf --encrypt secret secret 256 -- "$work/10000.pdf" "$work/out/protected.pdf"
# Three different files: nothing can be shared between them. Our merge writes object streams,
# so qpdf is asked for them too.
rounds "merge 3 different × 1,000 pages" "$probe" pages-op "$work/1000.pdf" "$work/out/merged.pdf" merge "$work/1000-b.pdf" "$work/1000-c.pdf" \
    --- qpdf qpdf --empty --object-streams=generate --pages "$work/1000.pdf" "$work/1000-b.pdf" "$work/1000-c.pdf" -- "$work/out/merged.pdf"
# One file named three times: both read it once and let the copies share its contents, fonts
# and pictures.
rounds "merge 1,000 pages named 3 times" "$probe" pages-op "$work/1000.pdf" "$work/out/merged.pdf" merge "$work/1000.pdf" "$work/1000.pdf" \
    --- qpdf qpdf --empty --object-streams=generate --pages "$work/1000.pdf" "$work/1000.pdf" "$work/1000.pdf" -- "$work/out/merged.pdf"
