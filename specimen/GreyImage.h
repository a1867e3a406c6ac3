#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A picture as a viewer shows it in shades of grey: one level per pixel, 0 black, white the
// brightest level of the file's own scale (255 for 8-bit and fewer bits, 65535 for 16-bit,
// a PGM's maxval). A stack of pages (a volume) has pages of one size and one scale.
struct GreyImage {
    int width = 0;
    int height = 0;
    int pages = 1;
    std::uint32_t white = 255;
    std::vector<std::uint16_t> levels;  // page by page, each row-major, top row first

    std::uint16_t Level(int x, int y, int page = 0) const {
        return levels[(static_cast<std::size_t>(page) * static_cast<std::size_t>(height) +
                       static_cast<std::size_t>(y)) *
                          static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// The grey of a colour, by luma (0.299 R + 0.587 G + 0.114 B), on the colour's own scale.
inline std::uint16_t Luma(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return static_cast<std::uint16_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// The damage of a pixel that names colour `index` of a palette of `colours` (index past the
// last): without a colour it cannot be told pore or solid.
std::string PaletteIndexDamage(std::uint32_t index, std::uint32_t colours);

// Answers why an image of pages of width x height pixels cannot be used, or "" when it can.
// Decoders call it once they know the size, before they decode a pixel.
using ImageSizeCheck = std::function<std::string(int width, int height, int pages)>;

// Takes a decoded page of an image, width x height levels on the image's scale (pages 1), the
// pages of a volume in order.
using PageSink = std::function<void(const GreyImage& page)>;

// Whether a volume's page (from 0) is to be decoded and go to the sink; empty: every page.
using PageWanted = std::function<bool(int page)>;

// The bytes of an image: held in memory, or the first size bytes of the file open on fd, read
// when needed and never past size, which is what the file held when it was opened.
struct ImageBytes {
    std::string_view memory;
    int fd = -1;
    std::uint64_t size = 0;

    static ImageBytes InMemory(std::string_view bytes) { return {bytes, -1, bytes.size()}; }
    static ImageBytes OfFile(int fd, std::uint64_t size) { return {{}, fd, size}; }

    // Up to count bytes from offset into out, fewer only at size; -1 when the file cannot be
    // read.
    std::int64_t Read(std::uint64_t offset, void* out, std::size_t count) const;
};

// Where the bytes of an image being written go: held in memory, or into the regular file open on
// fd for reading and writing, empty when it is given. Bytes may be written at any offset, past
// the end too (what lies between reads as zeros), and read back, as libtiff does while it
// writes; memory and file take the same calls to the same bytes.
class ImageOutput {
  public:
    static ImageOutput InMemory() { return ImageOutput(-1); }
    static ImageOutput OfFile(int fd) { return ImageOutput(fd); }

    // False when the file did not take them all.
    bool Write(std::uint64_t offset, const void* bytes, std::size_t count);
    // As ImageBytes::Read, over what was written.
    std::int64_t Read(std::uint64_t offset, void* out, std::size_t count) const;
    // One past the last byte written.
    std::uint64_t Size() const { return size; }
    // The bytes written in memory.
    std::string TakeMemory() { return std::move(memory); }

  private:
    explicit ImageOutput(int descriptor) : fd(descriptor) {}

    std::string memory;
    int fd;
    std::uint64_t size = 0;
};

// Whether the first bytes of a file are a TIFF's.
bool IsTiff(std::string_view head);

// A decoded image, or why there is none: one line of French.
struct GreyImageRead {
    std::optional<GreyImage> image;
    std::string error;
};

// Decodes a PNG, TIFF, PGM/PBM/PPM or BMP file, told apart by its first bytes; a TIFF of several
// pages is a volume, one page a layer. A damaged file (bad checksum, truncated data, anything the
// libraries warn about) is refused, as is a file that holds more than one image otherwise.
GreyImageRead ReadGreyImage(std::string_view bytes, const ImageSizeCheck& sizeCheck);
