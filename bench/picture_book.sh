#!/usr/bin/env bash
# A picture book of 300 JPEG pages made by the program's builder (the probe's picture-book
# command, saving included) against img2pdf on the same files, in the same run.
#
#   bench/picture_book.sh [build-dir]
#
# Needs img2pdf, ImageMagick's convert and pdfinfo. Target: the builder in half img2pdf's
# time or less.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-5}
pages=${PAGES:-300}

for tool in img2pdf convert pdfinfo; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ten distinct scanned-page-like pictures, each used 30 times under its own name.
for i in $(seq 0 9); do
    convert -size 1240x1754 "plasma:gray$((40 + i * 5))-white" -blur 0x1 -quality 85 "$work/src$i.jpg"
done
files=()
for n in $(seq 1 "$pages"); do
    cp "$work/src$((n % 10)).jpg" "$work/page$n.jpg"
    files+=("$work/page$n.jpg")
done
echo "input: $pages JPEG pages, $(du -sh "$work" | cut -f1)"

now() { date +%s.%N; }
ours=()
theirs=()
for _ in $(seq "$runs"); do
    start=$(now)
    "$probe" picture-book "$work/ours.pdf" "${files[@]}" >/dev/null
    ours+=("$(echo "$(now) - $start" | bc -l)")
    start=$(now)
    img2pdf -o "$work/theirs.pdf" "${files[@]}"
    theirs+=("$(echo "$(now) - $start" | bc -l)")
done
[ "$(pdfinfo "$work/ours.pdf" | awk '/^Pages:/ {print $2}')" = "$pages" ] || { echo "wrong page count" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
o=$(median "${ours[@]}")
t=$(median "${theirs[@]}")
printf 'picture book of %d pages: builder %.3f s, img2pdf %.3f s, ratio %.2f (target 0.50 or less), median of %d\n' \
    "$pages" "$o" "$t" "$(echo "$o / $t" | bc -l)" "$runs"
echo "sizes: builder $(stat -c %s "$work/ours.pdf") bytes, img2pdf $(stat -c %s "$work/theirs.pdf") bytes"
