/*
 * Encodes a small picture held in memory as the bytes of a PNG, TIFF, Netpbm or BMP file and
 * returns them as a string. PNG goes through libpng and TIFF through libtiff, while the Netpbm and
 * BMP bytes are laid out by hand. Each encoder reduces the 16-bit colours to the depth asked for.
 * The palette forms number the colours by first appearance in the picture, and the PNG and TIFF
 * rows are packed by one common helper. The encoders keep no state between calls, but the TIFF one
 * passes through a temporary file that it deletes before returning.
 */
#include "tests/specimen/ImageFixtures.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace specimen_test {

namespace {

// Drops the low bits without rounding: 40000 becomes 40000 >> 8 = 156 at 8 bits and 40000 >> 15 =
// 1 at 1 bit, so the 1-bit split falls at 32768. bits must be from 1 to 16.
std::uint32_t Top(std::uint16_t value, int bits) {
    return static_cast<std::uint32_t>(value) >> (16 - bits);
}

// The picture's distinct colours, in order of first appearance.
std::vector<Colour> PaletteOf(const Picture& picture) {
    std::vector<Colour> palette;
    for (const Colour& c : picture.pixels) {
        bool known = false;
        for (const Colour& p : palette) {
            // Comparing bytes compares values here, since four 16-bit members leave no padding.
            // Alpha counts too: two pixels that differ only in opacity take two palette entries.
            known = known || std::memcmp(&p, &c, sizeof c) == 0;
        }
        if (!known) {
            palette.push_back(c);
        }
    }
    return palette;
}

// The palette must come from the same picture, so that the search finds the colour. A colour that
// is absent would get index 0, the same answer as the first entry.
std::size_t IndexIn(const std::vector<Colour>& palette, const Colour& c) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (std::memcmp(&palette[i], &c, sizeof c) == 0) {
            return i;
        }
    }
    return 0;
}

// Packs samples of bits each, high bits first, into bytes.
void PutSample(std::vector<std::uint8_t>& row, std::size_t index, std::uint32_t value, int bits) {
    // index counts samples from the start of the row, not pixels: the caller multiplies x by the
    // samples per pixel. The 16-bit form puts the high byte first, as PNG stores it.
    if (bits == 16) {
        row[2 * index] = static_cast<std::uint8_t>(value >> 8);
        row[2 * index + 1] = static_cast<std::uint8_t>(value);
    } else if (bits == 8) {
        row[index] = static_cast<std::uint8_t>(value);
    } else {
        const std::size_t bit = index * static_cast<std::size_t>(bits);
        // The value is ORed in beside its neighbours, so the row must start as zeros and the value
        // must fit in its bits. With 1-bit samples, index 10 is bit 10: byte 1, shifted left by 8
        // - 1 - 2 = 5, which sets 0x20.
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] |
                                                 value << (8 - bits - static_cast<int>(bit % 8)));
    }
}

// libpng calls this for each piece of output. The pointer it hands back is the string registered
// with png_set_write_fn, which must outlive the writing.
void AppendBytes(png_structp png, png_bytep data, png_size_t count) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), count);
}

}  // namespace

std::string Png(const Picture& picture, PngKind kind, int bits, bool interlaced) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero.
    // It has to be set before the calls below that can fail.
    if (setjmp(png_jmpbuf(png)) != 0) {
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &bytes, AppendBytes, nullptr);
    const int colourType = kind == PngKind::Grey        ? PNG_COLOR_TYPE_GRAY
                           : kind == PngKind::GreyAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA
                           : kind == PngKind::Palette   ? PNG_COLOR_TYPE_PALETTE
                           : kind == PngKind::Rgb       ? PNG_COLOR_TYPE_RGB
                                                        : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), bits, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const std::vector<Colour> palette = PaletteOf(picture);
    if (kind == PngKind::Palette) {
        std::vector<png_color> entries;
        // PNG palette entries have 8 bits per channel, so the high byte of each is kept; the
        // opacity is not written for this kind.
        for (const Colour& c : palette) {
            entries.push_back({static_cast<png_byte>(c.red >> 8),
                               static_cast<png_byte>(c.green >> 8),
                               static_cast<png_byte>(c.blue >> 8)});
        }
        // The palette must be set before png_write_info, which writes the chunks that precede the
        // pixels.
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    }
    png_write_info(png, info);
    const int samples = kind == PngKind::Grey || kind == PngKind::Palette ? 1
                        : kind == PngKind::GreyAlpha                      ? 2
                        : kind == PngKind::Rgb                            ? 3
                                                                          : 4;
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < picture.height; ++y) {
        // Rounds the packed bits up to whole bytes and adds one spare: five 1-bit pixels take (5 +
        // 7) / 8 + 1 = 2 bytes. The zeros are what PutSample needs to OR into.
        std::vector<std::uint8_t> row(
            (static_cast<std::size_t>(picture.width * samples * bits) + 7) / 8 + 1, 0);
        for (int x = 0; x < picture.width; ++x) {
            const Colour& c = picture.At(x, y);
            const std::uint16_t values[4] = {c.red, c.green, c.blue, c.alpha};
            const auto base = static_cast<std::size_t>(x * samples);
            if (kind == PngKind::Palette) {
                PutSample(row, base, static_cast<std::uint32_t>(IndexIn(palette, c)), bits);
            } else if (samples <= 2) {
                // The grey kinds take the red channel alone, so a coloured picture written this
                // way loses its green and blue.
                PutSample(row, base, Top(c.red, bits), bits);
                if (samples == 2) {
                    PutSample(row, base + 1, Top(c.alpha, bits), bits);
                }
            } else {
                for (int s = 0; s < samples; ++s) {
                    PutSample(row, base + static_cast<std::size_t>(s), Top(values[s], bits), bits);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    // All rows are kept until here because png_write_image takes the whole image at once; for an
    // interlaced PNG it goes over the rows several times, once for each pass.
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

std::string Tiff(const Picture& picture, const TiffLayout& layout) {
    // Every page is the same picture. The other overload ignores layout.pages and counts the stack
    // instead.
    return Tiff(std::vector<Picture>(static_cast<std::size_t>(layout.pages), picture), layout);
}

std::string Tiff(const std::vector<Picture>& stack, const TiffLayout& layout) {
    // The process id keeps test processes that run side by side from overwriting each other's
    // file. Within one process the name repeats, so calls must follow one another.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quellane-fixture-" + std::to_string(::getpid()) + ".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        throw std::runtime_error("libtiff could not write the fixture");
    }
    const bool colour = layout.kind == TiffKind::Rgb || layout.kind == TiffKind::RgbAlpha;
    const int samples = layout.kind == TiffKind::RgbAlpha ? 4 : colour ? 3 : 1;
    const int bits = layout.bits;
    for (const Picture& picture : stack) {
        const std::vector<Colour> palette = PaletteOf(picture);
        // The tags are set again for each picture, since TIFFWriteDirectory ends a page and starts
        // the next with default values. Their order matters: the bits per sample come before the
        // colour map, whose length follows from them, and the compression before the JPEG colour
        // mode, a setting that only the JPEG codec knows.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bits));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(samples));
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(layout.compression));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                     layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        const std::uint16_t photometric =
            layout.kind == TiffKind::MinIsBlack   ? PHOTOMETRIC_MINISBLACK
            : layout.kind == TiffKind::MinIsWhite ? PHOTOMETRIC_MINISWHITE
            : layout.kind == TiffKind::Palette    ? PHOTOMETRIC_PALETTE
                                                  : PHOTOMETRIC_RGB;
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.ycbcr ? PHOTOMETRIC_YCBCR : photometric);
        if (layout.ycbcr) {
            // Makes libtiff convert to YCbCr itself, so that the samples handed over below stay
            // RGB.
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (layout.kind == TiffKind::RgbAlpha) {
            // Marks the fourth sample as opacity that has not been multiplied into the colours,
            // which is how they are written.
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // libtiff reads 1 << bits entries from each table, however few colours the picture has:
        // 256 at 8 bits. The entries past the palette stay 0.
        std::vector<std::uint16_t> red(std::size_t{1} << bits), green(red.size()), blue(red.size());
        if (layout.kind == TiffKind::Palette) {
            for (std::size_t i = 0; i < palette.size(); ++i) {
                red[i] = palette[i].red;
                green[i] = palette[i].green;
                blue[i] = palette[i].blue;
            }
            TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        if (layout.tiled) {
            // TIFF wants tile sides in multiples of 16. Just one tile per plane is written below,
            // so a tiled picture must fit in 16 x 16 pixels.
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
        } else {
            // JPEG strips must hold whole blocks, which are 16 rows high when the colour is
            // subsampled by two, as libtiff does by default for YCbCr. The other compressions get
            // short strips, so a picture of more than two rows spans several.
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                         layout.compression == COMPRESSION_JPEG ? 16u : 2u);
        }
        if (stack.size() > 1) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        }
        if (layout.inks != 0) {
            TIFFSetField(tiff, TIFFTAG_NUMBEROFINKS, static_cast<std::uint16_t>(layout.inks));
        }
        // Sample s of pixel (x, y), as stored.
        const auto sample = [&](int x, int y, int s) -> std::uint32_t {
            const Colour& c = picture.At(x, y);
            switch (layout.kind) {
                case TiffKind::MinIsBlack:
                    return Top(c.red, bits);
                case TiffKind::MinIsWhite:
                    // The scale is reversed in the file: at 8 bits white is stored as 255 - 255 =
                    // 0 and black as 255.
                    return (1u << bits) - 1 - Top(c.red, bits);
                case TiffKind::Palette:
                    return static_cast<std::uint32_t>(IndexIn(palette, c));
                default: {
                    const std::uint16_t values[4] = {c.red, c.green, c.blue, c.alpha};
                    return Top(values[s], bits);
                }
            }
        };
        // RGB makes 3 planes of 1 sample or 1 plane of 3. Either plane or s below is then always
        // 0, so plane + s names the right channel in both layouts.
        const int planes = layout.separatePlanes ? samples : 1;
        const int perPixel = layout.separatePlanes ? 1 : samples;
        if (layout.tiled) {
            std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
            for (int plane = 0; plane < planes; ++plane) {
                // Clears the rows below the picture, which belong to the tile but are not copied
                // into it.
                std::fill(tile.begin(), tile.end(), 0);
                // A tile row covers all 16 pixels: 64 bytes for 8-bit RGBA, of which a picture 5
                // pixels wide fills the first 20.
                const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize(tiff));
                for (int y = 0; y < picture.height; ++y) {
                    std::vector<std::uint8_t> row(rowBytes, 0);
                    for (int x = 0; x < picture.width; ++x) {
                        for (int s = 0; s < perPixel; ++s) {
                            PutSample(row, static_cast<std::size_t>(x * perPixel + s),
                                      sample(x, y, plane + s), bits);
                        }
                    }
                    std::memcpy(tile.data() + static_cast<std::size_t>(y) * rowBytes, row.data(),
                                rowBytes);
                }
                TIFFWriteTile(tiff, tile.data(), 0, 0, 0, static_cast<std::uint16_t>(plane));
            }
        } else {
            // Planes are the outer loop so that each one's rows go out from top to bottom: a
            // compressed strip cannot be written out of order.
            for (int plane = 0; plane < planes; ++plane) {
                for (int y = 0; y < picture.height; ++y) {
                    std::vector<std::uint8_t> row(
                        (static_cast<std::size_t>(picture.width * perPixel * bits) + 7) / 8, 0);
                    for (int x = 0; x < picture.width; ++x) {
                        for (int s = 0; s < perPixel; ++s) {
                            PutSample(row, static_cast<std::size_t>(x * perPixel + s),
                                      sample(x, y, plane + s), bits);
                        }
                    }
                    if (bits == 16) {
                        // libtiff takes 16-bit samples in the host's byte order.
                        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
                            // PutSample laid 40000 (0x9C40) down as 9C 40; the swap gives 40 9C,
                            // the order of a little-endian host.
                            std::swap(row[i], row[i + 1]);
                        }
                    }
                    TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                      static_cast<std::uint16_t>(plane));
                }
            }
        }
        TIFFWriteDirectory(tiff);
    }
    // Closing flushes what libtiff still holds, so it must come before the file is read back.
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove(path);
    return bytes.str();
}

std::string Pnm(const Picture& picture, const std::string& kind, int maxval) {
    // Kinds '1' to '3' write numbers as text, '4' to '6' as raw bytes. The kind string must have
    // at least two characters.
    const bool plain = kind[1] <= '3';
    const bool bitmap = kind == "P1" || kind == "P4";
    const bool colour = kind == "P3" || kind == "P6";
    std::string out = kind + "\n# made by the test\n" + std::to_string(picture.width) + " " +
                      std::to_string(picture.height) + "\n";
    if (!bitmap) {
        // Bitmaps have no maxval in their header; a number here would be read as pixels.
        out += std::to_string(maxval) + "\n";
    }
    const auto scaled = [maxval](std::uint16_t v) {
        // Rounds to the nearest level, where Top truncates: with maxval 1000, 20000 gives
        // (20000000 + 32767) / 65535 = 305. With maxval 65535 the sample comes back unchanged.
        return static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(v) * static_cast<std::uint32_t>(maxval) + 32767) / 65535);
    };
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t packed = 0;
        for (int x = 0; x < picture.width; ++x) {
            const Colour& c = picture.At(x, y);
            if (bitmap) {
                // In a bitmap 1 means black, the reverse of the grey formats.
                const bool black = c.red < 32768;
                if (plain) {
                    out += black ? "1" : "0";  // no whitespace needed between PBM pixels
                } else {
                    packed = static_cast<std::uint8_t>(packed | (black ? 0x80 >> (x % 8) : 0));
                    // Each row ends on a whole byte, so a partly filled one is written at the last
                    // column. Black, white, white, black, black gives 10011000, or 0x98.
                    if (x % 8 == 7 || x + 1 == picture.width) {
                        out += static_cast<char>(packed);
                        packed = 0;
                    }
                }
                continue;
            }
            for (const std::uint16_t v : colour ? std::vector<std::uint16_t>{c.red, c.green, c.blue}
                                                : std::vector<std::uint16_t>{c.red}) {
                const std::uint32_t s = scaled(v);
                if (plain) {
                    out += std::to_string(s) + " ";
                } else if (maxval > 255) {
                    // Raw samples take two bytes, high byte first, as soon as maxval exceeds 255.
                    out += static_cast<char>(s >> 8);
                    out += static_cast<char>(s & 0xff);
                } else {
                    out += static_cast<char>(s);
                }
            }
        }
        // Raw kinds get no line break, since it would count as a pixel byte.
        if (plain) {
            out += "\n";
        }
    }
    return out;
}

std::string Bmp(const Picture& picture, const BmpLayout& layout) {
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int count) {
        // Beyond its four bytes a value is zeros: the header's reserved fields.
        for (int i = 0; i < count; ++i) {
            // Little-endian, low byte first. The test on i also keeps the shift below 32 bits,
            // past which it would be undefined.
            bytes += static_cast<char>(i < 4 ? value >> (8 * i) : 0);
        }
    };
    const bool fields = layout.bits == 16 || layout.bits == 32;
    const std::vector<Colour> palette =
        layout.bits == 8 ? PaletteOf(picture) : std::vector<Colour>{};
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 +
    // 31) / 32 * 4 = 16 bytes.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(picture.width * layout.bits) + 31) / 32 * 4;
    // The 40-byte header has no room for the masks, so they add 12 bytes after it; the longer
    // headers contain them.
    const std::size_t masksAfter = fields && layout.headerSize == 40 ? 12 : 0;
    // Where the pixels start: 14 bytes of file header, the info header, any masks after it and 4
    // bytes per palette entry. An 8-bit image of two colours with the 40-byte header gives 14 + 40
    // + 0 + 8 = 62.
    const std::size_t offset =
        14 + static_cast<std::size_t>(layout.headerSize) + masksAfter + 4 * palette.size();
    bytes += "BM";
    put(static_cast<std::uint32_t>(offset + rowBytes * static_cast<std::size_t>(picture.height)),
        4);
    put(0, 4);
    put(static_cast<std::uint32_t>(offset), 4);
    put(static_cast<std::uint32_t>(layout.headerSize), 4);
    put(static_cast<std::uint32_t>(picture.width), 4);
    // A positive height tells readers that the rows run from the bottom up, which the pixel loop
    // must match.
    put(static_cast<std::uint32_t>(picture.height), 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(layout.bits), 2);
    put(fields ? 3 : 0, 4);  // bit fields, or none
    put(0, 12);              // image size (0: from the rows), resolutions
    put(static_cast<std::uint32_t>(palette.size()), 4);
    put(0, 4);
    if (fields) {
        // Exactly 40 bytes of info header are written by now, so the masks land at byte 54 for
        // every header size: just after the short header, or at their own place inside a longer
        // one.
        for (const std::uint32_t mask : layout.masks) {
            put(mask, 4);
        }
    }
    // Fills the rest of a longer header with zeros; for the 40-byte one the size is already right
    // and nothing changes.
    bytes.resize(14 + static_cast<std::size_t>(layout.headerSize) + masksAfter, '\0');
    for (const Colour& c : palette) {
        // Written low byte first, this gives blue, green, red and a zero byte, the order of a BMP
        // palette entry.
        put(static_cast<std::uint32_t>(c.blue >> 8 | (c.green >> 8) << 8 | (c.red >> 8) << 16), 4);
    }
    // An 8-bit level in the bits of a mask.
    const auto inMask = [](std::uint16_t level, std::uint32_t mask) {
        // The mask must not be 0, which has no lowest set bit to shift to. For green in 0x7e0 the
        // shift is 5 and top is 63, so level 40000 gives (156 * 63 + 127) / 255 = 39, stored as 39
        // << 5 = 0x4e0.
        const int shift = std::countr_zero(mask);
        const std::uint32_t top = mask >> shift;
        return ((static_cast<std::uint32_t>(level >> 8) * top + 127) / 255) << shift;
    };
    for (int y = picture.height - 1; y >= 0; --y) {  // bottom row first
        const std::size_t start = bytes.size();
        for (int x = 0; x < picture.width; ++x) {
            const Colour& c = picture.At(x, y);
            if (layout.bits == 8) {
                put(static_cast<std::uint32_t>(IndexIn(palette, c)), 1);
            } else if (fields) {
                put(inMask(c.red, layout.masks[0]) | inMask(c.green, layout.masks[1]) |
                        inMask(c.blue, layout.masks[2]),
                    layout.bits / 8);
            } else {
                put(static_cast<std::uint32_t>(c.blue >> 8 | (c.green >> 8) << 8 |
                                               (c.red >> 8) << 16),
                    3);
            }
        }
        // Pads the row to its full length, counted from where it began: 15 bytes of 24-bit pixels
        // become 16.
        bytes.resize(start + rowBytes, '\0');
    }
    return bytes;
}

}  // namespace specimen_test
