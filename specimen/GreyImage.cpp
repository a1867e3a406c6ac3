/*
 * Reads and writes image bytes at given offsets, over memory or a file descriptor, and picks a
 * decoder from an image's first bytes. A negative fd selects memory in both directions, and
 * ImageOutput reads back through ImageBytes, so one set of bounds rules serves both. The size
 * check passes through untouched to the chosen decoder.
 */
#include "specimen/GreyImage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "specimen/BmpFile.h"
#include "specimen/PngFile.h"
#include "specimen/PnmFile.h"
#include "specimen/TiffFile.h"

namespace {

bool StartsWith(std::string_view bytes, std::string_view magic) {
    // substr clamps to the bytes present, so an input shorter than the magic compares unequal.
    return bytes.substr(0, magic.size()) == magic;
}

}  // namespace

std::int64_t ImageBytes::Read(std::uint64_t offset, void* out, std::size_t count) const {
    const std::uint64_t left = size - std::min(offset, size);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, count));
    if (fd < 0) {
        std::memcpy(out, memory.data() + offset, wanted);
        return static_cast<std::int64_t>(wanted);
    }
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t got = pread(fd, static_cast<char*>(out) + done, wanted - done,
                                  static_cast<off_t>(offset + done));
        // The file now ends before size: the caller gets the short count, not -1.
        if (got == 0) {
            break;
        }
        if (got < 0 && errno != EINTR) {
            return -1;
        }
        // An interrupted call adds 0 and is tried again.
        done += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return static_cast<std::int64_t>(done);
}

bool ImageOutput::Write(std::uint64_t offset, const void* bytes, std::size_t count) {
    if (fd < 0) {
        // Writing 4 bytes at offset 10 into 6 held bytes grows them to 14, with 6 to 9 zero, as a
        // gap in a file reads.
        if (memory.size() < offset + count) {
            memory.resize(static_cast<std::size_t>(offset) + count);
        }
        std::memcpy(memory.data() + offset, bytes, count);
    } else {
        for (std::size_t done = 0; done < count;) {
            const ssize_t put = pwrite(fd, static_cast<const char*>(bytes) + done, count - done,
                                       static_cast<off_t>(offset + done));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            // A write of 0 bytes counts as failure, or the loop could spin forever.
            if (put <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(put);
        }
    }
    // The maximum keeps the end in place when earlier bytes are rewritten.
    size = std::max<std::uint64_t>(size, offset + count);
    return true;
}

std::int64_t ImageOutput::Read(std::uint64_t offset, void* out, std::size_t count) const {
    return (fd < 0 ? ImageBytes::InMemory(memory) : ImageBytes::OfFile(fd, size))
        .Read(offset, out, count);
}

bool IsTiff(std::string_view head) {
    using namespace std::string_view_literals;
    // Both byte orders, classic (42, '*') and BigTIFF (43, '+'). Without the sv suffix each magic
    // would stop at its NUL, leaving "MM" alone to match.
    return StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv) ||
           StartsWith(head, "II+\0"sv) || StartsWith(head, "MM\0+"sv);
}

std::string PaletteIndexDamage(std::uint32_t index, std::uint32_t colours) {
    return "indice de palette " + std::to_string(index) + " alors que la palette a " +
           std::to_string(colours) + " couleurs";
}

GreyImageRead ReadGreyImage(std::string_view bytes, const ImageSizeCheck& sizeCheck) {
    using namespace std::string_view_literals;
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) {
        return ReadPng(bytes, sizeCheck);
    }
    if (IsTiff(bytes)) {
        return ReadTiff(bytes, sizeCheck);
    }
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') {
        return ReadPnm(bytes, sizeCheck);
    }
    if (StartsWith(bytes, "BM")) {
        return ReadBmpImage(bytes, sizeCheck);
    }
    return {std::nullopt, "format d'image inconnu (PNG, TIFF, PGM, PBM, PPM ou BMP attendu)"};
}
