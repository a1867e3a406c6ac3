#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <vector>

class DrawTarget;

// One device-independent bitmap: a header block (the 40-byte info header followed by the
// colour table) and bottom-up pixel rows padded to whole 32-bit words. The frame image is the
// 24-bit kind, pixels in the order blue, green, red.
class CDib {
  public:
    static constexpr std::uint32_t InfoHeaderSize = 40;
    static constexpr std::uint32_t FileHeaderSize = 14;

    // Colour-table entry as stored: blue, green, red, reserved.
    struct ColorEntry {
        std::uint8_t blue = 0;
        std::uint8_t green = 0;
        std::uint8_t red = 0;
        std::uint8_t reserved = 0;
    };
    // Logical palette entry built from the colour table.
    struct PaletteEntry {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
        std::uint8_t flags = 0;
    };

    // An empty image: no header, no pixels.
    CDib() = default;
    // Header of an uncompressed bottom-up image with a zeroed colour table; no pixels yet.
    CDib(std::int32_t width, std::int32_t height, std::int32_t bitCount);

    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Creates the pixel memory (imageSize bytes, zeroed) and answers its first byte; null when
    // there is no header or the pixels exist already.
    std::uint8_t* AllocateSection();
    // Stretches the whole image into the rectangle on target; false, drawing nothing, without
    // a header.
    bool Draw(DrawTarget& target, int x, int y, int width, int height) const;
    // Builds the palette from the colour table; false when there is no colour table.
    bool BuildPalette();

    // Replaces the image with a BMP stream. Any stream that is short, malformed or describes
    // more than it holds is refused with "Read error": never reads or writes outside a buffer.
    bool ReadBmp(std::istream& in);
    // Writes the image as a BMP stream; a failed write reports "write error".
    bool WriteBmp(std::ostream& out) const;

    // Sets colorEntries from the header's colours-used field, or else from the bit count
    // (1: 2, 4: 16, 8: 256, 16/24/32: 0); any other bit count leaves it unchanged.
    void CountColorEntries(std::uint32_t bitCount);
    // Checks the info-header size and computes imageSize; false when the size is not 40.
    bool ApplyHeader();
    // Releases every resource and clears every field.
    void ReleaseAll();

    bool HasHeader() const { return !headerBlock.empty(); }
    std::int32_t Width() const { return HeaderInt(4); }
    std::int32_t Height() const { return HeaderInt(8); }
    std::uint16_t BitCount() const { return HeaderShort(14); }
    std::uint32_t Compression() const { return HeaderWord(16); }
    std::uint32_t ColorsUsed() const { return HeaderWord(32); }
    // Bytes of one pixel row, padding included.
    std::uint32_t RowBytes() const;
    const std::uint8_t* Bits() const { return pixels.empty() ? nullptr : pixels.data(); }
    std::uint8_t* Bits() { return pixels.empty() ? nullptr : pixels.data(); }
    const std::vector<std::uint8_t>& HeaderBlock() const { return headerBlock; }
    ColorEntry ColorTableEntry(int index) const;
    std::int32_t ColorEntries() const { return colorEntries; }
    std::uint32_t ImageSize() const { return imageSize; }
    // Bytes of pixel memory the image holds: imageSize once it has pixels, else 0.
    std::size_t PixelBytes() const { return pixels.size(); }
    const std::vector<PaletteEntry>& Palette() const { return palette; }

    // Colour of pixel (x, y), y counted upwards from the bottom row of the picture, as
    // 0x00RRGGBB; black where the image cannot say (no pixels, compressed, outside).
    std::uint32_t PixelColor(int x, int y) const;

  private:
    std::int32_t HeaderInt(std::size_t offset) const {
        return static_cast<std::int32_t>(HeaderWord(offset));
    }
    std::uint32_t HeaderWord(std::size_t offset) const;
    std::uint16_t HeaderShort(std::size_t offset) const;
    bool ReadBmpBody(std::istream& in);
    bool PixelsFitHeader() const;

    std::vector<std::uint8_t> headerBlock;
    std::vector<std::uint8_t> pixels;
    std::uint32_t imageSize = 0;
    std::int32_t colorEntries = 0;
    std::vector<PaletteEntry> palette;
};

// Receives the BMP reader's and writer's messages ("Read error", "write error"). Without a
// handler they go to standard error. Answers the handler it replaces.
std::function<void(std::string_view)> SetDibMessageHandler(
    std::function<void(std::string_view)> handler);
