#!/usr/bin/env bash
# The 4-page corpus PDF written as XPS by ghostscript's xpswrite, converted back to PDF by
# our XPS importer (the probe's xps command, saving included) against gxps's `xpstopdf`
# of the same package, in the same run.
#
#   bench/xps_import.sh [build-dir]
#
# Needs gs, xpstopdf (libgxps-utils), pdfinfo and bc. Target: ratio 0.1 or less.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
source_pdf=${CORPUS_PDF:-$here/../shared/corpus/pdf/004-pdflatex-4-pages_pdflatex-4-pages.pdf}

for tool in gs xpstopdf pdfinfo bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gs -q -dNOPAUSE -dBATCH -sDEVICE=xpswrite -sOutputFile="$work/corpus.xps" "$source_pdf"

source "$here/bench/best_time.sh"
ours=$(best "$probe" xps "$work/corpus.xps" "$work/ours.pdf")
theirs=$(best xpstopdf "$work/corpus.xps" "$work/theirs.pdf")
"$probe" xps "$work/corpus.xps" "$work/ours.pdf" >/dev/null
pages=$(pdfinfo "$work/ours.pdf" | awk '/^Pages:/ {print $2}')
printf 'xps import of %d pages: ours %.3f s, xpstopdf %.3f s, ratio %.3f (target 0.1 or less), best of %d\n' \
    "$pages" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$runs"
