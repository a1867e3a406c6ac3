#pragma once

// Tiny images in every format the specimen reader takes, written by the test with the same
// libraries, so that no stored file is needed.

#include <cstdint>
#include <string>
#include <vector>

namespace specimen_test {

// A colour on the 16-bit scale, with its opacity.
struct Colour {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t alpha = 65535;
};

inline Colour Grey(std::uint16_t level) {
    return {level, level, level, 65535};
}

// Pixels row-major, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
    const Colour& At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

enum class PngKind { Grey, GreyAlpha, Palette, Rgb, RgbAlpha };
// bits: 1, 8 or 16 (palette: 8); a sample keeps the top bits of the 16-bit colour.
std::string Png(const Picture& picture, PngKind kind, int bits, bool interlaced = false);

enum class TiffKind { MinIsBlack, MinIsWhite, Palette, Rgb, RgbAlpha };
struct TiffLayout {
    TiffKind kind = TiffKind::MinIsBlack;
    int bits = 8;
    int compression = 1;  // libtiff's COMPRESSION_ codes
    bool tiled = false;
    bool separatePlanes = false;
    int pages = 1;
    bool ycbcr = false;  // RGB stored as YCbCr, which JPEG compression takes
    int inks = 0;        // a NumberOfInks tag, when not 0
};
// layout.pages pages of the picture; or one page for each picture of a stack (layout.pages
// aside).
std::string Tiff(const Picture& picture, const TiffLayout& layout);
std::string Tiff(const std::vector<Picture>& stack, const TiffLayout& layout);

// Netpbm: kind 'P1' to 'P6'; the grey of each pixel is its red sample scaled to maxval.
std::string Pnm(const Picture& picture, const std::string& kind, int maxval = 255);

// An uncompressed bottom-up BMP: 24-bit, 8-bit with a palette of the picture's colours (as
// many entries as colours), or 16- or 32-bit bit fields of the red, green and blue masks given.
// The info header takes headerSize bytes: 40 (the masks then follow it), 108 or 124.
struct BmpLayout {
    int bits = 24;
    int headerSize = 40;
    std::uint32_t masks[3] = {0, 0, 0};
};
std::string Bmp(const Picture& picture, const BmpLayout& layout);
inline std::string Bmp(const Picture& picture, int bits) {
    return Bmp(picture, BmpLayout{bits});
}

}  // namespace specimen_test
