/*
 * Decodes a PNG held in memory into grey levels, and encodes 8-bit grey pixels back into PNG
 * bytes, both through libpng. Each direction keeps its state in one struct, which the callbacks
 * get back from libpng as a plain pointer. A problem found by libpng jumps to the setjmp in Decode
 * or Encode, which then answers false. The public functions create the libpng structures, destroy
 * them on success and failure alike, and only then turn the outcome into a result.
 */
#include "specimen/PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace {

// Everything a decoding touches lives here, outside the function that calls setjmp, so that
// none of it is left indeterminate by a longjmp.
struct PngReader {
    std::string_view bytes;
    std::size_t offset = 0;
    std::string problem;  // libpng's own words for the damage
    png_structp png = nullptr;
    png_infop info = nullptr;
    GreyImage image;
    std::vector<png_byte> rows;
    std::vector<png_bytep> rowPointers;
};

// Registered for errors and for warnings, so a mere warning ends the decoding too. The first
// message is the one kept. It must not return: libpng expects its error handler to leave by a
// jump.
void OnProblem(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    if (reader->problem.empty()) {
        reader->problem = message;
    }
    png_longjmp(png, 1);
}

// libpng asks for exact counts, so a short read is an error. Comparing with what is left, rather
// than adding count to offset, cannot overflow, and offset never passes the size. png_error does
// not return, so the copy runs only when count bytes are there.
void ReadFromBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (reader->bytes.size() - reader->offset < count) {
        png_error(png, "fichier tronqué");
    }
    std::memcpy(out, reader->bytes.data() + reader->offset, count);
    reader->offset += count;
}

// The levels of row y once libpng has turned it into 1 to 4 samples of 8 or 16 bits.
void TakeRow(GreyImage& image, const png_byte* row, int channels, int bitDepth, int y) {
    // Samples are interleaved: channel 1 of pixel 2 in an RGB row has index 2 * 3 + 1 = 7. PNG
    // stores 16-bit samples high byte first, so bytes 0x12 0x34 give 0x1234.
    const auto sample = [&](int x, int channel) -> std::uint32_t {
        const auto index = static_cast<std::size_t>(x * channels + channel);
        return bitDepth == 16 ? static_cast<std::uint32_t>(row[2 * index] << 8 | row[2 * index + 1])
                              : row[index];
    };
    std::uint16_t* out =
        image.levels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width);
    for (int x = 0; x < image.width; ++x) {
        // One or two channels are grey (and alpha), three or four colour (and alpha).
        out[x] = channels <= 2 ? static_cast<std::uint16_t>(sample(x, 0))
                               : Luma(sample(x, 0), sample(x, 1), sample(x, 2));
    }
}

// Answers false with reader.problem set, or with nothing set when the size check refused.
bool Decode(PngReader& reader, const ImageSizeCheck& sizeCheck, std::string& refusal) {
    // A jump from a callback lands here with a non-zero value. This path reads no local variable
    // of the function, since those changed after setjmp may be indeterminate.
    if (setjmp(png_jmpbuf(reader.png)) != 0) {
        return false;
    }
    png_set_read_fn(reader.png, &reader, ReadFromBytes);
    png_set_benign_errors(reader.png, 0);
    png_read_info(reader.png, reader.info);
    const auto width = static_cast<int>(png_get_image_width(reader.png, reader.info));
    const auto height = static_cast<int>(png_get_image_height(reader.png, reader.info));
    // The size is known from the header alone, so an image that is refused costs no pixel buffer.
    refusal = sizeCheck(width, height, 1);
    if (!refusal.empty()) {
        return false;
    }
    const int colorType = png_get_color_type(reader.png, reader.info);
    // Palette indices are not grey levels. Expanded to colour, they reach TakeRow as three
    // channels, or four with transparency, and go through Luma.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(reader.png);
    }
    // Scales the samples as well as unpacking them: a 4-bit 5 becomes 85 and a 1-bit 1 becomes
    // 255. That is why white is 255 for these depths.
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(reader.png);
    }
    png_set_interlace_handling(reader.png);
    // Has to follow the transformations above and precede the queries below, which then describe
    // the rows as they will be delivered, not as the file stores them.
    png_read_update_info(reader.png, reader.info);

    const int bitDepth = png_get_bit_depth(reader.png, reader.info);
    const int channels = png_get_channels(reader.png, reader.info);
    const std::size_t rowBytes = png_get_rowbytes(reader.png, reader.info);
    reader.rows.resize(rowBytes * static_cast<std::size_t>(height));
    reader.rowPointers.resize(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < reader.rowPointers.size(); ++y) {
        // The pointers go into one contiguous buffer, so rows must not be resized after this.
        reader.rowPointers[y] = reader.rows.data() + y * rowBytes;
    }
    png_read_image(reader.png, reader.rowPointers.data());
    // The chunks after the pixels are checked too: a file cut short there is damaged as well.
    png_read_end(reader.png, nullptr);

    reader.image.width = width;
    reader.image.height = height;
    reader.image.white = bitDepth == 16 ? 65535 : 255;
    reader.image.levels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        TakeRow(reader.image, reader.rowPointers[static_cast<std::size_t>(y)], channels, bitDepth,
                y);
    }
    return true;
}

// State of one encoding; the row pointers refer to the caller's pixels, which must outlive the
// call to Encode.
struct PngWriter {
    std::string bytes;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rowPointers;
};

// libpng hands over the file piece by piece, in order, so appending is enough.
void WriteToBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    writer->bytes.append(reinterpret_cast<const char*>(data), count);
}

// With a null flush function libpng would fall back on its own, which takes the I/O pointer for a
// FILE.
void FlushNothing(png_structp) {}

bool Encode(PngWriter& writer, int width, int height) {
    if (setjmp(png_jmpbuf(writer.png)) != 0) {
        return false;
    }
    png_set_write_fn(writer.png, &writer, WriteToBytes, FlushNothing);
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    png_write_image(writer.png, writer.rowPointers.data());
    png_write_end(writer.png, nullptr);
    return true;
}

// Drops the message, since WriteGreyPng reports each failure the same way.
void OnWriteProblem(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

}  // namespace

GreyImageRead ReadPng(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    PngReader reader;
    reader.bytes = bytes;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnProblem, OnProblem);
    if (reader.png != nullptr) {
        reader.info = png_create_info_struct(reader.png);
    }
    // Covers both failures: info also stays null when png itself could not be created.
    if (reader.info == nullptr) {
        png_destroy_read_struct(&reader.png, nullptr, nullptr);
        return {std::nullopt, "mémoire insuffisante pour lire l'image PNG"};
    }
    std::string refusal;
    const bool decoded = Decode(reader, sizeCheck, refusal);
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    if (decoded) {
        return {std::move(reader.image), ""};
    }
    // A refusal by the size check leaves problem empty, so it is told apart here from damage.
    if (!refusal.empty()) {
        return {std::nullopt, refusal};
    }
    return {std::nullopt, "image PNG endommagée (" + reader.problem + ")"};
}

// pixels must hold at least width * height bytes, as the row pointers are computed without a
// check. A failure of libpng comes out as std::bad_alloc.
std::string WriteGreyPng(int width, int height, const std::vector<std::uint8_t>& pixels) {
    PngWriter writer;
    writer.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnWriteProblem, OnWriteProblem);
    if (writer.png != nullptr) {
        writer.info = png_create_info_struct(writer.png);
    }
    // libpng reads the rows through non-const pointers but does not write to them.
    auto* first = const_cast<png_bytep>(pixels.data());
    for (int y = 0; y < height; ++y) {
        writer.rowPointers.push_back(first +
                                     static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    const bool encoded = writer.info != nullptr && Encode(writer, width, height);
    png_destroy_write_struct(&writer.png, &writer.info);
    if (!encoded) {
        throw std::bad_alloc();
    }
    // A member is not moved implicitly on return; without std::move the bytes would be copied.
    return std::move(writer.bytes);
}
