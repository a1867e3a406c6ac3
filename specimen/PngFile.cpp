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
    const ImageSizeCheck* sizeCheck = nullptr;
    std::string refusal;  // the size check's
    std::string problem;  // libpng's own words for the damage, or ours
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool ended = false;  // the end chunk was reached
    int bitDepth = 0;
    int channels = 0;
    std::vector<png_color> palette;  // a palette image's colours, its rows indices into them
    std::size_t rowBytes = 0;
    std::vector<png_byte> rows;
    GreyImage image;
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

// Once the header chunks are read: the size check, then rows of 1 to 4 samples of 8 or 16 bits,
// a palette image's as one index a byte.
void OnInfo(png_structp png, png_infop info) {
    auto* reader = static_cast<PngReader*>(png_get_progressive_ptr(png));
    const auto width = static_cast<int>(png_get_image_width(png, info));
    const auto height = static_cast<int>(png_get_image_height(png, info));
    reader->refusal = (*reader->sizeCheck)(width, height, 1);
    if (!reader->refusal.empty()) {
        png_longjmp(png, 1);
    }
    const int colorType = png_get_color_type(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        reader->palette.assign(colours, colours + count);
        png_set_packing(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    reader->bitDepth = png_get_bit_depth(png, info);
    reader->channels = png_get_channels(png, info);
    reader->rowBytes = png_get_rowbytes(png, info);
    reader->rows.assign(reader->rowBytes * static_cast<std::size_t>(height), 0);
    reader->image.width = width;
    reader->image.height = height;
}

// A row of one pass; libpng puts an interlaced pass's pixels in their places.
void OnRow(png_structp png, png_bytep row, png_uint_32 y, int) {
    auto* reader = static_cast<PngReader*>(png_get_progressive_ptr(png));
    if (y < static_cast<png_uint_32>(reader->image.height)) {
        png_progressive_combine_row(png, reader->rows.data() + y * reader->rowBytes, row);
    }
}

void OnEnd(png_structp png, png_infop) {
    static_cast<PngReader*>(png_get_progressive_ptr(png))->ended = true;
}

// Whether every row of every pass was read: a compressed stream may end before the last row,
// which libpng's reader of a stream in pieces lets by.
bool ReadEveryRow(png_structp png, const PngReader& reader) {
    return png_get_interlace_type(png, reader.info) != PNG_INTERLACE_NONE
               ? png_get_current_pass_number(png) >= 7
               : png_get_current_row_number(png) == static_cast<png_uint_32>(reader.image.height);
}

// The bytes are fed to libpng's reader of a stream in pieces rather than its reader of whole
// images: that one inflates whatever compressed data follows the last row before it says that
// there is too much, this one stops at its first byte.
bool Inflate(PngReader& reader) {
    if (setjmp(png_jmpbuf(reader.png)) != 0) {
        return false;
    }
    png_set_benign_errors(reader.png, 0);
    png_set_progressive_read_fn(reader.png, &reader, OnInfo, OnRow, OnEnd);
    // libpng reads the bytes through a non-const pointer but does not write to them.
    png_process_data(reader.png, reader.info,
                     reinterpret_cast<png_bytep>(const_cast<char*>(reader.bytes.data())),
                     reader.bytes.size());
    if (!reader.ended) {
        reader.problem = "fichier tronqué";
        return false;
    }
    if (!ReadEveryRow(reader.png, reader)) {
        reader.problem = "données de l'image incomplètes";
        return false;
    }
    return true;
}

// Sample channel of pixel x of a row of 8- or 16-bit samples.
std::uint32_t Sample(const PngReader& reader, const png_byte* row, int x, int channel) {
    const auto index = static_cast<std::size_t>(x * reader.channels + channel);
    return reader.bitDepth == 16
               ? static_cast<std::uint32_t>(row[2 * index] << 8 | row[2 * index + 1])
               : row[index];
}

// The levels of the rows; false with reader.problem set for a palette index past the palette.
bool TakeLevels(PngReader& reader) {
    GreyImage& image = reader.image;
    image.white = reader.bitDepth == 16 ? 65535 : 255;
    image.levels.resize(static_cast<std::size_t>(image.width) *
                        static_cast<std::size_t>(image.height));
    std::uint16_t* out = image.levels.data();
    for (int y = 0; y < image.height; ++y) {
        const png_byte* row = reader.rows.data() + static_cast<std::size_t>(y) * reader.rowBytes;
        const auto sample = [&](int x, int channel) { return Sample(reader, row, x, channel); };
        for (int x = 0; x < image.width; ++x, ++out) {
            if (!reader.palette.empty()) {
                const std::uint32_t index = sample(x, 0);
                if (index >= reader.palette.size()) {
                    reader.problem = PaletteIndexDamage(
                        index, static_cast<std::uint32_t>(reader.palette.size()));
                    return false;
                }
                const png_color& c = reader.palette[index];
                *out = Luma(c.red, c.green, c.blue);
            } else {
                // One or two channels are grey (and alpha), three or four colour (and alpha).
                *out = reader.channels <= 2 ? static_cast<std::uint16_t>(sample(x, 0))
                                            : Luma(sample(x, 0), sample(x, 1), sample(x, 2));
            }
        }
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
    if (reader.info == nullptr) {
        png_destroy_read_struct(&reader.png, nullptr, nullptr);
        return {std::nullopt, "mémoire insuffisante pour lire l'image PNG"};
    }
    reader.sizeCheck = &sizeCheck;
    const bool inflated = Inflate(reader);
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    if (!reader.refusal.empty()) {
        return {std::nullopt, reader.refusal};
    }
    if (inflated && TakeLevels(reader)) {
        return {std::move(reader.image), ""};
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
