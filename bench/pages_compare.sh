#!/usr/bin/env bash
# Merging the corpus into one file and splitting a 1,000-page file into single pages, each
# against qpdf doing the same in the same run (best of RUNS). The ratio is ours / qpdf's.
#
#   bench/pages_compare.sh [build-dir]
#
# Needs qpdf, python3 and the probe of the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
corpus=$here/../shared/corpus/pdf
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Corpus files that open without a password, in name order.
inputs=()
for f in "$corpus"/*.pdf; do
    qpdf --requires-password "$f" >/dev/null 2>&1 && continue
    qpdf --check "$f" >/dev/null 2>&1 || [ $? -eq 3 ] || continue
    inputs+=("$f")
done

# A 1,000-page file with a marker text on every page.
python3 "$here/bench/thousand_pages.py" "$work/thousand.pdf"

source "$here/bench/best_time.sh"
before_each_run() { rm -rf "$work/out" && mkdir "$work/out"; }

report() {
    local name=$1 ours=$2 theirs=$3
    printf '%-28s ours %6.2f s   qpdf %6.2f s   ratio %.2f\n' "$name" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
}

first=${inputs[0]}
rest=("${inputs[@]:1}")
qpdf_pages=()
for f in "${inputs[@]}"; do qpdf_pages+=("$f"); done
ours=$(best "$probe" pages-op "$first" "$work/out/merged.pdf" merge "${rest[@]}")
theirs=$(best qpdf --empty --pages "${qpdf_pages[@]}" -- "$work/out/merged.pdf")
report "merge ${#inputs[@]} corpus files" "$ours" "$theirs"

ours=$(best "$probe" pages-op "$work/thousand.pdf" "$work/out/part.pdf" split 1 "$work/out")
theirs=$(best qpdf --split-pages "$work/thousand.pdf" "$work/out/part.pdf")
report "split 1,000 pages" "$ours" "$theirs"
