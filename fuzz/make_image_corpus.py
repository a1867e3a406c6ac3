#!/usr/bin/env python3
"""Writes the seed corpus of the segmented-image reader into fuzz/image-corpus/.

One small valid image of each kind the reader takes: PNG (grey, palette, colour, 16-bit,
interlaced), TIFF (grey, palette, RGB; stacks of pages, one with a last page of another size), PGM, PBM and PPM, plain and raw. Run it
again after changing a case here.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "image-corpus")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, bits, colour, rows, plte=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, bits, colour, 0, 0, interlace)
    raw = b"".join(b"\0" + row for row in rows)
    body = chunk(b"IHDR", header)
    if plte:
        body += chunk(b"PLTE", plte)
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def tiff(width, height, bits, samples, photometric, pixels, colormap=None, pages=1, last=None):
    """Little-endian, one strip per page, uncompressed; last: (width, height, pixels) of a last
    page of another size."""
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    for page in range(pages):
        if last is not None and page + 1 == pages:
            width, height, pixels = last
        entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, bits),
                   (259, 3, 1, 1), (262, 3, 1, photometric), (273, 4, 1, 0),
                   (277, 3, 1, samples), (278, 3, 1, height), (279, 4, 1, len(pixels))]
        if colormap is not None:
            entries.append((320, 3, len(colormap) // 2, 0))
        entries.sort()
        ifd_size = 2 + 12 * len(entries) + 4
        data_at = len(out) + ifd_size
        extra = bytearray()
        cells = []
        for tag, kind, count, value in entries:
            if tag == 273:
                value = data_at
            if tag == 320:
                value = data_at + len(pixels)
                extra = bytearray(colormap)
            packed = struct.pack("<HI", value, 0)[:4] if kind == 3 and count == 1 else \
                struct.pack("<I", value)
            cells.append(struct.pack("<HHI", tag, kind, count) + packed)
        next_ifd = data_at + len(pixels) + len(extra) if page + 1 < pages else 0
        out += struct.pack("<H", len(entries)) + b"".join(cells) + struct.pack("<I", next_ifd)
        out += pixels + extra
    return bytes(out)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    grey = [bytes([0, 255, 255, 0]), bytes([255, 0, 0, 255]), bytes([0, 0, 255, 255])]
    cases = {
        "grey8.png": png(4, 3, 8, 0, grey),
        "grey8-interlaced.png": png(4, 3, 8, 0, grey, interlace=1),
        "grey1.png": png(4, 3, 1, 0, [bytes([0x60]), bytes([0x90]), bytes([0x30])]),
        "palette.png": png(4, 3, 8, 3, grey, plte=bytes([255, 0, 0, 0, 0, 255]) * 128),
        "rgb16.png": png(2, 2, 16, 2, [bytes(12), bytes([255]) * 12]),
        "grey-alpha.png": png(2, 2, 8, 4, [bytes([0, 9, 255, 99]), bytes([255, 0, 0, 255])]),
        "grey8.tif": tiff(4, 3, 8, 1, 1, b"".join(grey)),
        "min-is-white.tif": tiff(4, 3, 8, 1, 0, b"".join(grey)),
        "rgb.tif": tiff(2, 2, 8, 3, 2, bytes([0, 0, 0, 255, 255, 255] * 2)),
        "palette.tif": tiff(2, 2, 8, 1, 3, bytes([0, 1, 1, 0]),
                            colormap=struct.pack("<768H", *([65535, 0] + [0] * 254) * 3)),
        "pages.tif": tiff(4, 3, 8, 1, 1, b"".join(grey), pages=2),
        "stack.tif": tiff(4, 3, 8, 1, 1, b"".join(grey), pages=4),
        "stack-two-sizes.tif": tiff(4, 3, 8, 1, 1, b"".join(grey), pages=3,
                                    last=(2, 2, bytes([0, 255, 255, 0]))),
        "raw.pgm": b"P5\n# seed\n4 3\n255\n" + b"".join(grey),
        "plain.pgm": b"P2\n4 3\n1000\n0 1000 1000 0\n1000 0 0 1000\n0 0 500 1000\n",
        "raw16.pgm": b"P5 2 2 65535 " + bytes([0, 0, 255, 255, 0, 0, 255, 255]),
        "plain.pbm": b"P1\n4 3\n0110\n1001\n0011\n",
        "raw.pbm": b"P4\n4 3\n" + bytes([0x60, 0x90, 0x30]),
        "raw.ppm": b"P6\n2 2\n255\n" + bytes([255, 0, 0, 0, 0, 255] * 2),
        "plain.ppm": b"P3\n2 1\n255\n255 0 0 0 0 255\n",
    }
    for name, data in cases.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
