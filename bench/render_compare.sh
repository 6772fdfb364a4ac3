#!/usr/bin/env bash
# Page 1 of every PDF in FOLDER drawn by the probe and by `mutool draw` at the same
# resolution (72 dpi, scale 1); prints each file whose pictures differ in more than 1 % of
# their pixels (a pixel differs when a channel is more than 24 apart, over the area both
# pictures cover), then how many such files there are.
#
#   bench/render_compare.sh FOLDER [build-dir]
#
# Needs mutool (mupdf-tools) and python3. Works on any folder of PDFs.
set -euo pipefail

source "$(dirname "$0")/folder_setup.sh"

differing=0
compared=0
while IFS= read -r -d '' file; do
    rm -f "$work/ours.png" "$work/theirs.png"
    "$probe" render "$file" 1 1 "$work/ours.png" >/dev/null 2>&1 || true
    mutool draw -q -r 72 -o "$work/theirs.png" "$file" 1 >/dev/null 2>&1 || true
    if [ ! -s "$work/ours.png" ] || [ ! -s "$work/theirs.png" ]; then
        # One side drew nothing: that is a difference too, unless neither could.
        if [ -s "$work/ours.png" ] || [ -s "$work/theirs.png" ]; then
            echo "$file: only one program drew page 1"
            differing=$((differing + 1))
        fi
        continue
    fi
    compared=$((compared + 1))
    share=$(python3 "$here/bench/png_diff.py" "$work/ours.png" "$work/theirs.png")
    if python3 -c "import sys; sys.exit(0 if float('$share') > 0.01 else 1)"; then
        printf '%s: %.2f %% of pixels differ\n' "$file" "$(python3 -c "print($share * 100)")"
        differing=$((differing + 1))
    fi
done < <(find "$folder" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)

echo "files compared: $compared"
echo "files differing by more than 1 % of pixels: $differing"
