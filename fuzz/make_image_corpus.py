#!/usr/bin/env python3
"""Writes the seed corpus of the segmented-image reader into fuzz/image-corpus/.

One small valid image of each kind the reader takes: PNG (grey, palette, colour, 16-bit,
interlaced), TIFF (grey, palette, RGB; stacks of pages), PGM, PBM and PPM, plain and raw, BMP
(the classic and the longer headers, bit fields); and one small file, named bad-*, of each kind
of damage the reader refuses. tests/fuzz replays them: bad-* refused, the others read. Run it
again after changing a case here.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "image-corpus")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, bits, colour, rows, plte=b"", interlace=0, trailing=0, idat=None,
        before_idat=b""):
    """rows without their filter bytes; trailing zero bytes deflated after them; idat: the
    IDAT chunk's own bytes instead."""
    header = struct.pack(">IIBBBBB", width, height, bits, colour, 0, 0, interlace)
    if interlace:
        rows = adam7(rows)
    raw = b"".join(b"\0" + row for row in rows) + bytes(trailing)
    body = chunk(b"IHDR", header)
    if plte:
        body += chunk(b"PLTE", plte)
    body += before_idat
    idat = chunk(b"IDAT", zlib.compress(raw)) if idat is None else idat
    return b"\x89PNG\r\n\x1a\n" + body + idat + chunk(b"IEND", b"")


def adam7(rows):
    """The rows of one byte a pixel as the reduced rows of the seven passes, in order."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    out = []
    for x0, y0, dx, dy in passes:
        for row in rows[y0::dy]:
            if row[x0::dx]:
                out.append(row[x0::dx])
    return out


def flipped(data, at):
    return data[:at] + bytes([data[at] ^ 0x55]) + data[at + 1:]


def bmp(width, height, bits, pixels, header=40, compression=0, masks=(), table=b""):
    """Bottom-up rows given whole (padding included); masks after a classic header, inside a
    longer one."""
    extra = struct.pack("<%dI" % len(masks), *masks) if masks else b""
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, 0, 0, 0,
                       len(table) // 4, 0)
    if header > 40:
        info = (info + extra).ljust(header, b"\0")
        extra = b""
    offset = 14 + len(info) + len(extra) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + extra + \
        table + pixels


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


def bmp_cases():
    two = bytes([0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0]) * 2  # 4 x 2, 24-bit
    rgb565 = struct.pack("<4H", 0xF800, 0x1F, 0xF800, 0x1F) * 2
    red_top = struct.pack("<4I", 0xFF000000, 0xFF00, 0xFF000000, 0xFF00) * 2
    table = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    return {
        "bmp-24bit.bmp": bmp(4, 2, 24, two),
        "bmp-v5-24bit.bmp": bmp(4, 2, 24, two, header=124),
        "bmp-v4-8bit.bmp": bmp(4, 2, 8, bytes([0, 1, 1, 0, 1, 0, 0, 1]), header=108, table=table),
        "bmp-bitfields-565.bmp": bmp(4, 2, 16, rgb565, compression=3,
                                     masks=(0xF800, 0x7E0, 0x1F)),
        "bmp-v5-bitfields-red-on-top.bmp": bmp(4, 2, 32, red_top, header=124, compression=3,
                                               masks=(0xFF000000, 0xFF0000, 0xFF00, 0xFF)),
        "bad-bmp-cut-short.bmp": bmp(4, 2, 24, two)[:-3],
        "bad-bmp-v5-cut-in-header.bmp": bmp(4, 2, 24, two, header=124)[:90],
        "bad-bmp-rle8.bmp": bmp(4, 2, 8, bytes([4, 1, 0, 0, 4, 0, 0, 1]), compression=1,
                                table=table),
        "bad-bmp-palette-index-past-palette.bmp": bmp(4, 2, 8, bytes([0, 1, 2, 0, 1, 0, 0, 1]),
                                                      table=table),
        "bad-bmp-mask-with-gap.bmp": bmp(4, 2, 16, rgb565, header=108, compression=3,
                                         masks=(0xF00F, 0x7E0, 0x1F)),
        "bad-bmp-bitfields-without-masks.bmp": bmp(4, 2, 16, rgb565, compression=3),
    }


def bad_cases(grey):
    """One file of each kind of damage that the reader refuses."""
    good = png(4, 3, 8, 0, grey)
    idat = good.index(b"IDAT")
    palette = bytes([0, 0, 0, 255, 255, 255])
    rows = [bytes([0, 255, 255, 0]), bytes([255, 0, 0, 255])]  # 2 of the 3 rows
    stream = zlib.compress(b"".join(b"\0" + row for row in grey))
    tif = tiff(4, 3, 8, 1, 1, b"".join(grey))
    return {
        "bad-png-idat-checksum.png": flipped(good, idat + 4 + len(stream)),
        "bad-png-pixel-data-changed.png": flipped(good, idat + 6),
        "bad-png-adler32.png": png(4, 3, 8, 0, grey,
                                   idat=chunk(b"IDAT", flipped(stream, len(stream) - 1))),
        "bad-png-text-checksum.png": png(4, 3, 8, 0, grey,
                                         before_idat=flipped(chunk(b"tEXt", b"a\0b"), 11)),
        "bad-png-cut-in-pixels.png": good[:idat + 10],
        "bad-png-without-end.png": good[:-6],
        "bad-png-pixels-end-early.png": png(4, 3, 8, 0, rows),
        "bad-png-interlaced-pixels-end-early.png": png(4, 3, 8, 0, rows[:1], interlace=1),
        "bad-png-inflates-past-rows.png": png(4, 3, 8, 0, grey, trailing=1 << 20),
        "bad-png-palette-index-past-palette.png": png(4, 3, 8, 3, grey[:2] + [bytes([0, 1, 2, 1])],
                                                      plte=b"\0\0\0" + palette[3:] * 1),
        "bad-png-palette-missing.png": png(4, 3, 8, 3, [bytes(4)] * 3),
        "bad-png-too-wide.png": png(2000, 1, 1, 0, [bytes(250)]),
        "bad-tiff-cut-short.tif": tif[:len(tif) // 2],
        "bad-tiff-strip-past-the-end.tif": tif.replace(struct.pack("<HHII", 279, 4, 1, 12),
                                                       struct.pack("<HHII", 279, 4, 1, 4096)),
        "bad-tiff-unknown-compression.tif": tif.replace(struct.pack("<HHIH", 259, 3, 1, 1),
                                                        struct.pack("<HHIH", 259, 3, 1, 99)),
        "bad-tiff-too-wide.tif": tiff(2000, 1, 1, 1, 1, bytes(250)),
        "bad-pgm-cut-short.pgm": b"P5\n4 3\n255\n" + b"".join(grey)[:-1],
        "bad-pgm-two-images.pgm": (b"P5\n4 3\n255\n" + b"".join(grey)) * 2,
        "bad-pgm-value-past-maxval.pgm": b"P2\n2 1\n100\n0 101\n",
        "bad-pgm-maxval-0.pgm": b"P2\n2 1\n0\n0 0\n",
        "bad-pgm-maxval-past-16-bits.pgm": b"P2\n2 1\n65536\n0 1\n",
        "bad-pgm-too-wide.pgm": b"P5\n2000 1\n255\n" + bytes(2000),
        "bad-pbm-no-size.pbm": b"P1\n",
        "bad-unknown-format.gif": b"GIF89a\x01\x00\x01\x00\x00\x00\x00;",
    }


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
        "bad-tiff-stack-two-sizes.tif": tiff(4, 3, 8, 1, 1, b"".join(grey), pages=3,
                                             last=(2, 2, bytes([0, 255, 255, 0]))),
        "raw.pgm": b"P5\n# seed\n4 3\n255\n" + b"".join(grey),
        "plain.pgm": b"P2\n4 3\n1000\n0 1000 1000 0\n1000 0 0 1000\n0 0 500 1000\n",
        "raw16.pgm": b"P5 2 2 65535 " + bytes([0, 0, 255, 255, 0, 0, 255, 255]),
        "plain.pbm": b"P1\n4 3\n0110\n1001\n0011\n",
        "raw.pbm": b"P4\n4 3\n" + bytes([0x60, 0x90, 0x30]),
        "raw.ppm": b"P6\n2 2\n255\n" + bytes([255, 0, 0, 0, 0, 255] * 2),
        "plain.ppm": b"P3\n2 1\n255\n255 0 0 0 0 255\n",
    }
    cases.update(bad_cases(grey))
    cases.update(bmp_cases())
    for name, data in cases.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
