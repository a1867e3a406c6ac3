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
        if (got == 0) {
            break;
        }
        if (got < 0 && errno != EINTR) {
            return -1;
        }
        done += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return static_cast<std::int64_t>(done);
}

bool IsTiff(std::string_view head) {
    using namespace std::string_view_literals;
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
