#!/usr/bin/env bash
# "Reduce file size" at "Balanced" on every corpus file and on two generated picture files,
# against Ghostscript's pdfwrite with its ebook settings, in interleaved rounds per file
# (bench/rounds.sh): sizes, median times and the ratios ours / gs. For each file it also gives
# what qpdf's plain save (`--object-streams=generate`) and the probe's full save (with its
# fresh XMP packet) write, and for each file it keeps, whether `qpdf --check` passes and the
# largest share of pixels that differs between the file and the result on its first three
# pages drawn by `mutool draw` at 50 dpi (bench/png_diff.py). The files are the corpus, the two
# generated picture files and LibreOffice's of 1 and 1,000 pages (bench/office_files.sh).
# "miss" marks a file left as it was though the plain save makes it smaller by a margin its
# size as the program shows it (KB, or MB to one decimal) would show; the summary counts apart
# the misses our own save makes larger than the file (the metadata every save refreshes),
# which no reduction can then offer. Targets: time ratio at most 1 on every file, no miss.
#
#   RUNS=3 taskset -c 0,1 bench/reduce_compare.sh [build-dir]
#
# Needs gs, qpdf, mutool, python3, soffice (for the office files, made once) and the probe of
# the build.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
corpus=$here/../shared/corpus/pdf
runs=${RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pictures.pdf: twelve pages, each a 2400 x 1600 photo-like picture (noise over a gradient)
# shown at 360 x 240 points, written losslessly as a scanner or a screenshot tool would.
# photo.pdf: one 781 x 627 picture of the same kind without masks, shown at exactly 150 dpi:
# at "Balanced" it needs every pixel, and only its coding can shrink.
python3 - "$work/pictures.pdf" "$work/photo.pdf" <<'PY'
import random, sys, zlib

def write_pdf(objs, path):
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, o in enumerate(objs):
        if isinstance(o, str): o = o.encode()
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
    open(path, "wb").write(out)

def picture(w, h, noise, shift):
    rows = []
    for y in range(h):
        line = bytearray(w * 3)
        for x in range(w):
            n = random.randint(0, noise)
            line[3 * x] = (x * 255 // w + n) & 255
            line[3 * x + 1] = (y * 255 // h + n) & 255
            line[3 * x + 2] = ((x + y + shift) * 255 // (w + h) + n) & 255
        rows.append(bytes(line))
    data = zlib.compress(b"".join(rows), 6)
    return b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (w, h, len(data)) + data + b"\nendstream"

def pages_of(placements):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for image, content in placements:
        img = len(objs) + 1
        objs.append(image)
        objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        objs.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>" % (img, img + 1)).encode())
        kids.append("%d 0 R" % len(objs))
    objs[1] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))).encode()
    return objs

random.seed(7)
write_pdf(pages_of([(picture(2400, 1600, 24, p * 40), b"q 360 0 0 240 100 400 cm /Im0 Do Q") for p in range(12)]),
          sys.argv[1])
random.seed(5)
write_pdf(pages_of([(picture(781, 627, 30, 0), b"q 374.88 0 0 300.96 10 10 cm /Im0 Do Q")]), sys.argv[2])
PY

source "$here/bench/rounds.sh"
source "$here/bench/office_files.sh"
office_file 1 "$work/office-1.pdf"
office_file 1000 "$work/office-1000.pdf"

# A size as the program shows it.
shown_size() { python3 -c 'import sys; b = int(sys.argv[1]); print(f"{max(1, round(b / 1024))} KB" if b < 1048576 else f"{b / 1048576:.1f} MB")' "$1"; }

# Pages 1-3 drawn at 50 dpi; the largest share of differing pixels over those pages.
draw_difference() {
    rm -f "$work"/a-*.png "$work"/b-*.png
    mutool draw -q -r 50 -o "$work/a-%d.png" "$1" 1-3 >/dev/null 2>&1 || true
    mutool draw -q -r 50 -o "$work/b-%d.png" "$2" 1-3 >/dev/null 2>&1 || true
    local worst=0 a
    for a in "$work"/a-*.png; do
        [ -f "$a" ] || continue
        local b=${a/a-/b-}
        local d
        d=$( [ -f "$b" ] && python3 "$here/bench/png_diff.py" "$a" "$b" 2>/dev/null || echo 1)
        worst=$(python3 -c "print(max($worst, $d))")
    done
    printf '%.4f' "$worst"
}

printf '%-44s %10s %10s %10s %10s %10s %6s %7s %7s %6s %5s %6s %7s\n' file input ours gs plain "our save" "size" "ours s" "gs s" \
    "time" kept check draws
files=0 kept_files=0 misses=0 grown=0 slower=0 smaller_than_gs=0 failed_checks=0
for f in "$work/pictures.pdf" "$work/photo.pdf" "$work/office-1.pdf" "$work/office-1000.pdf" "$corpus"/*.pdf; do
    qpdf --requires-password "$f" >/dev/null 2>&1 && continue
    name=$(basename "$f")
    line=$(rounds "$name" "$probe" reduce "$f" "$work/ours.pdf" 1 --- gs \
        gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile="$work/gs.pdf" "$f")
    ours_time=$(sed -E 's/.* ours +([0-9.]+) s.*/\1/' <<<"$line")
    gs_time=$(sed -E 's/.* gs +([0-9.]+) s.*/\1/' <<<"$line")
    ratio=$(sed -E 's/.* time ([0-9.inf]+) .*/\1/' <<<"$line")
    rm -f "$work/ours.pdf"
    "$probe" reduce "$f" "$work/ours.pdf" 1 >"$work/ours.txt" 2>&1 || true
    kept=no check=- draws=-
    if grep -q "kept: yes" "$work/ours.txt"; then
        kept=yes
        kept_files=$((kept_files + 1))
        if qpdf --check "$work/ours.pdf" >/dev/null 2>&1; then check=ok; else check=FAIL; failed_checks=$((failed_checks + 1)); fi
        draws=$(draw_difference "$f" "$work/ours.pdf")
    else
        # Nothing kept: the file stays as it is.
        cp "$f" "$work/ours.pdf"
    fi
    qpdf --object-streams=generate "$f" "$work/plain.pdf" >/dev/null 2>&1 || true
    "$probe" save "$f" "$work/saved.pdf" >/dev/null 2>&1 || true
    input=$(stat -c%s "$f")
    ours=$(stat -c%s "$work/ours.pdf")
    plain=$( [ -f "$work/plain.pdf" ] && stat -c%s "$work/plain.pdf" || echo "$input")
    saved=$( [ -f "$work/saved.pdf" ] && stat -c%s "$work/saved.pdf" || echo 0)
    gs_size=$( [ -f "$work/gs.pdf" ] && stat -c%s "$work/gs.pdf" || echo 0)
    size_ratio=$( [ "$gs_size" -gt 0 ] && echo "scale=2; $ours / $gs_size" | bc || echo -)
    files=$((files + 1))
    [ "$gs_size" -gt 0 ] && [ "$ours" -le "$gs_size" ] && smaller_than_gs=$((smaller_than_gs + 1))
    [ "$(echo "${ratio/inf/999} > 1" | bc)" = 1 ] && slower=$((slower + 1))
    miss=""
    if [ $kept = no ] && [ "$plain" -lt "$input" ] && [ "$(shown_size "$plain")" != "$(shown_size "$input")" ]; then
        miss=" miss"
        misses=$((misses + 1))
        [ "$saved" -ge "$input" ] && grown=$((grown + 1))
    fi
    printf '%-44s %10d %10d %10d %10d %10d %6s %7.3f %7.3f %6s %5s %6s %7s%s\n' "${name:0:44}" "$input" "$ours" \
        "$gs_size" "$plain" "$saved" "$size_ratio" "$ours_time" "$gs_time" "$ratio" "$kept" "$check" "$draws" "$miss"
    rm -f "$work/gs.pdf" "$work/ours.pdf" "$work/plain.pdf" "$work/saved.pdf"
done
echo "$files files: $kept_files reduced, $smaller_than_gs at or below gs's size, $slower slower than gs," \
    "$misses left as they were though a plain save is smaller as shown ($grown of them larger under our own save)," \
    "$failed_checks failing qpdf --check"
