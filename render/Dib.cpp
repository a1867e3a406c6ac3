/*
 * Keeps BMP images as raw header bytes, a pixel buffer and two derived values, imageSize and
 * colorEntries, and decodes header fields from the bytes on demand. Reading runs from ReadBmp
 * through ReadBmpBody: the header block is loaded, ApplyHeader derives imageSize,
 * CountColorEntries derives colorEntries, and the pixels are read only once both agree with the
 * data. An image built from dimensions gets its header first and its pixels later from
 * AllocateSection. WriteBmp and PixelColor depend on those derived values matching the header
 * block.
 */
#include "render/Dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <utility>

#include "render/DrawTarget.h"

namespace {

constexpr std::uint16_t BmpFileType = 0x4D42;  // "BM"
constexpr std::uint32_t CompressionNone = 0;
constexpr std::uint32_t CompressionBitFields = 3;

// The static is created on the first call, so a handler can be installed even while other files'
// static objects are being initialised.
std::function<void(std::string_view)>& MessageHandler() {
    static std::function<void(std::string_view)> handler;
    return handler;
}

void ReportMessage(std::string_view text) {
    if (MessageHandler()) {
        MessageHandler()(text);
    } else {
        std::cerr << text << '\n';
    }
}

// Assembling the bytes one by one gives the little-endian value on any host and at any alignment.
// Each byte is widened to unsigned first, since shifting an int by 24 could reach its sign bit.
std::uint32_t LoadWord(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t LoadShort(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void StoreWord(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void StoreShort(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

// Reads exactly count bytes into buffer, growing it chunk by chunk so that a size announced
// by a malformed stream costs no more memory than the stream really holds.
bool ReadExactly(std::istream& in, std::uint64_t count, std::vector<std::uint8_t>& buffer) {
    constexpr std::uint64_t Chunk = std::uint64_t{1} << 20;
    buffer.clear();
    while (buffer.size() < count) {
        const std::size_t done = buffer.size();
        const auto piece = static_cast<std::size_t>(std::min(Chunk, count - done));
        buffer.resize(done + piece);
        in.read(reinterpret_cast<char*>(buffer.data() + done), static_cast<std::streamsize>(piece));
        // A short read ends here with buffer partly filled; ReadBmp discards it. A count of 0
        // never enters the loop and succeeds with an empty buffer.
        if (static_cast<std::uint64_t>(in.gcount()) != piece) {
            return false;
        }
    }
    return true;
}

// Bytes of one row of width pixels at bitCount bits, rounded up to whole 32-bit words.
std::uint64_t PaddedRowBytes(std::uint64_t width, std::uint64_t bitCount) {
    const std::uint64_t bitsPerRow = bitCount * width;
    // Five pixels at 24 bits are 120 bits: three whole words and a remainder, so four words, 16
    // bytes.
    return (bitsPerRow / 32 + (bitsPerRow % 32 != 0 ? 1 : 0)) * 4;
}

}  // namespace

std::function<void(std::string_view)> SetDibMessageHandler(
    std::function<void(std::string_view)> handler) {
    // The caller gets the old handler back and can reinstall it later; passing an empty one
    // restores output to standard error.
    return std::exchange(MessageHandler(), std::move(handler));
}

CDib::CDib(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
    // Must precede the assign below, which needs the entry count. With no header yet, the bit
    // count alone decides: 8 bits give 256 entries and a block of 40 + 1024 = 1064 bytes.
    CountColorEntries(static_cast<std::uint32_t>(bitCount));
    headerBlock.assign(InfoHeaderSize + 4 * static_cast<std::size_t>(colorEntries), 0);
    std::uint8_t* info = headerBlock.data();
    StoreWord(info, InfoHeaderSize);
    StoreWord(info + 4, static_cast<std::uint32_t>(width));
    StoreWord(info + 8, static_cast<std::uint32_t>(height));
    StoreShort(info + 12, 1);
    StoreShort(info + 14, static_cast<std::uint16_t>(bitCount));
    StoreWord(info + 16, CompressionNone);
    StoreWord(info + 32, static_cast<std::uint32_t>(colorEntries));
    StoreWord(info + 36, static_cast<std::uint32_t>(colorEntries));
    // The size field at offset 20 is still zero, so imageSize is computed from the dimensions. If
    // the size is refused, imageSize stays 0 and AllocateSection answers null.
    ApplyHeader();
}

// Offsets past the end read as 0, so an empty image reports zero width, height and bit count.
std::uint32_t CDib::HeaderWord(std::size_t offset) const {
    return headerBlock.size() >= offset + 4 ? LoadWord(headerBlock.data() + offset) : 0;
}

std::uint16_t CDib::HeaderShort(std::size_t offset) const {
    return headerBlock.size() >= offset + 2 ? LoadShort(headerBlock.data() + offset) : 0;
}

void CDib::CountColorEntries(std::uint32_t bitCount) {
    // A non-zero colours-used field wins over the bit count, even at 24 bits.
    if (HasHeader() && ColorsUsed() != 0) {
        colorEntries = static_cast<std::int32_t>(
            std::min<std::uint32_t>(ColorsUsed(), std::numeric_limits<std::int32_t>::max()));
        return;
    }
    switch (bitCount) {
        case 1:
            colorEntries = 2;
            break;
        case 4:
            colorEntries = 16;
            break;
        case 8:
            colorEntries = 256;
            break;
        case 16:
        case 24:
        case 32:
            colorEntries = 0;
            break;
        default:
            break;
    }
}

bool CDib::ApplyHeader() {
    if (HeaderWord(0) != InfoHeaderSize) {
        return false;
    }
    std::uint64_t size = HeaderWord(20);
    if (size == 0) {
        // Widened before abs, because the smallest 32-bit height has no positive 32-bit
        // counterpart.
        const std::uint64_t height =
            static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(Height())));
        size = height * PaddedRowBytes(HeaderWord(4), BitCount());
    }
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    imageSize = static_cast<std::uint32_t>(size);
    return true;
}

std::uint32_t CDib::RowBytes() const {
    return static_cast<std::uint32_t>(
        PaddedRowBytes(static_cast<std::uint32_t>(std::max(Width(), 0)), BitCount()));
}

std::uint8_t* CDib::AllocateSection() {
    // A second call answers null rather than the existing pointer, which Bits() gives. The pointer
    // stays valid until ReleaseAll or ReadBmp changes the buffer.
    if (!HasHeader() || !pixels.empty() || imageSize == 0) {
        return nullptr;
    }
    pixels.assign(imageSize, 0);
    return pixels.data();
}

bool CDib::Draw(DrawTarget& target, int x, int y, int width, int height) const {
    if (!HasHeader()) {
        return false;
    }
    target.StretchImage(*this, x, y, width, height);
    return true;
}

bool CDib::BuildPalette() {
    if (colorEntries == 0) {
        return false;
    }
    palette.resize(static_cast<std::size_t>(colorEntries));
    for (int i = 0; i < colorEntries; ++i) {
        const ColorEntry entry = ColorTableEntry(i);
        // The table stores blue first, the palette red first, so the fields are copied by name.
        palette[static_cast<std::size_t>(i)] = {entry.red, entry.green, entry.blue, 0};
    }
    return true;
}

CDib::ColorEntry CDib::ColorTableEntry(int index) const {
    const std::size_t offset = InfoHeaderSize + 4 * static_cast<std::size_t>(index);
    if (index < 0 || offset + 4 > headerBlock.size()) {
        return {};
    }
    const std::uint8_t* p = headerBlock.data() + offset;
    return {p[0], p[1], p[2], p[3]};
}

void CDib::ReleaseAll() {
    headerBlock.clear();
    pixels.clear();
    palette.clear();
    imageSize = 0;
    // CountColorEntries leaves this unchanged for an unlisted bit count, so without the reset a
    // previous image's count would survive into the next read.
    colorEntries = 0;
}

bool CDib::ReadBmp(std::istream& in) {
    ReleaseAll();
    if (!ReadBmpBody(in)) {
        // A half-read image would announce more pixels than it holds: leave it empty instead.
        ReleaseAll();
        ReportMessage("Read error");
        return false;
    }
    return true;
}

bool CDib::ReadBmpBody(std::istream& in) {
    std::vector<std::uint8_t> fileHeader;
    if (!ReadExactly(in, FileHeaderSize, fileHeader) ||
        LoadShort(fileHeader.data()) != BmpFileType) {
        return false;
    }
    const std::uint32_t pixelOffset = LoadWord(fileHeader.data() + 10);
    // Keeps the subtraction below from wrapping and guarantees a full info header in the block.
    if (pixelOffset < FileHeaderSize + InfoHeaderSize) {
        return false;
    }
    // Takes everything up to the pixels, colour table included, which leaves the stream at the
    // first pixel byte. An offset of 1078 gives a block of 1064 bytes.
    if (!ReadExactly(in, pixelOffset - FileHeaderSize, headerBlock) || !ApplyHeader()) {
        return false;
    }
    CountColorEntries(BitCount());
    // The announced table must lie inside the bytes read; this also bounds the palette that
    // BuildPalette allocates.
    if (InfoHeaderSize + 4 * static_cast<std::uint64_t>(colorEntries) > headerBlock.size()) {
        return false;
    }
    BuildPalette();
    return PixelsFitHeader() && ReadExactly(in, imageSize, pixels);
}

bool CDib::PixelsFitHeader() const {
    if (Width() <= 0 || Height() == 0 || Height() == std::numeric_limits<std::int32_t>::min()) {
        return false;
    }
    const std::uint32_t compression = Compression();
    if (compression != CompressionNone && compression != CompressionBitFields) {
        return true;  // compressed data: its size is whatever the header says
    }
    // The row size in 64 bits: RowBytes() is cut to 32, where a 24-bit row of 0x55555556
    // pixels (2^32 + 4 bytes) would pass for 4 bytes. Divided, so that nothing overflows.
    const std::uint64_t rowBytes = PaddedRowBytes(static_cast<std::uint32_t>(Width()), BitCount());
    // For 5 by 3 pixels at 24 bits a row takes 16 bytes: an imageSize of 48 gives 48 / 3 = 16 and
    // passes, 47 gives 15 and fails.
    return rowBytes <= imageSize / static_cast<std::uint32_t>(std::abs(Height()));
}

bool CDib::WriteBmp(std::ostream& out) const {
    // Bytes stored after the colour table are not written, so the pixel offset is recomputed from
    // this length, not taken from the file read.
    const std::size_t headerBytes = InfoHeaderSize + 4 * static_cast<std::size_t>(colorEntries);
    if (headerBlock.size() < headerBytes || pixels.size() < imageSize) {
        ReportMessage("write error");
        return false;
    }
    std::uint8_t fileHeader[FileHeaderSize] = {};
    StoreShort(fileHeader, BmpFileType);
    StoreWord(fileHeader + 10, static_cast<std::uint32_t>(FileHeaderSize + headerBytes));
    out.write(reinterpret_cast<const char*>(fileHeader), FileHeaderSize);
    out.write(reinterpret_cast<const char*>(headerBlock.data()),
              static_cast<std::streamsize>(headerBytes));
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(imageSize));
    // Flushing first lets failures of buffered output show in the stream state tested next.
    out.flush();
    if (!out) {
        ReportMessage("write error");
        return false;
    }
    return true;
}

std::uint32_t CDib::PixelColor(int x, int y) const {
    const std::int32_t height = Height();
    const int rowsInImage = std::abs(height);
    if (pixels.empty() || x < 0 || x >= Width() || y < 0 || y >= rowsInImage ||
        (Compression() != CompressionNone)) {
        return 0;
    }
    // Top-down images (negative height) store the top row first.
    const int memoryRow = height > 0 ? y : rowsInImage - 1 - y;
    const std::uint64_t rowStart = static_cast<std::uint64_t>(memoryRow) * RowBytes();
    const unsigned bitCount = BitCount();
    const std::uint64_t bitOffset = static_cast<std::uint64_t>(x) * bitCount;
    const std::uint64_t byteOffset = rowStart + bitOffset / 8;
    if (byteOffset + (bitCount + 7) / 8 > pixels.size()) {
        return 0;
    }
    const std::uint8_t* p = pixels.data() + byteOffset;
    switch (bitCount) {
        case 24:
        case 32:
            return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 |
                   p[0];
        case 16: {
            const std::uint32_t v = LoadShort(p);
            // Repeats the top three bits at the bottom so that the full range is reached: 31
            // becomes 248 | 7 = 255, and 16 becomes 132.
            const auto expand = [](std::uint32_t five) { return (five << 3) | (five >> 2); };
            return expand((v >> 10) & 31) << 16 | expand((v >> 5) & 31) << 8 | expand(v & 31);
        }
        case 1:
        case 4:
        case 8: {
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 4 starts at bit 16 and
            // shifts by 4, while x = 5 starts at bit 20 and shifts by 0.
            const unsigned shift = 8 - bitCount - static_cast<unsigned>(bitOffset % 8);
            const int index = (*p >> shift) & ((1 << bitCount) - 1);
            // A table may be shorter than the bit count allows: with 10 entries at 8 bits, index
            // 12 is black.
            if (index >= colorEntries) {
                return 0;
            }
            const ColorEntry entry = ColorTableEntry(index);
            return static_cast<std::uint32_t>(entry.red) << 16 |
                   static_cast<std::uint32_t>(entry.green) << 8 | entry.blue;
        }
        default:
            return 0;
    }
}
