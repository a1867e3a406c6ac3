/*
 * Reads the six Netpbm kinds, P1 to P6, into grey levels. ReadPnm takes the kind from the second
 * byte, reads the header through a PnmScanner, has the size checked, and lets ReadRaster fill the
 * levels from the same scanner. The scanner's offset is the only position in the file, so the
 * calls must follow the file's order. Damage is thrown as Truncated or Malformed from any depth
 * and becomes an error line in ReadPnm.
 */
#include "specimen/PnmFile.h"

#include <cctype>

namespace {

// Thrown when the bytes end before the item being read.
struct Truncated {};
// Thrown when the bytes are there but do not make sense; what ends up in the error line between
// brackets.
struct Malformed {
    std::string what;
};

// Reads the header and the plain raster's numbers, skipping whitespace and # comments.
class PnmScanner {
  public:
    explicit PnmScanner(std::string_view data) : bytes(data) {}

    // The next decimal number of the header or of a plain raster, at most limit.
    std::uint32_t Number(std::uint32_t limit, const char* what) {
        SkipSpace();
        if (offset == bytes.size()) {
            throw Truncated{};
        }
        std::uint64_t value = 0;
        std::size_t digits = 0;
        for (; offset < bytes.size() && IsDigit(bytes[offset]); ++offset, ++digits) {
            // Holding the value at limit + 1 keeps a long run of digits from overflowing while
            // still marking it as too large. With limit 255, "99999" goes 9, 99, 256, 256, 256 and
            // is refused.
            value = std::min<std::uint64_t>(
                value * 10 + static_cast<std::uint64_t>(bytes[offset] - '0'),
                std::uint64_t{limit} + 1);
        }
        // No digit means another character stands where the number should start, a minus sign for
        // instance.
        if (digits == 0 || value > limit) {
            throw Malformed{what};
        }
        return static_cast<std::uint32_t>(value);
    }
    // A plain PBM's next pixel: one digit, whitespace between pixels optional.
    std::uint32_t Bit() {
        SkipSpace();
        if (offset == bytes.size()) {
            throw Truncated{};
        }
        // Takes one character only, so "0110" is four pixels, where Number would read a single
        // value.
        const char digit = bytes[offset++];
        if (digit != '0' && digit != '1') {
            throw Malformed{"pixel PBM autre que 0 ou 1"};
        }
        return static_cast<std::uint32_t>(digit - '0');
    }
    // The single whitespace byte that ends the header of a raw raster.
    void EndOfHeader() {
        if (offset == bytes.size()) {
            throw Truncated{};
        }
        // Consumes exactly one byte. Skipping more would eat raster bytes that happen to look like
        // whitespace or '#'.
        if (!IsSpace(bytes[offset++])) {
            throw Malformed{"en-tête non suivi d'un blanc"};
        }
    }
    // The next count raw bytes, as a view into the file's own bytes, with nothing skipped or
    // copied.
    std::string_view Take(std::size_t count) {
        if (bytes.size() - offset < count) {
            throw Truncated{};
        }
        const std::string_view piece = bytes.substr(offset, count);
        offset += count;
        return piece;
    }
    // True when only whitespace and comments are left.
    bool AtEnd() {
        SkipSpace();
        return offset == bytes.size();
    }

  private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    // The cast matters for bytes from 0x80 up: std::isspace is undefined for a negative char.
    static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    // A comment runs up to its line end, which the next turn of the loop skips as whitespace.
    void SkipSpace() {
        while (offset < bytes.size()) {
            if (bytes[offset] == '#') {
                while (offset < bytes.size() && bytes[offset] != '\n' && bytes[offset] != '\r') {
                    ++offset;
                }
            } else if (IsSpace(bytes[offset])) {
                ++offset;
            } else {
                return;
            }
        }
    }

    std::string_view bytes;
    // Never exceeds bytes.size(), which keeps the subtraction in Take from wrapping.
    std::size_t offset = 0;
};

// The levels of the raster, samples per pixel 1 (grey) or 3 (colour, shown by luma).
void ReadRaster(PnmScanner& scanner, char kind, std::uint32_t maxval, GreyImage& image) {
    // Kinds 1 to 3 are the plain forms of bitmap, grey and colour, 4 to 6 the raw forms in the
    // same order.
    const bool plain = kind <= '3';
    const int samples = kind == '3' || kind == '6' ? 3 : 1;
    // Above 255 a raw sample takes two bytes, high byte first.
    const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
    std::uint16_t* out = image.levels.data();
    for (int y = 0; y < image.height; ++y) {
        if (kind == '4') {
            // Raw PBM: 8 pixels a byte, the first in the high bit, 1 black; rows whole bytes.
            const std::string_view row =
                scanner.Take((static_cast<std::size_t>(image.width) + 7) / 8);
            // A row of 10 pixels takes (10 + 7) / 8 = 2 bytes; pixel 9 is bit 7 - 1 = 6 of the
            // second. The padding bits are ignored.
            for (int x = 0; x < image.width; ++x, ++out) {
                const auto byte = static_cast<unsigned char>(row[static_cast<std::size_t>(x / 8)]);
                *out = ((byte >> (7 - x % 8)) & 1) != 0 ? 0 : 255;
            }
            continue;
        }
        for (int x = 0; x < image.width; ++x, ++out) {
            if (kind == '1') {
                *out = scanner.Bit() != 0 ? 0 : 255;
                continue;
            }
            std::uint32_t value[3] = {};
            for (int s = 0; s < samples; ++s) {
                if (plain) {
                    value[s] = scanner.Number(maxval, "valeur de pixel au-delà du maximum");
                    continue;
                }
                const std::string_view b = scanner.Take(sampleBytes);
                value[s] = sampleBytes == 2
                               ? static_cast<std::uint32_t>(static_cast<unsigned char>(b[0]) << 8 |
                                                            static_cast<unsigned char>(b[1]))
                               : static_cast<unsigned char>(b[0]);
                // A raw byte can exceed the stated maximum, 200 with a maxval of 100 for example,
                // and would then be brighter than white.
                if (value[s] > maxval) {
                    throw Malformed{"valeur de pixel au-delà du maximum"};
                }
            }
            *out = samples == 1 ? static_cast<std::uint16_t>(value[0])
                                : Luma(value[0], value[1], value[2]);
        }
    }
}

}  // namespace

GreyImageRead ReadPnm(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    // Needs at least two bytes, the second from '1' to '6'; ReadGreyImage has tested both before
    // it calls.
    const char kind = bytes[1];
    const std::string name = kind == '1' || kind == '4'   ? "PBM"
                             : kind == '2' || kind == '5' ? "PGM"
                                                          : "PPM";
    PnmScanner scanner(bytes.substr(2));
    try {
        GreyImage image;
        // Keeps width and height within int, so the casts below cannot turn negative. Zero gets
        // through to the size check.
        const std::uint32_t size_limit = 1u << 30;
        image.width = static_cast<int>(scanner.Number(size_limit, "largeur illisible"));
        image.height = static_cast<int>(scanner.Number(size_limit, "hauteur illisible"));
        const bool bitmap = kind == '1' || kind == '4';
        // A bitmap's header has no maximum; asking for one would swallow the first pixels.
        const std::uint32_t maxval =
            bitmap ? 1 : scanner.Number(65535, "maximum illisible (1 à 65535)");
        if (maxval == 0) {
            throw Malformed{"maximum nul"};
        }
        if (std::string refusal = sizeCheck(image.width, image.height, 1); !refusal.empty()) {
            return {std::nullopt, refusal};
        }
        // ReadRaster writes bitmap pixels as 0 or 255, hence a white of 255 although maxval is 1.
        image.white = bitmap ? 255 : maxval;
        // Plain rasters need no such step, as Number and Bit skip leading whitespace themselves.
        if (kind >= '4') {
            scanner.EndOfHeader();
        }
        image.levels.resize(static_cast<std::size_t>(image.width) *
                            static_cast<std::size_t>(image.height));
        ReadRaster(scanner, kind, maxval, image);
        // Trailing whitespace and comments are accepted, even after a raw raster; anything else is
        // taken for a further image.
        if (!scanner.AtEnd()) {
            return {std::nullopt, "fichier " + name +
                                      " qui continue après son image (plusieurs images ?) : une "
                                      "seule image en deux dimensions attendue"};
        }
        return {std::move(image), ""};
    } catch (const Truncated&) {
        return {std::nullopt, "image " + name + " endommagée (fichier tronqué)"};
    } catch (const Malformed& malformed) {
        return {std::nullopt, "image " + name + " endommagée (" + malformed.what + ")"};
    }
}
