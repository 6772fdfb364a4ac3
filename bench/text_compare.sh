#!/usr/bin/env bash
# Every page's text of every PDF in FOLDER as the probe collects it, against
# `mutool draw -F txt` of the same file: prints each file's word recall (the share of
# mutool's words, counted with their repeats, that the probe's text holds too), then the
# mean over the files.
#
#   bench/text_compare.sh FOLDER [build-dir]
#
# Needs mutool (mupdf-tools) and python3. Works on any folder of PDFs.
set -euo pipefail

source "$(dirname "$0")/folder_setup.sh"

while IFS= read -r -d '' file; do
    : >"$work/ours.txt"
    # A file mutool cannot open has no pages to compare.
    pages=$( (mutool info "$file" 2>/dev/null || true) | sed -n 's/^Pages: *\([0-9]*\).*/\1/p')
    for page in $(seq 1 "${pages:-0}"); do
        # The probe closes with a count of glyphs, which is no text of the page.
        "$probe" text "$file" "$page" 2>/dev/null | grep -v '^glyphs: [0-9]*$' >>"$work/ours.txt" || true
    done
    mutool draw -q -F txt -o "$work/theirs.txt" "$file" >/dev/null 2>&1 || : >"$work/theirs.txt"
    python3 - "$file" "$work/ours.txt" "$work/theirs.txt" <<'PY'
import collections, sys
name, ours, theirs = sys.argv[1:4]
def words(path):
    return collections.Counter(open(path, encoding="utf-8", errors="replace").read().split())
a, b = words(ours), words(theirs)
total = sum(b.values())
found = sum(min(n, a[w]) for w, n in b.items())
print(f"{name}: {found / total:.3f} of {total} words" if total else f"{name}: no words from mutool")
PY
done < <(find "$folder" -maxdepth 1 -type f -iname '*.pdf' -print0 | sort -z) | tee "$work/recall.txt"

python3 - "$work/recall.txt" <<'PY'
import sys
shares = [float(l.rsplit(": ", 1)[1].split()[0]) for l in open(sys.argv[1]) if " of " in l]
print(f"files: {len(shares)}, mean word recall: {sum(shares) / len(shares):.3f}" if shares else "files: 0")
PY
