#!/usr/bin/env bash
# A 100-page PDF (LibreOffice's print of a generated Word document: headings, paragraphs,
# lists, a ruled table and a picture on every page) exported by the probe (the export job's
# body, writing included) to .docx against LibreOffice's own PDF import saved as .docx, and
# to .txt against pdftotext, in the same run.
#
#   bench/export.sh [build-dir]
#
# Needs python3 with python-docx, soffice, pdftotext, pdfinfo and bc. Targets: ratio 0.05 or
# less for .docx, 1.5 or less for .txt.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
probe=$build/tests/probe
runs=${RUNS:-5}
pages=${PAGES:-100}

for tool in /usr/bin/python3 soffice pdftotext pdfinfo bc; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
/usr/bin/python3 -c "import docx" || { echo "missing: python3-docx" >&2; exit 2; }
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile="file://$work/profile"

/usr/bin/python3 - "$work/book.docx" "$pages" <<'PY'
import random, struct, sys, zlib, io
from docx import Document
from docx.enum.text import WD_BREAK
from docx.shared import Inches
out, pages = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ("harbour ferry lantern anchor tide crew sail rope deck mast wave gull chart compass "
         "storm calm quay voyage cargo island").split()
def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."
def png(w, h):
    rows = b"".join(b"\0" + b"".join(bytes((x * 255 // w, y * 255 // h, 140)) for x in range(w)) for y in range(h))
    chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
picture = io.BytesIO(png(48, 32))
doc = Document()
doc.core_properties.title = "Harbour Log"
for p in range(pages):
    doc.add_heading(f"Day {p + 1}", level=1)
    for _ in range(2):
        doc.add_paragraph(" ".join(sentence(rng.randint(8, 14)) for _ in range(4)))
    for _ in range(3):
        doc.add_paragraph(sentence(5), style="List Bullet")
    table = doc.add_table(rows=4, cols=3)
    table.style = "Table Grid"
    for r in range(4):
        for c in range(3):
            table.cell(r, c).text = rng.choice(words) if c == 0 else f"{rng.randint(1, 9999):,}.{rng.randint(0, 99):02d}"
    picture.seek(0)
    doc.add_picture(picture, width=Inches(1.2))
    doc.paragraphs[-1].add_run().add_break(WD_BREAK.PAGE)
doc.save(out)
PY
soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work" "$work/book.docx" >/dev/null 2>&1
input=$work/book.pdf
count=$(pdfinfo "$input" | awk '/^Pages:/ {print $2}')

source "$here/bench/best_time.sh"
ours=$(best "$probe" export "$input" "$work/ours.docx" docx)
"$probe" export "$input" "$work/ours.docx" docx >/dev/null
theirs=$(best soffice -env:UserInstallation="$profile" --headless --infilter=writer_pdf_import --convert-to docx \
    --outdir "$work/lo" "$input")
printf 'docx: ours %.3f s (%d pages), soffice %.3f s, ratio %.3f (target 0.05 or less); best of %d\n' \
    "$ours" "$count" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$runs"

ours=$(best "$probe" export "$input" "$work/ours.txt" txt)
theirs=$(best pdftotext "$input" "$work/theirs.txt")
printf 'txt: ours %.3f s, pdftotext %.3f s, ratio %.3f (target 1.5 or less); best of %d\n' \
    "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" "$runs"
