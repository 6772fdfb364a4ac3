#!/usr/bin/env python3
# Writes a flat OpenDocument text (.fodt) of the given number of pages for LibreOffice to
# turn into a PDF: every page a heading, paragraphs of its own words, a table of its own
# figures and a photo-like picture, so that each page of the PDF has objects of its own
# (content stream, picture) the way office documents do. The seed varies the words and
# pictures, so files made with different seeds share nothing but their fonts' names.
#
#   bench/office_pages.py OUT.fodt PAGES SEED
import math
import os
import random
import struct
import sys
import zlib

PICTURES = 12  # base pictures, each page's own made from one of them


def photo_rows(width, height, rng):
    # Smooth waves with grain: compresses like a photo (JPEG in LibreOffice's PDF), not
    # like a flat drawing.
    waves = [(rng.uniform(0.01, 0.06), rng.uniform(0.01, 0.06), rng.uniform(0, 6.3)) for _ in range(3)]
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            for fx, fy, phase in waves:
                v = 128 + 90 * math.sin(fx * x + fy * y + phase) + rng.randint(-12, 12)
                row.append(max(0, min(255, int(v))))
        rows.append(row)
    return rows


def png(width, height, rows, page):
    # The page number drawn as a row of dark and light squares: every page's picture differs,
    # so LibreOffice cannot store one picture for several pages.
    rows = [bytearray(r) for r in rows]
    for bit in range(16):
        shade = 20 if page >> bit & 1 else 235
        for y in range(4, 12):
            for x in range(4 + bit * 10, 12 + bit * 10):
                rows[y][3 * x:3 * x + 3] = bytes((shade, shade, shade))
    raw = zlib.compress(b"".join(b"\0" + bytes(r) for r in rows), 1)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


WORDS = ("annual report harbour figure region market revenue growth quarter board member service "
         "customer network project budget office station delivery contract account balance audit "
         "summary measure result planning review energy water transport council district school "
         "health program record total increase decrease average margin forecast schedule").split()


def main():
    out, pages, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    # Beside the document, linked: LibreOffice reads each and embeds it where it stands.
    bases = [photo_rows(200, 130, rng) for _ in range(PICTURES)]
    folder = os.path.dirname(os.path.abspath(out))

    def picture(page):
        name = f"photo-{page}.png"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png(200, 130, bases[page % PICTURES], page))
        return name

    def sentence():
        words = [rng.choice(WORDS) for _ in range(rng.randint(9, 17))]
        return " ".join(words).capitalize() + f" {rng.randint(10, 9999)}."

    with open(out, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
                ' xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"'
                ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
                ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
                ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
                ' xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"'
                ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
                ' xmlns:xlink="http://www.w3.org/1999/xlink"'
                ' office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">\n'
                '<office:automatic-styles>'
                '<style:style style:name="Break" style:family="paragraph">'
                '<style:paragraph-properties fo:break-before="page"/></style:style>'
                '<style:style style:name="Cell" style:family="table-cell">'
                '<style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.05cm"/></style:style>'
                '</office:automatic-styles>\n<office:body><office:text>\n')
        for page in range(pages):
            style = ' text:style-name="Break"' if page else ""
            f.write(f'<text:h{style} text:outline-level="1">Section {page + 1}: {sentence()[:40]}</text:h>\n')
            for _ in range(2):
                f.write(f"<text:p>{' '.join(sentence() for _ in range(4))}</text:p>\n")
            f.write('<text:p><draw:frame draw:name="p%d" svg:width="6cm" svg:height="4cm" text:anchor-type="as-char">'
                    '<draw:image xlink:href="%s" xlink:type="simple"/></draw:frame></text:p>\n' % (page, picture(page)))
            f.write('<table:table table:name="t%d"><table:table-column table:number-columns-repeated="4"/>' % page)
            for row in range(5):
                f.write("<table:table-row>")
                for col in range(4):
                    cell = rng.choice(WORDS).capitalize() if col == 0 else f"{rng.uniform(0, 99999):,.2f}"
                    f.write(f'<table:table-cell table:style-name="Cell"><text:p>{cell}</text:p></table:table-cell>')
                f.write("</table:table-row>")
            f.write("</table:table>\n")
            f.write(f"<text:p>{' '.join(sentence() for _ in range(3))}</text:p>\n")
        f.write("</office:text></office:body></office:document>\n")


if __name__ == "__main__":
    main()
