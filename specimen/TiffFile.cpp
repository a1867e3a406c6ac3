/*
 * Turns TIFF files into grey levels a page at a time, and writes 8-bit grey pages back out, with
 * libtiff working through callbacks on the caller's bytes or output. Reading opens the stream, has
 * the size judged on the first page, checks the tags of each page reached, and then decodes strips
 * or tiles into a raster that becomes grey and goes to the sink. The callbacks and message
 * handlers share one stream object, which holds the position and the first problem. DecodePage
 * refuses a page once a problem is recorded, even if libtiff's calls succeeded. The stream object
 * must outlive the libtiff handle that points to it.
 */
#include "specimen/TiffFile.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The file's bytes as libtiff's client stream, and the first problem libtiff reported.
struct TiffSource {
    const ImageBytes* bytes = nullptr;
    // Where the next read starts: ReadSource advances it and SeekStream moves it.
    std::uint64_t offset = 0;
    std::string problem;
};

// Where the bytes libtiff writes go; it reads back what it wrote and seeks past the end.
struct TiffSink {
    ImageOutput* output = nullptr;
    std::uint64_t offset = 0;
    std::string problem;
};

// The two SizeOf overloads let SeekStream and StreamSize be written once for both kinds of stream.
std::uint64_t SizeOf(const TiffSource& source) {
    return source.bytes->size;
}

std::uint64_t SizeOf(const TiffSink& sink) {
    return sink.output->Size();
}

tmsize_t ReadSource(thandle_t handle, void* out, tmsize_t count) {
    auto* source = static_cast<TiffSource*>(handle);
    const std::int64_t got =
        source->bytes->Read(source->offset, out, static_cast<std::size_t>(count));
    // A failed read gives a negative count: the position then stays put, while libtiff still
    // receives the negative value. A short read advances by what was really read.
    source->offset += static_cast<std::uint64_t>(std::max<std::int64_t>(got, 0));
    return static_cast<tmsize_t>(got);
}

tmsize_t ReadSink(thandle_t handle, void* out, tmsize_t count) {
    auto* sink = static_cast<TiffSink*>(handle);
    const std::int64_t got = sink->output->Read(sink->offset, out, static_cast<std::size_t>(count));
    sink->offset += static_cast<std::uint64_t>(std::max<std::int64_t>(got, 0));
    return static_cast<tmsize_t>(got);
}

// The reading stream is opened in mode "r", but TIFFClientOpenExt still takes a write callback:
// this one reports that nothing was written.
tmsize_t WriteNothing(thandle_t, void*, tmsize_t) {
    return 0;
}

tmsize_t WriteSink(thandle_t handle, void* in, tmsize_t count) {
    auto* sink = static_cast<TiffSink*>(handle);
    // The position moves only once the output has taken the whole block; -1 tells libtiff that the
    // write failed.
    if (!sink->output->Write(sink->offset, in, static_cast<std::size_t>(count))) {
        return -1;
    }
    sink->offset += static_cast<std::uint64_t>(count);
    return count;
}

template <typename Stream>
toff_t SeekStream(thandle_t handle, toff_t offset, int whence) {
    auto* stream = static_cast<Stream*>(handle);
    // The arithmetic is unsigned and wraps, so a negative offset still lands where it should: from
    // 100, an offset of -20 arrives as 2^64 - 20 and gives 80. The result is not compared with the
    // size, so seeking past the end succeeds.
    const std::uint64_t base = whence == SEEK_CUR   ? stream->offset
                               : whence == SEEK_END ? SizeOf(*stream)
                                                    : 0;
    stream->offset = base + offset;
    return stream->offset;
}

// Closing the handle releases nothing here, because the bytes and the output belong to the caller.
int CloseNothing(thandle_t) {
    return 0;
}

template <typename Stream>
toff_t StreamSize(thandle_t handle) {
    return SizeOf(*static_cast<Stream*>(handle));
}

// libtiff's message as one line: some of its warnings run over two, and a refusal is one line.
std::string Format(const char* format, va_list arguments) {
    // vsnprintf cuts a longer message at 511 characters and still ends it with a zero, on which
    // the loop below relies.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line;
    for (const char* c = text; *c != '\0'; ++c) {
        // The cast matters where char is signed: the bytes of an accented UTF-8 letter would be
        // negative there, hence below 0x20, and would be taken for control characters.
        const bool blank = *c == ' ' || static_cast<unsigned char>(*c) < 0x20;
        if (!blank) {
            line += *c;
        } else if (!line.empty() && line.back() != ' ') {
            // Reached only for the first blank after some text, so leading blanks vanish and a run
            // shrinks to one: "a", a newline, two spaces and "b" give "a b".
            line += ' ';
        }
    }
    return line;
}

template <typename Stream>
int OnError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* stream = static_cast<Stream*>(user);
    // Only the first message is kept, as later ones are often mere consequences of it. An empty
    // problem therefore means that nothing has been reported.
    if (stream->problem.empty()) {
        stream->problem = (module != nullptr ? std::string(module) + ": " : std::string()) +
                          Format(format, arguments);
    }
    // A non-zero answer tells libtiff that the message is dealt with, so that it does not go on to
    // its global handler, which prints to stderr by default.
    return 1;
}

// Any warning but the one let through below is recorded as a problem, and so makes DecodePage
// refuse the page. The comparison covers the 22 characters of the unformatted text, before the
// tag's number is filled in, so it holds whatever the tag.
int OnWarning(TIFF* tiff, void* user, const char* module, const char* format, va_list arguments) {
    // Instruments and ImageJ write private tags that libtiff does not know: no sign of damage.
    if (std::strncmp(format, "Unknown field with tag", 22) == 0) {
        return 1;
    }
    return OnError<TiffSource>(tiff, user, module, format, arguments);
}

// One page of 8-bit grey, a single strip deflated at the fastest level: a random two-level page
// still shrinks about fivefold, and a 256^3 volume is written in a quarter of a second where
// the default level takes three.
bool WritePage(TIFF* tiff, int width, int height, bool ofVolume,
               std::vector<std::uint8_t>& pixels) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{1});
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_MINISBLACK});
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t{COMPRESSION_ADOBE_DEFLATE});
    // This setting belongs to the deflate codec and is known to libtiff only once the compression
    // has been set: it must stay after the line above.
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    // With as many rows per strip as the page has, strip 0 is the whole page, and the single write
    // below is enough.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
    if (ofVolume) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, std::uint32_t{FILETYPE_PAGE});
    }
    const auto bytes = static_cast<tmsize_t>(pixels.size());
    // The strip must be accepted in full before the directory is written. TIFFWriteDirectory ends
    // this page and leaves the handle ready for the tags of the next one.
    return TIFFWriteEncodedStrip(tiff, 0, pixels.data(), bytes) == bytes &&
           TIFFWriteDirectory(tiff) == 1;
}

// unique_ptr does not call its deleter on null, so a failed open needs no special case. On a
// handle open for writing, TIFFClose may still write.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// What the decoding of the pixels needs from the tags.
struct Layout {
    // TIFFGetField leaves its target alone when the tag is absent, so a page without a size keeps
    // 0 here, and that is what the size check is given.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
};

// The decoded samples, plane by plane (one plane unless the samples are stored separately),
// each plane rowBytes x height.
struct Raster {
    std::vector<std::uint8_t> bytes;
    // Rounded up to whole bytes, so that each row starts on a byte even when pixels take less than
    // one.
    std::size_t rowBytes = 0;
    std::size_t planeBytes = 0;
};

bool ReadStrips(TIFF* tiff, const Layout& layout, int planes, Raster& raster) {
    for (int plane = 0; plane < planes; ++plane) {
        // Rows are asked for from top to bottom because compressed strips decode in sequence:
        // going back would mean decoding a strip again from its start. libtiff ignores the plane
        // number when the samples are interleaved.
        for (std::uint32_t row = 0; row < layout.height; ++row) {
            std::uint8_t* out = raster.bytes.data() +
                                static_cast<std::size_t>(plane) * raster.planeBytes +
                                row * raster.rowBytes;
            if (TIFFReadScanline(tiff, out, row, static_cast<std::uint16_t>(plane)) < 0) {
                return false;
            }
        }
    }
    return true;
}

// Writers choose tiles of a fixed size (256 or 512 pixels) or the image's own size rounded up to
// a multiple of 16; a damaged file may claim tiles of billions of pixels, which must not be
// allocated before libtiff finds that their data is not there.
bool PlausibleTile(std::uint32_t tileSide, std::uint32_t imageSide) {
    constexpr std::uint32_t LargestFixedTile = 1024;
    // For a side of 1500 pixels the limit is (1500 + 15) / 16 * 16 = 1504; for one of 300 it is
    // 1024, since 304 is smaller.
    return tileSide <= std::max(LargestFixedTile, (imageSide + 15) / 16 * 16);
}

bool ReadTiles(TIFF* tiff, const Layout& layout, int planes, Raster& raster) {
    // Both stay 0 if the tags are missing, which the test below refuses; a zero step would keep
    // the loops over tiles from ending.
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const auto tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tiff));
    const auto tileBytes = static_cast<std::size_t>(TIFFTileSize(tiff));
    // All of this is checked before the tile is allocated. That tileBytes covers tileHeight rows
    // of tileRowBytes is what keeps the memcpy below from reading past the end of the tile.
    if (tileWidth == 0 || tileHeight == 0 || tileRowBytes == 0 ||
        tileBytes < tileRowBytes * tileHeight || !PlausibleTile(tileWidth, layout.width) ||
        !PlausibleTile(tileHeight, layout.height)) {
        return false;
    }
    // The bytes of one pixel position in a row, or of 8 when pixels take less than a byte.
    const std::size_t bitsPerColumn =
        static_cast<std::size_t>(layout.bits) * (planes == 1 ? layout.samples : 1);
    std::vector<std::uint8_t> tile(tileBytes);
    for (int plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < layout.height; y += tileHeight) {
            for (std::uint32_t x = 0; x < layout.width; x += tileWidth) {
                if (TIFFReadTile(tiff, tile.data(), x, y, 0, static_cast<std::uint16_t>(plane)) <
                    0) {
                    return false;
                }
                // Tile widths are multiples of 16, so every tile starts on a whole byte.
                const std::size_t start = x * bitsPerColumn / 8;
                // A tile on the right edge may stick out of the image, and only its useful part is
                // copied. With 300 pixels of one 8-bit sample and tiles of 256, the second tile
                // starts at byte 256 and gives min(256, 300 - 256) = 44 bytes a row.
                const std::size_t length = std::min(tileRowBytes, raster.rowBytes - start);
                // Rows of a bottom tile that lie below the image are dropped: for a height of 300,
                // the tile at y = 256 gives rows 0 to 43.
                for (std::uint32_t k = 0; k < tileHeight && y + k < layout.height; ++k) {
                    std::memcpy(raster.bytes.data() +
                                    static_cast<std::size_t>(plane) * raster.planeBytes +
                                    (y + k) * raster.rowBytes + start,
                                tile.data() + k * tileRowBytes, length);
                }
            }
        }
    }
    return true;
}

// Sample `sample` of pixel (x, y), as stored: 1 to 16 bits, in the host's byte order.
std::uint32_t SampleAt(const Raster& raster, const Layout& layout, int planes, std::uint32_t x,
                       std::uint32_t y, std::uint32_t sample) {
    const std::uint8_t* row =
        raster.bytes.data() + y * raster.rowBytes + (planes == 1 ? 0 : sample * raster.planeBytes);
    // Interleaved samples follow one another pixel by pixel: with 3 samples, sample 1 of x = 5 has
    // index 5 * 3 + 1 = 16. With separate planes, the plane is already chosen by the row pointer
    // and the index is simply x.
    const std::size_t index =
        planes == 1 ? static_cast<std::size_t>(x) * layout.samples + sample : x;
    if (layout.bits == 16) {
        std::uint16_t value = 0;
        // Copied rather than read through a 16-bit pointer, which C++ aliasing rules do not allow
        // on a buffer of bytes.
        std::memcpy(&value, row + 2 * index, 2);
        return value;
    }
    if (layout.bits == 8) {
        return row[index];
    }
    // The first sample sits in the high bits of its byte. With 2 bits, index 5 starts at bit 10,
    // which is bit 2 of byte 1, so the shift is 8 - 2 - 2 = 4 and the mask is 3. The depths
    // accepted below 8 (1, 2 and 4) divide 8, so no sample straddles two bytes.
    const std::size_t bit = index * layout.bits;
    const unsigned shift = 8 - layout.bits - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << layout.bits) - 1);
}

// Fills the layout and answers "" if the page can be decoded. The Defaulted calls supply the
// standard's value for an absent tag; the photometric interpretation has no default, so its
// absence is a refusal.
std::string CheckLayout(TIFF* tiff, Layout& layout) {
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1) {
        return "image TIFF sans interprétation photométrique";
    }
    if (sampleFormat != SAMPLEFORMAT_UINT) {
        return "image TIFF à échantillons signés ou flottants : seuls les entiers positifs sont "
               "lus";
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (layout.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libtiff's JPEG codec turns YCbCr back into RGB.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // The layout must follow the codec's setting: from here on ToGrey mixes the samples as
        // RGB, and SameKind compares the page as RGB. Both changes have to come before DecodePage
        // sizes its raster and reads.
        layout.photometric = PHOTOMETRIC_RGB;
    }
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_PALETTE:
            // The number of samples is not limited here: ToGrey reads only sample 0 of grey and
            // palette pages, so extra ones such as alpha are ignored.
            if (layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8 ||
                (layout.bits == 16 && layout.photometric != PHOTOMETRIC_PALETTE)) {
                return "";
            }
            break;
        case PHOTOMETRIC_RGB:
            // At least three samples are required because ToGrey reads samples 0, 1 and 2; a
            // fourth is ignored.
            if ((layout.bits == 8 || layout.bits == 16) && layout.samples >= 3) {
                return "";
            }
            break;
        default:
            return "image TIFF d'interprétation photométrique " +
                   std::to_string(layout.photometric) +
                   " : seuls le gris, la palette et le RVB sont lus";
    }
    return "image TIFF de " + std::to_string(layout.bits) + " bits par échantillon et " +
           std::to_string(layout.samples) + " échantillons par pixel : non prise en charge";
}

// The grey levels of the decoded raster, as a viewer shows them.
GreyImage ToGrey(TIFF* tiff, const Layout& layout, int planes, const Raster& raster) {
    GreyImage image;
    image.width = static_cast<int>(layout.width);
    image.height = static_cast<int>(layout.height);
    // The largest value a sample can hold: 1 for 1 bit, 255 for 8, 65535 for 16.
    const std::uint32_t top = (1u << layout.bits) - 1;
    // Fewer than 8 bits are shown on the 8-bit scale, as libpng does for PNG.
    image.white = layout.bits < 8 ? 255 : top;
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue);
    }
    image.levels.resize(static_cast<std::size_t>(layout.width) * layout.height);
    std::uint16_t* out = image.levels.data();
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        for (std::uint32_t x = 0; x < layout.width; ++x, ++out) {
            const std::uint32_t v = SampleAt(raster, layout, planes, x, y, 0);
            switch (layout.photometric) {
                // 65535 is 255 * 257, so dividing by 257 maps the 16-bit range onto 0 to 255, and
                // adding 128 first rounds to the nearest: 128 gives 0, 129 gives 1 and 65535 gives
                // 255.
                case PHOTOMETRIC_PALETTE:
                    // The colour map is 16-bit; its grey is shown on the 8-bit scale.
                    *out =
                        static_cast<std::uint16_t>((Luma(red[v], green[v], blue[v]) + 128) / 257);
                    break;
                // The samples stay on their own 8-bit or 16-bit scale, which is the one
                // image.white gives for these depths.
                case PHOTOMETRIC_RGB:
                    *out = Luma(v, SampleAt(raster, layout, planes, x, y, 1),
                                SampleAt(raster, layout, planes, x, y, 2));
                    break;
                default: {
                    // Where 0 means white the scale is turned over, so that a higher level is
                    // lighter in every page. A 2-bit value of 1 becomes 3 - 1 = 2, then 2 * 255 /
                    // 3 = 170. From 8 bits on, white equals top and the level is unchanged; the
                    // largest product, 65535 * 65535 = 4294836225, still fits in 32 unsigned bits.
                    const std::uint32_t grey =
                        layout.photometric == PHOTOMETRIC_MINISWHITE ? top - v : v;
                    *out = static_cast<std::uint16_t>(grey * image.white / top);
                }
            }
        }
    }
    return image;
}

// Whether two pages have the same pixels: size, samples, bits and photometric interpretation.
bool SameKind(const Layout& a, const Layout& b) {
    // Planar layout and compression are left out on purpose of the test's meaning: they change how
    // a page is stored, not its pixels, and DecodePage handles them for each page.
    return a.width == b.width && a.height == b.height && a.bits == b.bits &&
           a.samples == b.samples && a.photometric == b.photometric;
}

std::string KindText(const Layout& layout) {
    return std::to_string(layout.width) + " × " + std::to_string(layout.height) + " pixels de " +
           std::to_string(layout.samples) + " × " + std::to_string(layout.bits) +
           " bits (interprétation " + std::to_string(layout.photometric) + ")";
}

// Decodes the current page into its grey levels, or answers why it cannot.
std::string DecodePage(TIFF* tiff, TiffSource& source, const Layout& layout, GreyImage& page) {
    // Separate storage gives one plane per sample; interleaved storage gives a single plane whose
    // rows hold all the samples, hence the factor in rowBytes. Ten pixels of one 1-bit sample take
    // (10 + 7) / 8 = 2 bytes.
    const int planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
    Raster raster;
    raster.rowBytes =
        (static_cast<std::size_t>(layout.width) * layout.bits * (planes == 1 ? layout.samples : 1) +
         7) /
        8;
    raster.planeBytes = raster.rowBytes * layout.height;
    raster.bytes.resize(raster.planeBytes * static_cast<std::size_t>(planes));
    // TIFFReadScanline writes as many bytes as libtiff computes for a row, whatever room there is:
    // a longer row than ours would overrun the raster. Tiled pages have their own checks in
    // ReadTiles.
    if (TIFFIsTiled(tiff) == 0 &&
        static_cast<std::size_t>(TIFFScanlineSize64(tiff)) > raster.rowBytes) {
        return "image TIFF endommagée (" + source.problem + ")";
    }
    const bool read = TIFFIsTiled(tiff) != 0 ? ReadTiles(tiff, layout, planes, raster)
                                             : ReadStrips(tiff, layout, planes, raster);
    // libtiff may report a problem and still return success, so both are tested. The problem may
    // also date from the opening or the tags, since it is never cleared.
    if (!read || !source.problem.empty()) {
        if (source.problem.empty()) {
            source.problem = "données illisibles";
        }
        return "image TIFF endommagée (" + source.problem + ")";
    }
    page = ToGrey(tiff, layout, planes, raster);
    return "";
}

// Every page, one after the other, to the sink: a single image, or the layers of a volume,
// which must all be of the first page's kind. Answers why it stopped, or "".
std::string Decode(TIFF* tiff, TiffSource& source, const ImageSizeCheck& sizeCheck,
                   const PageSink& sink, const PageWanted& wanted) {
    // Captures by reference, so the message uses the problem as it stands at the call, including
    // one filled in just before.
    const auto damaged = [&source] { return "image TIFF endommagée (" + source.problem + ")"; };
    // Counting follows the chain of directories through the file, which can itself report a
    // problem.
    const tdir_t pages = TIFFNumberOfDirectories(tiff);
    if (!source.problem.empty() || pages == 0) {
        if (source.problem.empty()) {
            source.problem = "aucune page";
        }
        return damaged();
    }
    Layout first;
    for (tdir_t page = 0; page < pages; ++page) {
        // Opening the file has already loaded the first directory; reading another before page 0
        // is handled would skip it.
        if (page > 0 && TIFFReadDirectory(tiff) != 1) {
            if (source.problem.empty()) {
                source.problem = "page " + std::to_string(page + 1) + " illisible";
            }
            return damaged();
        }
        Layout layout;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
        if (page == 0) {
            // Asked once, before any pixel is decoded or raster allocated; SameKind then holds
            // later pages to the same size. The cap of 2^30 keeps a claimed size such as
            // 4294967295 from becoming a negative int.
            if (std::string refusal =
                    sizeCheck(static_cast<int>(std::min<std::uint32_t>(layout.width, 1u << 30)),
                              static_cast<int>(std::min<std::uint32_t>(layout.height, 1u << 30)),
                              static_cast<int>(std::min<tdir_t>(pages, 1u << 30)));
                !refusal.empty()) {
                return refusal;
            }
        }
        if (std::string refusal = CheckLayout(tiff, layout); !refusal.empty()) {
            return pages > 1 ? "page " + std::to_string(page + 1) + " : " + refusal : refusal;
        }
        if (page == 0) {
            first = layout;
        } else if (!SameKind(layout, first)) {
            return "les pages du volume TIFF diffèrent : la page " + std::to_string(page + 1) +
                   " a " + KindText(layout) + ", la première " + KindText(first);
        }
        // Placed after the tag checks, so that a page nobody wants must still be of the right
        // kind, while its pixels are not decoded. An empty function means that every page is
        // wanted.
        if (wanted && !wanted(static_cast<int>(page))) {
            continue;
        }
        GreyImage image;
        if (std::string refusal = DecodePage(tiff, source, layout, image); !refusal.empty()) {
            return refusal;
        }
        // The image lives only until the end of this turn of the loop: a sink that needs the
        // levels later must copy them.
        sink(image);
    }
    return "";
}

}  // namespace

std::string ReadTiffPages(const ImageBytes& bytes, const ImageSizeCheck& sizeCheck,
                          const PageSink& sink, const PageWanted& wanted) {
    // Declared before the handle, and so destroyed after it: TIFFClose can still reach the stream.
    TiffSource source;
    source.bytes = &bytes;
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return "mémoire insuffisante pour lire l'image TIFF";
    }
    // The handlers go into the options before the file is opened, so that a fault in the header is
    // recorded too.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError<TiffSource>, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
    // "m": no memory mapping, the bytes are read through the client functions.
    const TiffHandle tiff(
        TIFFClientOpenExt("image", "rm", &source, ReadSource, WriteNothing, SeekStream<TiffSource>,
                          CloseNothing, StreamSize<TiffSource>, nullptr, nullptr, options.get()));
    if (!tiff) {
        return "image TIFF endommagée (" +
               (source.problem.empty() ? std::string("en-tête illisible") : source.problem) + ")";
    }
    return Decode(tiff.get(), source, sizeCheck, sink, wanted);
}

GreyImageRead ReadTiff(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    GreyImage volume;
    int pages = 0;
    std::string error = ReadTiffPages(
        ImageBytes::InMemory(bytes), sizeCheck, [&volume, &pages](const GreyImage& page) {
            // The first page is copied whole for its size and white level; later ones add only
            // their levels, so page k starts at k * width * height. Decode has already made sure
            // that the pages are alike.
            if (pages++ == 0) {
                volume = page;
            } else {
                volume.levels.insert(volume.levels.end(), page.levels.begin(), page.levels.end());
            }
        });
    volume.pages = pages;
    // Pages gathered before an error are dropped: the caller gets a whole volume or none.
    if (!error.empty()) {
        return {std::nullopt, std::move(error)};
    }
    return {std::move(volume), ""};
}

bool WriteGreyTiff(ImageOutput& output, int width, int height, int pages,
                   const PageFill& fillPage) {
    TiffSink sink;
    sink.output = &output;
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError<TiffSink>, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnError<TiffSink>, &sink);
    // Set inside the block but read after it: leaving the block closes the handle, which may still
    // write and report a problem, and only then is sink.problem final.
    bool written = false;
    {
        // The "l" makes the file little-endian whatever the host.
        const TiffHandle tiff(
            TIFFClientOpenExt("volume", "wl", &sink, ReadSink, WriteSink, SeekStream<TiffSink>,
                              CloseNothing, StreamSize<TiffSink>, nullptr, nullptr, options.get()));
        const std::size_t pageBytes =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // One page at a time, which the codec may also use as its scratch space.
        std::vector<std::uint8_t> page(pageBytes);
        written = tiff != nullptr;
        for (int k = 0; written && k < pages; ++k) {
            // fillPage has to set every byte of the page, since the buffer may hold what the codec
            // left of the previous one.
            fillPage(k, page.data());
            written = WritePage(tiff.get(), width, height, pages > 1, page);
        }
    }
    return written && sink.problem.empty();
}

// The variant in memory returns the finished file as a string, and signals failure by an exception
// instead of false.
std::string WriteGreyTiff(int width, int height, int pages, const PageFill& fillPage) {
    ImageOutput output = ImageOutput::InMemory();
    // Writing to memory fails only for want of it.
    if (!WriteGreyTiff(output, width, height, pages, fillPage)) {
        throw std::bad_alloc();
    }
    return output.TakeMemory();
}
