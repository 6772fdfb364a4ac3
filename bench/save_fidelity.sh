#!/usr/bin/env bash
# Whether a full save keeps what a file shows: every PDF of the given folders (by default the
# corpus, its damaged files and the save-fidelity and real-file examples) is saved in full by the probe,
# and its first 20 pages before and after are drawn by `mutool draw` at 36 dpi. Prints each
# file whose page count changed or whose pages differ in more than 1 % of their pixels,
# then how many files were saved and how many render differently (the target is 0). A file
# mutool cannot draw as it was but draws once saved is counted apart, as mended.
#
#   bench/save_fidelity.sh [--build DIR] [FOLDER ...]
#
# Needs mutool (mupdf-tools) and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
if [ "${1:-}" = "--build" ]; then
    build=${2:?usage: $0 [--build DIR] [FOLDER ...]}
    shift 2
fi
probe=$build/tests/probe
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }
for tool in mutool python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
shared=$here/../shared
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$shared/corpus/pdf" "$shared/corpus/damaged" "$shared/repro/save-fidelity" "$shared/repro/real-files")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw() {  # FILE PREFIX: the first 20 pages as PREFIX-N.png; prints how many were drawn
    local pages
    pages=$(mutool info "$1" 2>/dev/null | sed -n 's/^Pages: *//p' | head -1)
    pages=${pages:-0}
    [ "$pages" -gt 20 ] && pages=20
    [ "$pages" -ge 1 ] && mutool draw -q -r 36 -o "$2-%d.png" "$1" "1-$pages" >/dev/null 2>&1 || true
    find "$work" -maxdepth 1 -name "$(basename "$2")-*.png" | wc -l
}

saved=0
not_saved=0
differing=0
repaired=0
for folder in "${folders[@]}"; do
    [ -d "$folder" ] || continue
    while IFS= read -r -d '' file; do
        rm -f "$work"/*.png "$work/out.pdf"
        if ! "$probe" save "$file" "$work/out.pdf" >/dev/null 2>&1; then
            not_saved=$((not_saved + 1))
            continue
        fi
        saved=$((saved + 1))
        before=$(draw "$file" "$work/before")
        after=$(draw "$work/out.pdf" "$work/after")
        if [ "$before" -eq 0 ] && [ "$after" -gt 0 ]; then
            repaired=$((repaired + 1))  # mutool cannot draw the file as it was; the save mended it
            continue
        fi
        if [ "$before" != "$after" ]; then
            echo "$file: $before pages drawn before the save, $after after"
            differing=$((differing + 1))
            continue
        fi
        for ((i = 1; i <= before; i++)); do
            share=$(python3 "$here/bench/png_diff.py" "$work/before-$i.png" "$work/after-$i.png" 2>/dev/null || echo 1)
            if python3 -c "import sys; sys.exit(0 if float('$share') > 0.01 else 1)"; then
                printf '%s: page %d, %.2f %% of pixels differ\n' "$file" "$i" "$(python3 -c "print($share * 100)")"
                differing=$((differing + 1))
                break
            fi
        done
    done < <(find "$folder" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z)
done

echo "files saved: $saved (not saved: $not_saved, such as files needing a password)"
echo "files mutool could not draw until they were saved: $repaired"
echo "files rendering differently after a full save: $differing"
