// Segmented images in every format, split into pore and solid by the phase rules; damaged,
// ambiguous and out-of-size images refused.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Lattice.h"
#include "core/Random.h"
#include "specimen/GreyImage.h"
#include "specimen/RawVolume.h"
#include "specimen/Specimen.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/specimen/ImageFixtures.h"
#include "tests/specimen/SpecimenMarks.h"

namespace {

using namespace specimen_test;

// A picture of 5 x 2 pixels: kinds '0', '1' and '2' take the colours given, top row first.
Picture Pattern(const std::string& top, const std::string& bottom,
                const std::vector<Colour>& colours) {
    // The width comes from the top row, and the bottom row must be as long or the row-major
    // indexing goes astray. Each character is an index into colours, so it must be a digit below
    // their number.
    Picture picture;
    picture.width = static_cast<int>(top.size());
    picture.height = 2;
    for (const std::string* row : {&top, &bottom}) {
        for (const char kind : *row) {
            picture.pixels.push_back(colours[static_cast<std::size_t>(kind - '0')]);
        }
    }
    return picture;
}

// Constants in one source file are initialised in the order they are defined, so the colours must
// stand above the patterns built from them.
const Colour Black = Grey(0);
const Colour White = Grey(65535);
const Colour Red = {65535, 0, 0};         // luma 76 of 255
const Colour Blue = {0, 0, 65535};        // luma 29
const Colour Yellow = {65535, 65535, 0};  // luma 226

// White cells are written as 1, so the digits double as the expected marks when the brighter phase
// is pore.
const Picture TwoLevels = Pattern("01100", "10011", {Black, White});
// Red is brighter than blue, and comes first in a palette: pore by luma, not by index.
const Picture TwoColours = Pattern("10011", "01100", {Blue, Red});
// The digits are not in order of brightness: 2 is the middle grey. A threshold of 20000 sits
// exactly on it and so shows which side a tie falls.
const Picture ThreeLevels = Pattern("01200", "12011", {Grey(1000), Grey(40000), Grey(20000)});

// A little-endian TIFF whose first page's SHORT or LONG tag `tag` now says `value`.
std::string WithTag(std::string tiff, std::uint16_t tag, std::uint16_t value) {
    // Reads two bytes, low byte first. Going through unsigned char keeps bytes from 0x80 up from
    // turning negative and filling the upper bits.
    const auto word = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(tiff[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(tiff[at + 1])) << 8;
    };
    // Bytes 4 to 7 of the header hold the offset of the first directory. That begins with a 2-byte
    // entry count, followed by entries of 12 bytes.
    const std::size_t directory = word(4) | word(6) << 16;
    for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * word(directory);
         entry += 12) {
        if (word(entry) == tag) {
            // An entry is tag, type, count and a 4-byte value field at offset 8. Writing the low
            // half and zeroing the rest suits both SHORT and LONG: 65520 becomes F0 FF 00 00. Four
            // bytes replace four, so no offset in the file moves.
            tiff.replace(
                entry + 8, 4,
                {static_cast<char>(value & 0xff), static_cast<char>(value >> 8), '\0', '\0'});
        }
    }
    return tiff;
}

PhaseRule Dark() {
    return {true, std::nullopt, {}};
}
PhaseRule Threshold(std::uint32_t t, bool dark = false) {
    return {dark, t, {}};
}

struct Case {
    const char* name;
    std::string bytes;
    // An empty rule means no threshold and the brighter phase as pore.
    PhaseRule rule;
    // The pore cells, image top row first ("1" pore), or a fragment of the refusal.
    std::string expected;
};

// A size check that accepts all sizes: an empty answer lets the reading go on, while other text
// becomes the refusal.
std::string AnySize(int, int, int) {
    return "";
}

// The image read with the rule (a raw volume when given its size), as pore marks top row
// first, "/" between rows and "|" between layers, or the refusal.
std::string Split(const std::string& bytes, const PhaseRule& rule,
                  const std::optional<RawSize>& raw = std::nullopt) {
    const GreyImageRead image =
        raw ? ReadRawVolume(bytes, *raw, AnySize) : ReadGreyImage(bytes, AnySize);
    if (!image.image) {
        return image.error;
    }
    const SpecimenRead read = SpecimenFromImage(*image.image, rule, FlowDirection::X);
    if (!read.specimen) {
        return read.error;
    }
    return Marks(*read.specimen);
}

TEST(SpecimenImage, EveryFormatAndPhaseRule) {
    const std::string bright = "01100/10011";
    const std::string dark = "10011/01100";
    Picture withAlpha = TwoLevels;
    for (std::size_t i = 0; i < withAlpha.pixels.size(); ++i) {
        withAlpha.pixels[i].alpha = static_cast<std::uint16_t>(i * 6000);  // ignored
    }
    const Picture greenWhite = Pattern("01100", "10011", {{0, 65535, 0}, White});
    const Picture allWhite = Pattern("11111", "11111", {Black, White});
    const Picture allBlack = Pattern("00000", "00000", {Black, White});
    const Picture allMid = Pattern("00000", "00000", {Grey(32896)});
    const Case cases[] = {
        {"PNG grey 8 bits", Png(TwoLevels, PngKind::Grey, 8), {}, bright},
        {"PNG grey, dark pore", Png(TwoLevels, PngKind::Grey, 8), Dark(), dark},
        {"PNG grey 1 bit", Png(TwoLevels, PngKind::Grey, 1), {}, bright},
        {"PNG grey interlaced", Png(TwoLevels, PngKind::Grey, 8, true), {}, bright},
        {"PNG grey 16 bits, threshold", Png(ThreeLevels, PngKind::Grey, 16), Threshold(20000),
         "01100/11011"},
        {"PNG grey 16 bits, threshold, dark", Png(ThreeLevels, PngKind::Grey, 16),
         Threshold(20000, true), "10011/00100"},
        {"PNG grey and alpha", Png(withAlpha, PngKind::GreyAlpha, 8), {}, bright},
        {"PNG palette, by luma", Png(TwoColours, PngKind::Palette, 8), {}, "10011/01100"},
        {"PNG RGB with alpha", Png(greenWhite, PngKind::RgbAlpha, 8), {}, bright},
        {"PNG RGB 16 bits", Png(TwoColours, PngKind::Rgb, 16), {}, "10011/01100"},
        {"PNG RGB, threshold on luma",
         Png(Pattern("01200", "12011", {Blue, Yellow, Red}), PngKind::Rgb, 8), Threshold(76),
         "01100/11011"},
        {"TIFF grey 8 bits", Tiff(TwoLevels, {}), {}, bright},
        {"TIFF min-is-white", Tiff(TwoLevels, {TiffKind::MinIsWhite}), {}, bright},
        {"TIFF min-is-white 1 bit",
         Tiff(TwoLevels, {TiffKind::MinIsWhite, 1, COMPRESSION_CCITTFAX4}),
         {},
         bright},
        {"TIFF grey 16 bits LZW, threshold",
         Tiff(ThreeLevels, {TiffKind::MinIsBlack, 16, COMPRESSION_LZW}), Threshold(20000),
         "01100/11011"},
        {"TIFF grey 1 bit PackBits",
         Tiff(TwoLevels, {TiffKind::MinIsBlack, 1, COMPRESSION_PACKBITS}),
         {},
         bright},
        {"TIFF palette Deflate",
         Tiff(TwoColours, {TiffKind::Palette, 8, COMPRESSION_ADOBE_DEFLATE}),
         {},
         "10011/01100"},
        {"TIFF RGB and alpha, tiled",
         Tiff(greenWhite, {TiffKind::RgbAlpha, 8, COMPRESSION_LZW, true}),
         {},
         bright},
        {"TIFF RGB 16 bits, separate planes",
         Tiff(TwoColours, {TiffKind::Rgb, 16, COMPRESSION_NONE, false, true}),
         {},
         "10011/01100"},
        // JPEG is lossy: the threshold takes its blur back to two phases.
        {"TIFF grey JPEG, threshold", Tiff(TwoLevels, {TiffKind::MinIsBlack, 8, COMPRESSION_JPEG}),
         Threshold(128), bright},
        {"TIFF YCbCr JPEG, threshold",
         Tiff(TwoLevels, {TiffKind::Rgb, 8, COMPRESSION_JPEG, false, false, 1, true}),
         Threshold(128), bright},
        {"PGM raw", Pnm(TwoLevels, "P5"), {}, bright},
        {"PGM plain, maxval 1000, threshold", Pnm(ThreeLevels, "P2", 1000), Threshold(300),
         "01100/11011"},
        {"PGM raw 16 bits", Pnm(ThreeLevels, "P5", 65535), Threshold(20000), "01100/11011"},
        {"PBM plain", Pnm(TwoLevels, "P1"), {}, bright},
        {"PBM raw", Pnm(TwoLevels, "P4"), {}, bright},
        {"PPM raw, by luma", Pnm(TwoColours, "P6"), {}, "10011/01100"},
        {"BMP 24 bits", Bmp(TwoColours, 24), {}, "10011/01100"},
        {"BMP 8-bit palette", Bmp(TwoColours, 8), {}, "10011/01100"},
        {"BMP 24 bits, version 5 header", Bmp(TwoColours, {24, 124}), {}, "10011/01100"},
        {"BMP 8-bit palette, version 4 header", Bmp(TwoColours, {8, 108}), {}, "10011/01100"},
        // Read as 5-5-5, red would fall to 74 and below the threshold.
        {"BMP 16-bit fields 5-6-5, version 5 header",
         Bmp(TwoColours, {16, 124, {0xf800, 0x7e0, 0x1f}}), Threshold(76), "10011/01100"},
        {"BMP 16-bit fields 5-6-5 after the classic header",
         Bmp(TwoColours, {16, 40, {0xf800, 0x7e0, 0x1f}}), Threshold(76), "10011/01100"},
        // Read as blue, green, red, red would be black and blue green: the phases swapped.
        {"BMP 32-bit fields, red in the top byte, version 4 header",
         Bmp(TwoColours, {32, 108, {0xff000000, 0xff0000, 0xff00}}),
         {},
         "10011/01100"},
        {"one level, white", Png(allWhite, PngKind::Grey, 8), {}, "11111/11111"},
        {"one level, black", Png(allBlack, PngKind::Grey, 16), {}, "00000/00000"},
        {"one level, white, dark pore", Pnm(allWhite, "P4"), Dark(), "00000/00000"},
        {"one level, grey", Png(allMid, PngKind::Grey, 8), {}, "qu'un niveau de gris, 128"},
        {"one level, grey, threshold", Png(allMid, PngKind::Grey, 8), Threshold(128),
         "11111/11111"},
        {"three levels", Png(ThreeLevels, PngKind::Grey, 16), {}, "3 niveaux de gris"},
        {"threshold past white", Png(TwoLevels, PngKind::Grey, 8), Threshold(256),
         "dépasse l'échelle de gris de l'image (0 à 255)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = Split(c.bytes, c.rule);
        if (c.expected.find_first_not_of("01/") == std::string::npos) {
            EXPECT_EQ(got, c.expected);
        } else {
            EXPECT_NE(got.find(c.expected), std::string::npos) << got;
        }
    }
}

// A copy of bytes with byte `at` changed, or cut to its first `at` bytes.
std::string Flipped(std::string bytes, std::size_t at) {
    // The mask is not zero, so the byte is sure to change, while the length stays the same.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

std::size_t Find(const std::string& bytes, const char* what) {
    const std::size_t at = bytes.find(what);
    // ASSERT_NE cannot be used in a function that returns a value. A missing marker is recorded as
    // a failure and npos is returned.
    EXPECT_NE(at, std::string::npos) << what;
    return at;
}

// A PNG written chunk by chunk: 8-bit grey (colour type 0) or palette (3) rows, each given
// without its filter byte, deflated in one stream with `trailing` zero bytes after them; the
// header says `height` rows whatever the rows given.
std::string HandMadePng(int colourType, int height, const std::vector<std::string>& rows,
                        const std::string& palette = "", std::size_t trailing = 0) {
    const auto word = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const auto chunk = [&](const std::string& kind, const std::string& data) {
        const std::string body = kind + data;
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return word(static_cast<std::uint32_t>(data.size())) + body +
               word(static_cast<std::uint32_t>(crc));
    };
    std::string raw;
    for (const std::string& row : rows) {
        raw += '\0' + row;
    }
    raw.append(trailing, '\0');
    std::string deflated(compressBound(static_cast<uLong>(raw.size())), '\0');
    auto size = static_cast<uLongf>(deflated.size());
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
    deflated.resize(size);
    const std::string header = word(static_cast<std::uint32_t>(rows.front().size())) +
                               word(static_cast<std::uint32_t>(height)) +
                               std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) +
           (palette.empty() ? "" : chunk("PLTE", palette)) + chunk("IDAT", deflated) +
           chunk("IEND", "");
}

TEST(SpecimenImage, DamagedImagesAndStacksAreRefused) {
    const std::string png = Png(TwoLevels, PngKind::Grey, 8);
    const std::string tiff = Tiff(TwoLevels, {TiffKind::MinIsBlack, 8, COMPRESSION_LZW});
    const std::string pgm = Pnm(TwoLevels, "P5");
    const std::string bmp = Bmp(TwoLevels, 24);
    const std::string palette = Bmp(TwoLevels, 8);
    // A text chunk whose checksum is wrong: only a warning for libpng, damage for us.
    std::string text = png;
    const std::string chunk = std::string("\0\0\0\x04tEXtab\0c\0\0\0\0", 16);
    text.insert(Find(png, "IDAT") - 4, chunk);
    TiffLayout pages;
    pages.pages = 3;
    const std::string stack = Tiff(TwoLevels, pages);
    TiffLayout inks;
    // Ink counts that disagree with the samples: libtiff warns of it over two lines.
    inks.inks = 12;
    TiffLayout tiled;
    tiled.tiled = true;
    // Tiles of 65520 x 65520 pixels, 4 GB each, that the file does not hold.
    const std::string hugeTiles = WithTag(WithTag(Tiff(TwoLevels, tiled), TIFFTAG_TILEWIDTH, 65520),
                                          TIFFTAG_TILELENGTH, 65520);
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {"PNG cut in its pixels", png.substr(0, Find(png, "IDAT") + 10), "PNG endommagée"},
        {"PNG without its end", png.substr(0, png.size() - 6), "PNG endommagée"},
        {"PNG pixel data changed", Flipped(png, Find(png, "IDAT") + 6), "PNG endommagée"},
        {"PNG ancillary chunk with a bad checksum", text, "PNG endommagée"},
        {"PNG whose pixels end before its last row",
         HandMadePng(0, 3, {std::string(5, '\xff'), std::string(5, '\0')}),
         "PNG endommagée (données de l'image incomplètes)"},
        // Read as black, these would make a specimen of solid cells.
        {"PNG palette index past the palette",
         HandMadePng(3, 2, {std::string("\0\1\2\1\0", 5), std::string(5, '\1')},
                     std::string("\0\0\0\xff\xff\xff", 6)),
         "PNG endommagée (indice de palette 2 alors que la palette a 2 couleurs)"},
        // 16 MiB of nothing in a file of 16 KiB: refused at the first byte past the rows, not
        // after inflating all of it.
        {"PNG inflating far past its rows",
         HandMadePng(0, 2, {std::string(5, '\xff'), std::string(5, '\0')}, "", 1 << 24),
         "PNG endommagée (Extra compressed data in IDAT)"},
        {"TIFF cut short", tiff.substr(0, tiff.size() / 2), "TIFF endommagée"},
        {"TIFF pages of two sizes",
         Tiff(std::vector<Picture>{TwoLevels, Pattern("0110", "1001", {Black, White})}, {}),
         "la page 2 a 4 × 2 pixels"},
        {"TIFF stack cut short", stack.substr(0, stack.size() - 20), "TIFF endommagée"},
        {"TIFF claiming tiles far larger than its pixels", hugeTiles, "TIFF endommagée"},
        {"TIFF whose ink count is not its samples'", Tiff(TwoLevels, inks),
         "TIFF endommagée (_TIFFVSetField: Warning image; Tag NumberOfInks: Value 12"},
        {"PGM cut short", pgm.substr(0, pgm.size() - 1), "PGM endommagée (fichier tronqué)"},
        {"PGM followed by another", pgm + pgm, "plusieurs images"},
        {"PGM value past maxval",
         Pnm(TwoLevels, "P2", 255).replace(Find(Pnm(TwoLevels, "P2", 255), "255 "), 3, "256"),
         "au-delà du maximum"},
        {"BMP cut short", bmp.substr(0, bmp.size() - 1), "BMP endommagée"},
        {"BMP of a version 5 header cut inside it", Bmp(TwoLevels, {24, 124}).substr(0, 100),
         "BMP endommagée ou tronquée"},
        {"BMP palette index past the palette",
         std::string(palette).replace(palette.size() - 8, 1, 1, '\2'),
         "BMP endommagée (indice de palette 2 alors que la palette a 2 couleurs)"},
        {"BMP bit fields with a gap in a mask", Bmp(TwoLevels, {16, 108, {0xf00f, 0x7e0, 0x1f}}),
         "BMP endommagée (masques de couleur absents ou invalides)"},
        {"unknown format", "GIF89a", "format d'image inconnu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = Split(c.bytes, {});
        EXPECT_NE(got.find(c.refusal), std::string::npos) << got;
        EXPECT_EQ(got.find('\n'), std::string::npos) << got;
    }
}

TEST(SpecimenImage, TheSizeIsCheckedBeforeAnyPixelIsDecoded) {
    // Ten pixels by two, so that swapped width and height would show.
    const Picture wide = Pattern("0110011001", "1001100110", {Black, White});
    for (const std::string& bytes :
         {Png(wide, PngKind::Grey, 8), Tiff(wide, {}), Pnm(wide, "P5"), Bmp(wide, 24)}) {
        // Starting from 0, these also reveal a check that was never called.
        int seenWidth = 0;
        int seenHeight = 0;
        // The check refuses by returning text. The read must then give no image and pass that text
        // on unchanged as its error.
        const GreyImageRead read = ReadGreyImage(bytes, [&](int width, int height, int pages) {
            seenWidth = width;
            seenHeight = height;
            EXPECT_EQ(pages, 1);
            return std::string("trop large");
        });
        EXPECT_FALSE(read.image);
        EXPECT_EQ(read.error, "trop large");
        EXPECT_EQ(seenWidth, 10);
        EXPECT_EQ(seenHeight, 2);
    }
}

// With --direction y the image turns a quarter left: its top edge faces the reservoir, its
// left edge becomes the lowest lattice row.
TEST(SpecimenImage, FlowTopToBottomTurnsTheImage) {
    // Image pixel (x, y) lands at lattice row x + 1, column y + 1, so 5 x 2 pixels become 5 rows
    // of width 2. The picture has no symmetry, so a turn the other way or a mirror image would
    // move the pores.
    const Picture picture = Pattern("10000", "11000", {Black, White});
    const GreyImageRead image = ReadGreyImage(Png(picture, PngKind::Grey, 8), AnySize);
    // Stops the test here, since the next line dereferences the image.
    ASSERT_TRUE(image.image);
    const SpecimenRead read = SpecimenFromImage(*image.image, {}, FlowDirection::Y);
    ASSERT_TRUE(read.specimen);
    const Specimen& s = *read.specimen;
    ASSERT_EQ(s.Rows(), 5);
    ASSERT_EQ(s.Width(), 2);
    EXPECT_TRUE(s.IsPore(1, 1));   // image (0, 0): top left
    EXPECT_TRUE(s.IsPore(1, 2));   // image (0, 1)
    EXPECT_TRUE(s.IsPore(2, 2));   // image (1, 1)
    EXPECT_FALSE(s.IsPore(2, 1));  // image (1, 0)
    EXPECT_FALSE(s.IsPore(5, 1));  // image (4, 0): top right
    // Three of the ten pixels are white.
    EXPECT_DOUBLE_EQ(s.Porosity(), 0.3);
    EXPECT_EQ(s.PorosityPercent(), 30);
}

TEST(Specimen, ALatticeOnASpecimenDrawsAsARandomOneAndSavesAsItsPng) {
    SimSettings settings;
    // The defaults go in first, since they would otherwise overwrite the sizes set below.
    SetDefaultSettings(settings);
    settings.rows = 40;
    settings.columns = 41;
    CLattice random(settings);
    SeedRandom(9);
    SeedLattice(random, settings);
    // The draw that follows seeding stands for the generator's state: it will match later only if
    // both ways of seeding consume the same random numbers.
    const std::uint32_t after = static_cast<std::uint32_t>(Random());

    // Takes the specimen out of the lattice, encodes it as an image and reads it back. The image
    // is 32 wide against 41 lattice columns, so the specimen covers only part of the lattice's
    // length.
    const GreyImageRead png = ReadGreyImage(SpecimenImage(SpecimenOfLattice(random)), AnySize);
    ASSERT_TRUE(png.image);
    EXPECT_EQ(png.image->width, 32);
    EXPECT_EQ(png.image->height, 40);
    const SpecimenRead read = SpecimenFromImage(*png.image, {}, FlowDirection::X);
    ASSERT_TRUE(read.specimen);
    CLattice rebuilt(settings);
    // Starts the generator from the same seed again, so that any difference comes from how the
    // lattice was seeded.
    SeedRandom(9);
    SeedLatticeOnSpecimen(rebuilt, settings, *read.specimen);
    EXPECT_EQ(static_cast<std::uint32_t>(Random()), after);  // the same draws
    EXPECT_EQ(CellGrid(rebuilt), CellGrid(random));
    EXPECT_EQ(rebuilt.particleCount, random.particleCount);
    // Saving the specimen that was read back gives the same bytes, so nothing is lost on the way
    // round.
    EXPECT_EQ(SpecimenImage(read.specimen.value()), SpecimenImage(SpecimenOfLattice(random)));
}

// The image of a lattice's specimen written into a file, a page at a time straight from the
// lattice, is the one made in memory from its specimen, byte for byte: a plane's PNG and a
// volume's TIFF stack, which libtiff writes seeking back and forth in the file.
TEST(Specimen, ALatticeWrittenIntoAFileIsItsImageInMemory) {
    for (const int layers : {1, 7}) {
        SimSettings settings = MakeSettings(30, 44, 40, 45);
        settings.layers = layers;
        settings.moves = layers > 1 ? 6 : 8;
        CLattice lattice(settings);
        SeedRandom(3);
        SeedLattice(lattice, settings);
        std::FILE* const file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ImageOutput output = ImageOutput::OfFile(::fileno(file));
        ASSERT_TRUE(WriteSpecimenImage(output, lattice)) << layers;
        struct stat written {};
        ::fstat(::fileno(file), &written);
        std::string bytes(static_cast<std::size_t>(written.st_size), '\0');
        EXPECT_EQ(::pread(::fileno(file), bytes.data(), bytes.size(), 0), written.st_size);
        std::fclose(file);
        EXPECT_EQ(bytes, SpecimenImage(SpecimenOfLattice(lattice))) << layers;
        EXPECT_EQ(IsTiff(bytes), layers > 1) << layers;
    }
}

// A stack's phases are those of the whole volume: two levels over all pages, whatever each
// page holds on its own; a TIFF stack and the raw volume of the same bytes alike.
TEST(SpecimenImage, AStackSplitsByTheLevelsOfTheWholeVolume) {
    // Multiplying by 257 spreads an 8-bit level over 16 bits: 100 becomes 25700, and its high byte
    // is 100 again.
    const Colour Dim = Grey(100 * 257);
    const Colour Light = Grey(200 * 257);
    const Picture dim = Pattern("00000", "00000", {Dim});
    const Picture light = Pattern("00000", "00000", {Light});
    const Picture white = Pattern("00000", "00000", {White});
    const Picture dimAndLight = Pattern("01100", "10011", {Dim, Light});
    // One byte per cell, page after page and each page row by row from the top. Taking the high
    // byte matches what the 8-bit TIFF stores, so both forms hold the same levels.
    const auto raw = [](const std::vector<Picture>& stack) {
        std::string bytes;
        for (const Picture& page : stack) {
            for (const Colour& c : page.pixels) {
                bytes += static_cast<char>(c.red >> 8);
            }
        }
        return bytes;
    };
    // The first two pages have a single grey each, which on its own would be refused. Over the
    // whole stack the levels are 100 and 200, so the first page is all solid and the second all
    // pore.
    const std::vector<Picture> dimThenLight = {dim, light, dimAndLight};
    // Height, width and layers, in that order: 2 x 5 x 3 = 30 bytes.
    const RawSize size = {2, 5, 3};
    // Putting white in place of the second page gives the levels 100, 200 and 255, which needs a
    // threshold; 150 leaves only 100 as solid. A raw volume must have exactly 30 bytes: 29 and 31
    // are both refused.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<RawSize> raw;
        PhaseRule rule;
        std::string expected;
    } cases[] = {
        {"two levels over the pages",
         Tiff(dimThenLight, {}),
         std::nullopt,
         {},
         "00000/00000|11111/11111|01100/10011"},
        {"the same, raw", raw(dimThenLight), size, {}, "00000/00000|11111/11111|01100/10011"},
        {"darker phase as pore", raw(dimThenLight), size, Dark(),
         "11111/11111|00000/00000|10011/01100"},
        {"one level, white",
         Tiff(std::vector<Picture>{white, white}, {}),
         std::nullopt,
         {},
         "11111/11111|11111/11111"},
        {"three levels",
         Tiff(std::vector<Picture>{dim, white, dimAndLight}, {}),
         std::nullopt,
         {},
         "3 niveaux de gris"},
        {"three levels with a threshold", raw({dim, white, dimAndLight}), size, Threshold(150),
         "00000/00000|11111/11111|01100/10011"},
        {"raw cut short",
         raw(dimThenLight).substr(1),
         size,
         {},
         "volume brut de 29 octets alors que --raw-size 2x5x3 en demande 30 : fichier tronqué"},
        {"raw too long", raw(dimThenLight) + "x", size, {}, "volume brut de 31 octets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = Split(c.bytes, c.rule, c.raw);
        // A fragment is enough here, for marks and refusals alike.
        EXPECT_NE(got.find(c.expected), std::string::npos) << got;
    }
}

}  // namespace
