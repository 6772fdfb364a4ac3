#!/usr/bin/env bash
# A picture-heavy EPUB (335 small PNGs: colour, grey, palette and translucent ones, each
# under its own name, made by pandoc) converted by the probe (the conversion job's body,
# saving included), against calibre's `ebook-convert` to PDF of the same book, in the same
# run. The same book without its pictures is timed too, so that the cost of one picture is
# printed on its own.
#
#   bench/picture_epub.sh [build-dir]
#
# Needs python3, pandoc, pdfinfo, bc and ebook-convert (calibre). Targets: at most 2 ms a
# picture, and the whole book in 0.2 of calibre's time or less.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-3}
pictures=${PICTURES:-335}

# The peer comes from Debian's calibre package, which the program itself does not need.
command -v ebook-convert >/dev/null || apt-get install -y --no-install-recommends calibre >/dev/null 2>&1 || true
for tool in python3 pandoc pdfinfo bc ebook-convert; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$pictures" <<'PY'
import random, struct, sys, zlib
work, count = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(w, h, colour_type, seed):
    rng = random.Random(seed)
    channels = {0: 1, 2: 3, 3: 1, 6: 4}[colour_type]
    rows = b"".join(b"\0" + bytes((x * 3 + y * 5 + seed + k * 40 + rng.randrange(8)) % 256
                                  for x in range(w) for k in range(channels)) for y in range(h))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))
    if colour_type == 3:
        out += chunk(b"PLTE", bytes(range(256)) * 3)
    return out + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
with open(f"{work}/book.md", "w") as md, open(f"{work}/plain.md", "w") as plain:
    head = "---\ntitle: Figures\nauthor: Bench Writer\nlang: en\n---\n"
    md.write(head)
    plain.write(head)
    for i in range(count):
        with open(f"{work}/p{i}.png", "wb") as f:
            f.write(png(160, 120, [2, 2, 6, 3, 0][i % 5], i))
        text = f"\nFigure {i} shows the harbour at a later hour than the one before.\n"
        if i % 20 == 0:
            md.write(f"\n# Chapter {i // 20 + 1}\n")
            plain.write(f"\n# Chapter {i // 20 + 1}\n")
        md.write(text + f"\n![Figure {i}](p{i}.png)\n")
        plain.write(text)
PY
(cd "$work" && pandoc book.md -s -o book.epub && pandoc plain.md -s -o plain.epub)

# calibre's PDF output runs a web engine, which refuses to start as root without this.
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox" QT_QPA_PLATFORM=offscreen

source "$here/bench/best_time.sh"
with=$(best "$probe" convert "$work/book.epub" "$work/ours.pdf")
without=$(best "$probe" convert "$work/plain.epub" "$work/plain.pdf")
"$probe" convert "$work/book.epub" "$work/ours.pdf" >/dev/null
pages=$(pdfinfo "$work/ours.pdf" | awk '/^Pages:/ {print $2}')
images=$(pdfimages -list "$work/ours.pdf" 2>/dev/null | awk 'NR > 2 && $3 == "image"' | wc -l)
[ "$images" -ge "$pictures" ] || { echo "only $images of $pictures pictures in the output" >&2; exit 1; }
theirs=$(best ebook-convert "$work/book.epub" "$work/theirs.pdf")
printf 'picture EPUB (%d PNGs, %d pages): ours %.3f s, without pictures %.3f s, %.2f ms a picture (target 2 or less); ebook-convert %.3f s, ratio %.3f (target 0.2 or less); best of %d\n' \
    "$pictures" "$pages" "$with" "$without" "$(echo "($with - $without) * 1000 / $pictures" | bc -l)" \
    "$theirs" "$(echo "$with / $theirs" | bc -l)" "$runs"
