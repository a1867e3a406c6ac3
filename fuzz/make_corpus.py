#!/usr/bin/env python3
"""Writes the seed corpus of the BMP reader into fuzz/corpus/.

Files named ok-* must be read, files named bad-* refused with "Read error"; the regression
test in tests/fuzz/ checks both. Run it again after changing a case here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def bmp(width=3, height=2, bits=24, info_size=40, compression=0, size_image=0, colors_used=0,
        table=None, pixels=None, offset=None, file_type=b"BM", planes=1):
    """A stream built field by field; unset fields take the values of a valid image."""
    if table is None:
        entries = colors_used or {1: 2, 4: 16, 8: 256}.get(bits, 0)
        table = bytes((i * 37 % 256, i * 91 % 256, i * 13 % 256, 0) [k] for i in range(entries)
                      for k in range(4))
    if pixels is None:
        pixels = bytes((i * 29 + 7) % 256 for i in range(row_bytes(width, bits) * abs(height)))
    if offset is None:
        offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, planes, bits, compression,
                       size_image, 0, 0, colors_used, 0)
    header = file_type + struct.pack("<IHHI", 0, 0, 0, offset)
    return header + info + table + pixels


def palette_pixels(width, height, bits, entries):
    """Rows of valid palette indices, padding bytes included."""
    out = bytearray()
    per_byte = 8 // bits
    for y in range(height):
        row = bytearray(row_bytes(width, bits))
        for x in range(width):
            index = (x * 3 + y * 5) % entries
            shift = 8 - bits - (x % per_byte) * bits
            row[x // per_byte] |= index << shift
        out += row
    return bytes(out)


CASES = {
    # Streams that must be read.
    "ok-1bit-5x3.bmp": bmp(5, 3, 1, pixels=palette_pixels(5, 3, 1, 2)),
    "ok-4bit-5x3.bmp": bmp(5, 3, 4, pixels=palette_pixels(5, 3, 4, 16)),
    "ok-8bit-4x2.bmp": bmp(4, 2, 8, pixels=palette_pixels(4, 2, 8, 256)),
    "ok-8bit-3-colours-used.bmp": bmp(4, 2, 8, colors_used=3, pixels=palette_pixels(4, 2, 8, 3)),
    "ok-8bit-index-past-the-table.bmp": bmp(4, 2, 8, colors_used=2, pixels=bytes([0, 1, 2, 255] * 2)),
    "ok-16bit-3x2.bmp": bmp(3, 2, 16),
    "ok-16bit-bitfields.bmp": bmp(3, 2, 16, compression=3, table=struct.pack("<III", 0xF800, 0x7E0, 0x1F),
                                  offset=14 + 40 + 12),
    "ok-24bit-3x2.bmp": bmp(3, 2, 24),
    "ok-24bit-1x1.bmp": bmp(1, 1, 24),
    "ok-24bit-top-down.bmp": bmp(3, -2, 24),
    "ok-24bit-stated-image-size.bmp": bmp(3, 2, 24, size_image=24),
    "ok-24bit-trailing-bytes.bmp": bmp(3, 2, 24) + b"trailing bytes",
    "ok-24bit-gap-before-pixels.bmp": bmp(3, 2, 24, table=bytes(20)),
    "ok-32bit-2x2.bmp": bmp(2, 2, 32),
    "ok-no-pixel-memory.bmp": bmp(4, 2, 0, pixels=b""),
    "ok-8bit-rle8.bmp": bmp(4, 2, 8, compression=1, size_image=6,
                            pixels=bytes([4, 1, 0, 0, 0, 1])),
    # Streams that must be refused.
    "bad-empty.bmp": b"",
    "bad-short-file-header.bmp": bmp()[:10],
    "bad-file-header-only.bmp": bmp()[:14],
    "bad-wrong-type.bmp": bmp(file_type=b"MB"),
    "bad-header-block-under-40.bmp": bmp(offset=14 + 20),
    "bad-offset-inside-file-header.bmp": bmp(offset=6),
    "bad-info-size-12.bmp": bmp(info_size=12),
    "bad-info-size-124.bmp": bmp(info_size=124),
    "bad-short-header-block.bmp": bmp(4, 2, 8)[:14 + 40 + 100],
    "bad-colour-table-larger-than-block.bmp": bmp(4, 2, 8, colors_used=300, table=bytes(1024)),
    "bad-colours-used-huge.bmp": bmp(4, 2, 8, colors_used=0xFFFFFFFF, table=bytes(1024)),
    "bad-8bit-without-colour-table.bmp": bmp(4, 2, 8, table=b""),
    "bad-no-pixel-data.bmp": bmp()[:54],
    "bad-short-pixel-data.bmp": bmp()[:-1],
    "bad-width-0.bmp": bmp(0, 2, 24, pixels=bytes(24)),
    "bad-negative-width.bmp": bmp(-3, 2, 24, pixels=bytes(24)),
    "bad-height-0.bmp": bmp(3, 0, 24, pixels=bytes(24)),
    "bad-lowest-height.bmp": bmp(3, -0x80000000, 24, pixels=bytes(24)),
    "bad-huge-width.bmp": bmp(0x7FFFFFFF, 2, 24, pixels=bytes(24)),
    "bad-huge-height.bmp": bmp(3, 0x7FFFFFFF, 24, pixels=bytes(24)),
    "bad-huge-image-size.bmp": bmp(size_image=0xFFFFFFF0),
    "bad-huge-header-block.bmp": bmp(offset=0xFFFFFFFF),
    "bad-dimensions-above-image-size.bmp": bmp(1000, 1000, 24, size_image=24, pixels=bytes(24)),
    "bad-size-overflows-32-bits.bmp": bmp(0x40000000, 4, 32, pixels=bytes(64)),
    # A 24-bit row of 0x55555556 pixels is 2^32 + 4 bytes: cut to 32 bits it would look like 4.
    "bad-row-size-wraps-32-bits.bmp": bmp(0x55555556, 1, 24, size_image=4, pixels=bytes(4)),
}


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in CASES.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)
    print(f"{len(CASES)} files in {CORPUS}")


if __name__ == "__main__":
    main()
