"""The share of pixels (0 to 1) in which two PNG pictures differ, over the area both cover.

A pixel differs when one of its red, green and blue channels is more than 24 apart. Reads
8-bit grey, RGB and RGBA pictures without interlacing, as the probe and mutool write them;
only the standard library is used.

    python3 bench/png_diff.py A.png B.png
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace or colour not in (0, 2, 6):
                raise ValueError(f"{path}: only 8-bit grey, RGB or RGBA without interlacing")
            channels = {0: 1, 2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def rgb_row(row, width, channels):
    """The row's first `width` pixels as R, G, B bytes."""
    out = bytearray(width * 3)
    for k in range(3):
        out[k::3] = row[(k if channels >= 3 else 0):width * channels:channels]
    return out


def main():
    wa, ha, ca, a = read_png(sys.argv[1])
    wb, hb, cb, b = read_png(sys.argv[2])
    w, h = min(wa, wb), min(ha, hb)
    differing = 0
    for y in range(h):
        ra, rb = rgb_row(a[y], w, ca), rgb_row(b[y], w, cb)
        if ra == rb:
            continue
        for x in range(w):
            if max(abs(ra[3 * x + k] - rb[3 * x + k]) for k in range(3)) > 24:
                differing += 1
    print(differing / max(w * h, 1))


if __name__ == "__main__":
    main()
