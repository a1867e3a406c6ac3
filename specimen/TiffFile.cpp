#include "specimen/TiffFile.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The file's bytes as libtiff's client stream, and the first problem libtiff reported.
struct TiffSource {
    std::string_view bytes;
    std::uint64_t offset = 0;
    std::string problem;
};

tmsize_t ReadSource(thandle_t handle, void* out, tmsize_t count) {
    auto* source = static_cast<TiffSource*>(handle);
    const std::uint64_t left =
        source->bytes.size() - std::min<std::uint64_t>(source->offset, source->bytes.size());
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(count)));
    std::memcpy(out, source->bytes.data() + source->offset, n);
    source->offset += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    const std::uint64_t base = whence == SEEK_CUR   ? source->offset
                               : whence == SEEK_END ? source->bytes.size()
                                                    : 0;
    source->offset = base + offset;
    return source->offset;
}

int CloseNothing(thandle_t) {
    return 0;
}

toff_t SourceSize(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->bytes.size();
}

std::string Format(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* source = static_cast<TiffSource*>(user);
    if (source->problem.empty()) {
        source->problem = (module != nullptr ? std::string(module) + ": " : std::string()) +
                          Format(format, arguments);
    }
    return 1;
}

int OnWarning(TIFF* tiff, void* user, const char* module, const char* format, va_list arguments) {
    // Instruments and ImageJ write private tags that libtiff does not know: no sign of damage.
    if (std::strncmp(format, "Unknown field with tag", 22) == 0) {
        return 1;
    }
    return OnError(tiff, user, module, format, arguments);
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// What the decoding of the pixels needs from the tags.
struct Layout {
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
    std::size_t rowBytes = 0;
    std::size_t planeBytes = 0;
};

bool ReadStrips(TIFF* tiff, const Layout& layout, int planes, Raster& raster) {
    for (int plane = 0; plane < planes; ++plane) {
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

bool ReadTiles(TIFF* tiff, const Layout& layout, int planes, Raster& raster) {
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const auto tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tiff));
    const auto tileBytes = static_cast<std::size_t>(TIFFTileSize(tiff));
    if (tileWidth == 0 || tileHeight == 0 || tileRowBytes == 0 ||
        tileBytes < tileRowBytes * tileHeight) {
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
                const std::size_t length = std::min(tileRowBytes, raster.rowBytes - start);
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
    const std::size_t index =
        planes == 1 ? static_cast<std::size_t>(x) * layout.samples + sample : x;
    if (layout.bits == 16) {
        std::uint16_t value = 0;
        std::memcpy(&value, row + 2 * index, 2);
        return value;
    }
    if (layout.bits == 8) {
        return row[index];
    }
    const std::size_t bit = index * layout.bits;
    const unsigned shift = 8 - layout.bits - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << layout.bits) - 1);
}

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
        layout.photometric = PHOTOMETRIC_RGB;
    }
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_PALETTE:
            if (layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8 ||
                (layout.bits == 16 && layout.photometric != PHOTOMETRIC_PALETTE)) {
                return "";
            }
            break;
        case PHOTOMETRIC_RGB:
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
                case PHOTOMETRIC_PALETTE:
                    // The colour map is 16-bit; its grey is shown on the 8-bit scale.
                    *out =
                        static_cast<std::uint16_t>((Luma(red[v], green[v], blue[v]) + 128) / 257);
                    break;
                case PHOTOMETRIC_RGB:
                    *out = Luma(v, SampleAt(raster, layout, planes, x, y, 1),
                                SampleAt(raster, layout, planes, x, y, 2));
                    break;
                default: {
                    const std::uint32_t grey =
                        layout.photometric == PHOTOMETRIC_MINISWHITE ? top - v : v;
                    *out = static_cast<std::uint16_t>(grey * image.white / top);
                }
            }
        }
    }
    return image;
}

GreyImageRead Decode(TIFF* tiff, TiffSource& source, const ImageSizeCheck& sizeCheck) {
    const auto damaged = [&source] {
        return GreyImageRead{std::nullopt, "image TIFF endommagée (" + source.problem + ")"};
    };
    const tdir_t pages = TIFFNumberOfDirectories(tiff);
    if (!source.problem.empty()) {
        return damaged();
    }
    if (pages > 1) {
        return {std::nullopt, "TIFF de " + std::to_string(pages) +
                                  " pages : c'est un volume, pas une image en deux dimensions"};
    }
    Layout layout;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    if (std::string refusal =
            sizeCheck(static_cast<int>(std::min<std::uint32_t>(layout.width, 1u << 30)),
                      static_cast<int>(std::min<std::uint32_t>(layout.height, 1u << 30)));
        !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    if (std::string refusal = CheckLayout(tiff, layout); !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    const int planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
    Raster raster;
    raster.rowBytes =
        (static_cast<std::size_t>(layout.width) * layout.bits * (planes == 1 ? layout.samples : 1) +
         7) /
        8;
    raster.planeBytes = raster.rowBytes * layout.height;
    raster.bytes.resize(raster.planeBytes * static_cast<std::size_t>(planes));
    if (TIFFIsTiled(tiff) == 0 &&
        static_cast<std::size_t>(TIFFScanlineSize64(tiff)) > raster.rowBytes) {
        return damaged();
    }
    const bool read = TIFFIsTiled(tiff) != 0 ? ReadTiles(tiff, layout, planes, raster)
                                             : ReadStrips(tiff, layout, planes, raster);
    if (!read || !source.problem.empty()) {
        if (source.problem.empty()) {
            source.problem = "données illisibles";
        }
        return damaged();
    }
    return {ToGrey(tiff, layout, planes, raster), ""};
}

}  // namespace

GreyImageRead ReadTiff(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    TiffSource source;
    source.bytes = bytes;
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) {
        return {std::nullopt, "mémoire insuffisante pour lire l'image TIFF"};
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
    // "m": no memory mapping, the bytes are read through the client functions.
    const TiffHandle tiff(TIFFClientOpenExt("image", "rm", &source, ReadSource, WriteNothing,
                                            SeekSource, CloseNothing, SourceSize, nullptr, nullptr,
                                            options.get()));
    if (!tiff) {
        return {std::nullopt,
                "image TIFF endommagée (" +
                    (source.problem.empty() ? std::string("en-tête illisible") : source.problem) +
                    ")"};
    }
    return Decode(tiff.get(), source, sizeCheck);
}
