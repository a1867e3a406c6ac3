// The device-independent bitmap: header, sizes, colour entries, palette, pixel memory and the
// BMP stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "render/Dib.h"
#include "render/DrawTarget.h"
#include "render/Stretch.h"

namespace {

// Tests the bitmap class from its header in memory to its BMP stream and back. The first tests
// build images of known size and check header fields, palette, pixel memory and drawing; the later
// ones feed it streams assembled field by field, valid and broken. A sized image has just a header
// until AllocateSection() gives it pixels, and both drawing and writing depend on what it then
// holds. Stream tests also collect the messages sent to a global handler, so a failure is checked
// by its result and its text.
std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    // Widens each byte to 32 unsigned bits before it is shifted. A plain byte would be promoted to
    // int, and 0x80 or more shifted by 24 would run into the sign bit. The lowest byte comes
    // first: 40, 0, 0, 0 reads as 40.
    const auto byte = [&](std::size_t k) -> std::uint32_t { return bytes[offset + k]; };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

std::uint16_t Short(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// ---- header, sizes and colour entries ----

TEST(Dib, SizedConstructorBuildsTheHeaderOnly) {
    struct Case {
        int width;
        int height;
        int bitCount;
        int colorEntries;
        std::size_t headerBytes;
        std::uint32_t imageSize;
    };
    // Rows are rounded up to 4 bytes: 10 pixels at 4 bits are 40 bits, stored in 8 bytes, so 10
    // rows take 80. The header block is 40 bytes plus 4 for each colour entry, so 16 entries make
    // 104.
    const Case cases[] = {
        {400, 470, 24, 0, 40, 564000},  // the default frame
        {1, 1, 24, 0, 40, 4},           // 3 pixel bytes rounded up to a word
        {10, 10, 8, 256, 1064, 120},
        {10, 10, 4, 16, 104, 80},
        {10, 10, 1, 2, 48, 40},
        {3, 2, 16, 0, 40, 16},
        {3, 2, 32, 0, 40, 24},
        {10, 10, 2, 0, 40, 40},  // no table for bit count 2: the count stays 0
        {700, 620, 24, 0, 40, 1302000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bitCount);
        const CDib dib(c.width, c.height, c.bitCount);
        const std::vector<std::uint8_t>& h = dib.HeaderBlock();
        ASSERT_EQ(h.size(), c.headerBytes);
        EXPECT_EQ(dib.ColorEntries(), c.colorEntries);
        EXPECT_EQ(dib.ImageSize(), c.imageSize);
        // The image size is known from the header alone, before any pixel memory exists.
        EXPECT_EQ(dib.Bits(), nullptr);

        EXPECT_EQ(Word(h, 0), 40u);
        EXPECT_EQ(Word(h, 4), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(Word(h, 8), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(Short(h, 12), 1);
        EXPECT_EQ(Short(h, 14), c.bitCount);
        EXPECT_EQ(Word(h, 16), 0u) << "uncompressed";
        // The field stays 0 although ImageSize() gives the real size, so code that needs the size
        // must ask the method and not read the header. 0 is what the format allows for
        // uncompressed images.
        EXPECT_EQ(Word(h, 20), 0u) << "image-size field";
        EXPECT_EQ(Word(h, 24), 0u);
        EXPECT_EQ(Word(h, 28), 0u);
        EXPECT_EQ(Word(h, 32), static_cast<std::uint32_t>(c.colorEntries));
        EXPECT_EQ(Word(h, 36), static_cast<std::uint32_t>(c.colorEntries));
        // Runs just for the images with a colour table; with a 40-byte block there is nothing to
        // check.
        for (std::size_t i = 40; i < h.size(); ++i) {
            ASSERT_EQ(h[i], 0) << "colour table byte " << i;
        }
    }
}

TEST(Dib, PaletteComesFromTheColourTable) {
    // A new image has a colour table of zeros, so its palette is 256 black entries. ORing the four
    // parts gives 0 only if each of them is 0.
    CDib gray(10, 10, 8);
    EXPECT_TRUE(gray.BuildPalette());
    ASSERT_EQ(gray.Palette().size(), 256u);
    for (const CDib::PaletteEntry& entry : gray.Palette()) {
        EXPECT_EQ(entry.red | entry.green | entry.blue | entry.flags, 0);
    }

    CDib frame(400, 470, 24);
    // At 24 bits there is no colour table to build from: the call returns false and leaves the
    // palette empty.
    EXPECT_FALSE(frame.BuildPalette());
    EXPECT_TRUE(frame.Palette().empty());
}

TEST(Dib, PixelMemoryIsAllocatedOnce) {
    CDib empty;
    // Without a header there is no size to allocate.
    EXPECT_EQ(empty.AllocateSection(), nullptr);

    CDib dib(400, 470, 24);
    std::uint8_t* bits = dib.AllocateSection();
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(dib.Bits(), bits);
    EXPECT_EQ(dib.PixelBytes(), 564000u);
    // Writes the last of the 564000 bytes, so the second call below can be seen to keep the
    // contents as well as the address.
    bits[563999] = 7;

    // Null here means that nothing new was allocated, not that the image has no pixels. A caller
    // that needs the memory again must use Bits().
    EXPECT_EQ(dib.AllocateSection(), nullptr);
    EXPECT_EQ(dib.Bits(), bits);
    EXPECT_EQ(bits[563999], 7);
}

TEST(Dib, ReleaseAllEmptiesTheImage) {
    CDib dib(10, 10, 8);
    // Pixels and palette are both filled first, so that the release has something to empty.
    // Afterwards the image reports the same as one built without a size.
    dib.AllocateSection();
    dib.BuildPalette();
    dib.ReleaseAll();
    EXPECT_FALSE(dib.HasHeader());
    EXPECT_EQ(dib.Bits(), nullptr);
    EXPECT_EQ(dib.ColorEntries(), 0);
    EXPECT_EQ(dib.ImageSize(), 0u);
    EXPECT_TRUE(dib.Palette().empty());
}

// Records what is drawn on it.
class RecordingTarget : public DrawTarget {
  public:
    void StretchImage(const CDib& image, int x, int y, int width, int height) override {
        // Keeps the address of the image, not a copy, so the test can check that the very same
        // object was passed on. The image must outlive the use of the record.
        calls.push_back({&image, x, y, width, height});
    }
    // Counted without details, since drawing an image is expected to use StretchImage() alone.
    void FillRect(const PixelRect&, RgbColor) override { ++otherCalls; }
    void DrawText(const PixelRect&, std::string_view) override { ++otherCalls; }

    struct Call {
        const CDib* image;
        int x, y, width, height;
    };
    std::vector<Call> calls;
    int otherCalls = 0;
};

TEST(Dib, DrawStretchesTheWholeImageIntoTheRectangle) {
    RecordingTarget target;
    const CDib empty;
    // An image without a header refuses to draw and must not call the target at all.
    EXPECT_FALSE(empty.Draw(target, 0, 0, 10, 10));
    EXPECT_TRUE(target.calls.empty());

    CDib dib(400, 470, 24);
    dib.AllocateSection();
    EXPECT_TRUE(dib.Draw(target, 5, 6, 800, 940));
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].image, &dib);
    EXPECT_EQ(target.calls[0].x, 5);
    EXPECT_EQ(target.calls[0].y, 6);
    EXPECT_EQ(target.calls[0].width, 800);
    EXPECT_EQ(target.calls[0].height, 940);
    EXPECT_EQ(target.otherCalls, 0);
}

// ---- the BMP stream ----

// Collects the reader's and writer's messages for the test's duration.
class DibStream : public testing::Test {
  protected:
    void SetUp() override {
        // The handler is shared by the whole program and captures this fixture, so TearDown() has
        // to remove it. Left in place, it would write to the messages of a destroyed object when a
        // later test reports something.
        SetDibMessageHandler([this](std::string_view text) { messages.emplace_back(text); });
    }
    void TearDown() override { SetDibMessageHandler(nullptr); }

    static std::string Bytes(const CDib& dib) {
        std::ostringstream out;
        // EXPECT rather than ASSERT, as an ASSERT cannot be used in a function that returns a
        // value. After a failed write the caller still gets the bytes written so far.
        EXPECT_TRUE(dib.WriteBmp(out));
        return out.str();
    }
    static std::vector<std::uint8_t> AsVector(const std::string& s) { return {s.begin(), s.end()}; }

    std::vector<std::string> messages;
};

// A BMP stream built field by field.
struct BmpStream {
    // Written low byte first, so 0x4D42 becomes 0x42, 0x4D, the letters B and M.
    std::uint16_t type = 0x4D42;
    std::uint32_t fileSize = 0;
    std::uint32_t offset = 54;
    std::uint32_t infoSize = 40;
    std::int32_t width = 3;
    std::int32_t height = 2;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint8_t> colorTable;  // placed after the 40-byte info header
    // Fits the default 3 x 2 image at 24 bits: 9 pixel bytes per row padded to 12, times 2 rows.
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(24, 0x5A);

    // The fields are written as they stand and are not checked against each other. The offset, for
    // example, does not move the pixels, so a test can announce sizes that the stream does not
    // keep.
    std::string Bytes() const {
        std::string s;
        const auto put = [&s](std::uint64_t value, int size) {
            // Low byte first. The value has 64 bits because the shift reaches 56 for an 8-byte
            // field, more than a 32-bit type permits.
            for (int i = 0; i < size; ++i) {
                s.push_back(static_cast<char>(value >> (8 * i)));
            }
        };
        put(type, 2);
        put(fileSize, 4);
        put(0, 4);
        put(offset, 4);
        put(infoSize, 4);
        put(static_cast<std::uint32_t>(width), 4);
        put(static_cast<std::uint32_t>(height), 4);
        put(planes, 2);
        put(bitCount, 2);
        put(compression, 4);
        put(sizeImage, 4);
        // Covers the two resolution fields at once; the 4 bytes after colorsUsed are the count of
        // important colours. With them the headers come to 14 + 40 = 54 bytes.
        put(0, 8);
        put(colorsUsed, 4);
        put(0, 4);
        s.append(colorTable.begin(), colorTable.end());
        s.append(pixels.begin(), pixels.end());
        return s;
    }
};

// A 4 x 2 image at 8 bits with a full colour table: entry i is blue i, green 255 - i, red i / 2.
BmpStream PaletteImage() {
    BmpStream bmp;
    bmp.width = 4;
    bmp.bitCount = 8;
    bmp.offset = 54 + 1024;
    bmp.fileSize = 12345;  // ignored by the reader
    for (int i = 0; i < 256; ++i) {
        // An entry is stored as blue, green, red and a zero byte, so entry 4 is 4, 251, 2, 0.
        bmp.colorTable.insert(bmp.colorTable.end(),
                              {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i / 2), 0});
    }
    bmp.pixels = {0, 1, 2, 3, 250, 251, 252, 253};
    return bmp;
}

TEST_F(DibStream, WritesTheFileHeaderTheHeaderBlockAndThePixels) {
    CDib dib(3, 2, 24);  // rows of 9 pixel bytes padded to 12
    std::uint8_t* bits = dib.AllocateSection();
    for (std::uint32_t i = 0; i < dib.ImageSize(); ++i) {
        // Gives the 24 bytes different values, from 1 to 162, padding included, so a shifted or
        // reordered row would show.
        bits[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    const std::vector<std::uint8_t> bytes = AsVector(Bytes(dib));
    ASSERT_EQ(bytes.size(), 54u + 24u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Word(bytes, 2), 0u) << "file size written as 0";
    EXPECT_EQ(Word(bytes, 6), 0u) << "both reserved fields";
    EXPECT_EQ(Word(bytes, 10), 54u);
    // The 40 bytes after the 14-byte file header are the image's header block unchanged, which is
    // why the zero image-size field appears in the stream too.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 14, bytes.begin() + 54), dib.HeaderBlock());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()),
              std::vector<std::uint8_t>(bits, bits + 24));

    // Reads the stream back into an image without a header, which must take its size and bit count
    // from the stream alone.
    CDib back;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(back.ReadBmp(in));
    EXPECT_EQ(back.HeaderBlock(), dib.HeaderBlock());
    EXPECT_EQ(back.ImageSize(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(back.Bits(), back.Bits() + 24),
              std::vector<std::uint8_t>(bits, bits + 24));
    EXPECT_EQ(back.ColorEntries(), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DibStream, ReadsAColourTableIntoThePaletteAndWritesItBack) {
    const BmpStream bmp = PaletteImage();
    CDib dib;
    std::istringstream in(bmp.Bytes());
    ASSERT_TRUE(dib.ReadBmp(in));
    EXPECT_EQ(dib.ColorEntries(), 256);
    EXPECT_EQ(dib.ImageSize(), 8u);
    ASSERT_EQ(dib.Palette().size(), 256u);
    for (int i = 0; i < 256; ++i) {
        const CDib::PaletteEntry entry = dib.Palette()[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.red, i / 2);
        EXPECT_EQ(entry.green, 255 - i);
        EXPECT_EQ(entry.blue, i);
        EXPECT_EQ(entry.flags, 0);
    }
    // Colours are returned as red, green, blue from the high byte down. The second pixel of the
    // bottom row holds index 1, whose entry is red 1 / 2 = 0, green 254 and blue 1.
    EXPECT_EQ(dib.PixelColor(1, 0), 0x00FE01u) << "palette index 1: red 0, green 254, blue 1";

    std::string expected = bmp.Bytes();
    // Bytes 2 to 5 held 12345, which the reader accepted. Apart from them, the round trip must
    // give back the same stream.
    expected.replace(2, 4, 4, '\0');  // the writer puts 0 for the file size
    EXPECT_EQ(Bytes(dib), expected);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DibStream, ColoursUsedSetsTheTableLength) {
    BmpStream bmp = PaletteImage();
    // With 0 the table has the full 256 entries for 8 bits; with 2 it has two, 8 bytes, and the
    // pixels start at 62. The pixels still hold indexes such as 250, beyond the short table, and
    // the image is accepted all the same.
    bmp.colorsUsed = 2;
    bmp.colorTable.resize(8);
    bmp.offset = 54 + 8;
    CDib dib;
    std::istringstream in(bmp.Bytes());
    ASSERT_TRUE(dib.ReadBmp(in));
    EXPECT_EQ(dib.ColorEntries(), 2);
    EXPECT_EQ(dib.Palette().size(), 2u);
    EXPECT_EQ(Bytes(dib).size(), 54u + 8u + 8u);
}

TEST_F(DibStream, AFailedWriteReportsWriteError) {
    CDib dib(3, 2, 24);
    dib.AllocateSection();
    std::ostringstream out;
    // Puts the stream in a failed state before the first byte, so the writer has to look at the
    // stream's state to notice.
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(dib.WriteBmp(out));
    EXPECT_EQ(messages, std::vector<std::string>{"write error"});

    // Cleared so that the next comparison sees just the message of the second write. An image with
    // a header but no pixel memory fails in the same way as a broken stream.
    messages.clear();
    const CDib headerOnly(3, 2, 24);
    std::ostringstream again;
    EXPECT_FALSE(headerOnly.WriteBmp(again)) << "no pixels to write";
    EXPECT_EQ(messages, std::vector<std::string>{"write error"});
}

TEST_F(DibStream, RefusesMalformedStreamsWithReadError) {
    // Starts from the valid default stream and applies one change to it, so a refusal can be
    // traced to that change.
    const auto with = [](auto change) {
        BmpStream bmp;
        change(bmp);
        return bmp.Bytes();
    };
    const std::string valid = BmpStream().Bytes();
    const std::string palette = PaletteImage().Bytes();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The header block is as long as offset - 14: offset 53 leaves 39 bytes, one fewer than an
    // info header needs. Further cases cut a valid stream short by a byte, or announce sizes that
    // must be refused.
    const Case cases[] = {
        {"empty stream", ""},
        {"short file header", valid.substr(0, 13)},
        {"file header only", valid.substr(0, 14)},
        {"wrong type", with([](BmpStream& b) { b.type = 0x4E42; })},
        {"type bytes swapped", with([](BmpStream& b) { b.type = 0x424D; })},
        {"offset 0", with([](BmpStream& b) { b.offset = 0; })},
        {"offset inside the file header", with([](BmpStream& b) { b.offset = 13; })},
        {"empty header block", with([](BmpStream& b) { b.offset = 14; })},
        {"header block of 39 bytes", with([](BmpStream& b) { b.offset = 53; })},
        {"header block of 12 bytes", with([](BmpStream& b) { b.offset = 26; })},
        {"info size 12", with([](BmpStream& b) { b.infoSize = 12; })},
        {"info size 124", with([](BmpStream& b) { b.infoSize = 124; })},
        {"info size 0", with([](BmpStream& b) { b.infoSize = 0; })},
        {"short header block", palette.substr(0, 54 + 100)},
        {"header block one byte short", palette.substr(0, 54 + 1023)},
        {"colour table larger than the block", with([](BmpStream& b) {
             b.bitCount = 8;
             // 300 entries need 1200 bytes, while the block has 1024 after the info header.
             b.colorsUsed = 300;
             b.colorTable.assign(1024, 0);
             b.offset = 54 + 1024;
             b.pixels.assign(8, 0);
             b.width = 4;
         })},
        {"8 bits without a colour table", with([](BmpStream& b) {
             // With 0 colours used, 8 bits call for 256 entries, but the block ends right after
             // the info header.
             b.bitCount = 8;
             b.width = 4;
             b.pixels.assign(8, 0);
         })},
        {"no pixel data", valid.substr(0, 54)},
        {"pixel data one byte short", valid.substr(0, valid.size() - 1)},
        {"palette pixels one byte short", palette.substr(0, palette.size() - 1)},
        {"dimensions larger than the image size", with([](BmpStream& b) {
             // Rows of 3000 bytes times 1000 need 3000000 bytes, far more than the 24 stated.
             b.width = 1000;
             b.height = 1000;
             b.sizeImage = 24;
         })},
        {"width 0", with([](BmpStream& b) { b.width = 0; })},
        {"negative width", with([](BmpStream& b) { b.width = -3; })},
        {"height 0", with([](BmpStream& b) { b.height = 0; })},
        {"lowest height",
         with([](BmpStream& b) { b.height = std::numeric_limits<std::int32_t>::min(); })},
        {"huge header block announced", with([](BmpStream& b) { b.offset = 0xFFFFFFFFu; })},
        {"huge image size announced", with([](BmpStream& b) { b.sizeImage = 0xFFFFFFF0u; })},
        {"dimensions whose size overflows 32 bits", with([](BmpStream& b) {
             b.width = 0x7FFFFFFF;
             b.height = 0x7FFFFFFF;
             b.bitCount = 32;
         })},
        {"dimensions of 16 GiB", with([](BmpStream& b) {
             // A row takes 0x40000000 * 4 = 2^32 bytes, and four rows 2^34. Both are 0 in 32-bit
             // arithmetic, so a size computed that way would look tiny instead of huge.
             b.width = 0x40000000;
             b.height = 4;
             b.bitCount = 32;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // The read goes into an image that already has a header and pixels, so a refusal is also
        // tried where old contents are present. One message per refusal is expected.
        CDib dib(10, 10, 8);
        dib.AllocateSection();
        std::istringstream in(c.bytes);
        EXPECT_FALSE(dib.ReadBmp(in));
        EXPECT_EQ(messages, std::vector<std::string>{"Read error"});

        // Whatever the refused stream left behind is safe to use.
        std::vector<std::uint32_t> raster(16 * 16, 0);
        StretchNearest(dib, {raster.data(), 16, 16, 16}, 0, 0, 16, 16);
        // The colours are not compared, as the contents after a refusal are left open. The calls
        // just have to finish, also for positions outside a small or emptied image.
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                dib.PixelColor(x, y);
            }
        }
        std::ostringstream out;
        messages.clear();
        // Writing may succeed or fail, depending on what the image still holds. If it fails, it
        // must say so; the messages were cleared above so that the read error does not count.
        if (!dib.WriteBmp(out)) {
            EXPECT_EQ(messages, std::vector<std::string>{"write error"});
        }
    }
}

TEST_F(DibStream, AcceptsTrailingBytesAndAStatedImageSize) {
    CDib dib;
    // The reader takes the 24 pixel bytes it needs and does not treat further data as an error.
    std::istringstream longer(BmpStream().Bytes() + "trailing");
    EXPECT_TRUE(dib.ReadBmp(longer));
    EXPECT_EQ(dib.ImageSize(), 24u);

    BmpStream stated;
    // Equal to the computed size, so stating it gives the same result as leaving the field at 0.
    // The same image object is read into a second time, which replaces the first content.
    stated.sizeImage = 24;
    std::istringstream in(stated.Bytes());
    EXPECT_TRUE(dib.ReadBmp(in));
    EXPECT_EQ(dib.ImageSize(), 24u);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
