#include "specimen/BmpFile.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "render/Dib.h"

namespace {

constexpr std::size_t InfoAt = CDib::FileHeaderSize;
constexpr std::uint32_t CompressionNone = 0;
constexpr std::uint32_t CompressionBitFields = 3;
// Where the red, green and blue masks of a bit-field image lie in the file: just after the
// classic header, which is also where the longer headers hold them.
constexpr std::size_t MasksAt = InfoAt + CDib::InfoHeaderSize;

// The 32-bit little-endian word at `at`, 0 past the end.
std::uint32_t Word(std::string_view bytes, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        word |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return word;
}

std::string LittleEndian(std::uint32_t word) {
    return {static_cast<char>(word), static_cast<char>(word >> 8), static_cast<char>(word >> 16),
            static_cast<char>(word >> 24)};
}

// Info headers that begin with the classic 40 bytes and hold the colour masks next: versions 2
// and 3 (52 and 56 bytes) and versions 4 and 5 (108 and 124, what most editors write).
bool IsLongerHeader(std::uint32_t size) {
    return size == 52 || size == 56 || size == 108 || size == 124;
}

// The stream as CDib reads it: a longer info header cut to its first 40 bytes, which say
// so, and the pixel offset moved to match; "" when the header or the offset does not fit the
// stream.
std::string WithClassicHeader(std::string_view bytes, std::uint32_t headerSize) {
    const std::uint32_t pixelOffset = Word(bytes, 10);
    if (bytes.size() < InfoAt + headerSize || pixelOffset < InfoAt + headerSize) {
        return "";
    }
    const std::uint32_t cut = headerSize - CDib::InfoHeaderSize;
    return std::string(bytes.substr(0, 10)) + LittleEndian(pixelOffset - cut) +
           LittleEndian(CDib::InfoHeaderSize) +
           std::string(bytes.substr(InfoAt + 4, CDib::InfoHeaderSize - 4)) +
           std::string(bytes.substr(InfoAt + headerSize));
}

// One colour channel of a pixel value: its bits must be contiguous and lie within the pixel.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t top = 0;  // the channel's brightest value

    bool Fits(unsigned bitCount) const {
        return (top & (top + 1)) == 0 && (bitCount == 32 || mask >> bitCount == 0);
    }
    // On the scale of 0 to 255, rounded.
    std::uint32_t Level(std::uint32_t pixel) const {
        return top == 0 ? 0 : (((pixel & mask) >> shift) * 255 + top / 2) / top;
    }
};

Channel ChannelOf(std::uint32_t mask) {
    const int shift = mask == 0 ? 0 : std::countr_zero(mask);
    return {mask, shift, mask >> shift};
}

// The colours of pixels that are not palette indices: the file's masks for bit fields, else
// those of the bit count (5 bits a colour at 16 bits, 8 at 24 and 32).
struct ColourMasks {
    Channel red;
    Channel green;
    Channel blue;
};

ColourMasks MasksOf(std::string_view bytes, const CDib& dib) {
    if (dib.Compression() == CompressionBitFields) {
        return {ChannelOf(Word(bytes, MasksAt)), ChannelOf(Word(bytes, MasksAt + 4)),
                ChannelOf(Word(bytes, MasksAt + 8))};
    }
    if (dib.BitCount() == 16) {
        return {ChannelOf(0x7c00), ChannelOf(0x3e0), ChannelOf(0x1f)};
    }
    return {ChannelOf(0xff0000), ChannelOf(0xff00), ChannelOf(0xff)};
}

// The value of pixel x of a row: a palette index, or the bits of a colour.
std::uint32_t PixelValue(const std::uint8_t* row, int x, unsigned bitCount) {
    const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
    if (bitCount < 8) {
        return (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
    }
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bitCount / 8; ++i) {
        value |= std::uint32_t{row[bit / 8 + i]} << (8 * i);
    }
    return value;
}

// Why the pixels of the image CDib read cannot be told apart, or "".
std::string PixelRefusal(std::string_view bytes, const CDib& dib) {
    const unsigned bitCount = dib.BitCount();
    const std::uint32_t compression = dib.Compression();
    if (compression != CompressionNone &&
        (compression != CompressionBitFields || (bitCount != 16 && bitCount != 32))) {
        return "image BMP compressée : seules les images BMP non compressées sont lues";
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return "image BMP endommagée (" + std::to_string(bitCount) + " bits par pixel)";
    }
    if (compression == CompressionBitFields) {
        const ColourMasks masks = MasksOf(bytes, dib);
        if (Word(bytes, 10) < MasksAt + 12 || !masks.red.Fits(bitCount) ||
            !masks.green.Fits(bitCount) || !masks.blue.Fits(bitCount)) {
            return "image BMP endommagée (masques de couleur absents ou invalides)";
        }
    }
    return "";
}

// The greys of the image CDib read; "" or the damage found in its pixels.
std::string TakeLevels(std::string_view bytes, const CDib& dib, GreyImage& image) {
    const unsigned bitCount = dib.BitCount();
    const ColourMasks masks = MasksOf(bytes, dib);
    image.levels.resize(static_cast<std::size_t>(image.width) *
                        static_cast<std::size_t>(image.height));
    std::uint16_t* out = image.levels.data();
    for (int y = 0; y < image.height; ++y) {
        // Rows are stored bottom first unless the height is negative.
        const int memoryRow = dib.Height() > 0 ? image.height - 1 - y : y;
        const std::uint8_t* row = dib.Bits() + static_cast<std::size_t>(memoryRow) * dib.RowBytes();
        for (int x = 0; x < image.width; ++x, ++out) {
            const std::uint32_t value = PixelValue(row, x, bitCount);
            if (bitCount > 8) {
                *out =
                    Luma(masks.red.Level(value), masks.green.Level(value), masks.blue.Level(value));
                continue;
            }
            if (value >= static_cast<std::uint32_t>(dib.ColorEntries())) {
                return "image BMP endommagée (" +
                       PaletteIndexDamage(value, static_cast<std::uint32_t>(dib.ColorEntries())) +
                       ")";
            }
            const CDib::ColorEntry entry = dib.ColorTableEntry(static_cast<int>(value));
            *out = Luma(entry.red, entry.green, entry.blue);
        }
    }
    return "";
}

}  // namespace

GreyImageRead ReadBmpImage(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    const std::uint32_t headerSize = Word(bytes, InfoAt);
    const std::string stream =
        IsLongerHeader(headerSize) ? WithClassicHeader(bytes, headerSize) : std::string(bytes);
    std::istringstream in{stream};
    CDib dib;
    // The reader's own message ("Read error") would be a second line beside ours.
    auto previous = SetDibMessageHandler([](std::string_view) {});
    const bool read = dib.ReadBmp(in);
    SetDibMessageHandler(std::move(previous));
    if (!read) {
        return {std::nullopt, "image BMP endommagée ou tronquée"};
    }
    GreyImage image;
    image.width = dib.Width();
    image.height = std::abs(dib.Height());
    if (std::string refusal = sizeCheck(image.width, image.height, 1); !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    if (std::string refusal = PixelRefusal(bytes, dib); !refusal.empty()) {
        return {std::nullopt, refusal};
    }
    if (std::string damage = TakeLevels(bytes, dib, image); !damage.empty()) {
        return {std::nullopt, damage};
    }
    return {std::move(image), ""};
}
