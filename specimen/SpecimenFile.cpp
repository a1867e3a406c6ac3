#include "specimen/SpecimenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>

#include "core/SimSettings.h"
#include "specimen/TiffFile.h"

namespace {

// Far more than the largest image the limits let through in a format read whole (all but TIFF
// and raw volumes, which are read a page at a time): a larger file is not read into memory.
constexpr std::size_t MaxFileBytes = std::size_t{1} << 28;

// What a file that is not a regular one is, in the words of the refusal, and what was expected.
std::string NotARegularFile(mode_t mode, const char* expected) {
    const char* kind = S_ISDIR(mode)                    ? "un dossier"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "un périphérique"
                       : S_ISFIFO(mode)                 ? "un tube"
                       : S_ISSOCK(mode)                 ? "une socket"
                                                        : "d'un type inconnu";
    return std::string("ce n'est pas un fichier ordinaire mais ") + kind + " : " + expected;
}

const char* const Unreadable = "impossible de lire le fichier";

// A regular file open for reading, with the size it had then, or why it is not.
class OpenFile {
  public:
    explicit OpenFile(const std::string& path,
                      const char* expected = "une image ou un volume brut est attendu");
    ~OpenFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    ImageBytes Bytes() const { return ImageBytes::OfFile(fd, size); }

    int fd = -1;
    std::uint64_t size = 0;
    std::string error;
    bool unreadable = false;

  private:
    void Refuse(std::string why, bool cannotRead = false) {
        error = std::move(why);
        unreadable = cannotRead;
    }
};

// The kind is checked before opening, so that a pipe or a device is never opened (opening a
// pipe waits for a writer), and again on the open descriptor, which is what is read;
// O_NONBLOCK keeps a pipe put there in between from blocking the open.
OpenFile::OpenFile(const std::string& path, const char* expected) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) {
        Refuse(Unreadable, true);
        return;
    }
    if (!S_ISREG(named.st_mode)) {
        Refuse(NotARegularFile(named.st_mode, expected));
        return;
    }
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0) {
        Refuse(Unreadable, true);
    } else if (!S_ISREG(opened.st_mode)) {
        Refuse(NotARegularFile(opened.st_mode, expected));
    } else {
        size = static_cast<std::uint64_t>(opened.st_size);
    }
}

// The whole of a regular file of at most MaxFileBytes. One byte more than its size is asked
// for: a file still growing is not read.
SpecimenRead ReadWhole(const OpenFile& file, std::string& bytes) {
    if (file.size > MaxFileBytes) {
        return {std::nullopt, "fichier de plus de 256 Mio : trop gros pour une image du réseau"};
    }
    bytes.assign(static_cast<std::size_t>(file.size) + 1, '\0');
    const std::int64_t got =
        ImageBytes::OfFile(file.fd, file.size + 1).Read(0, bytes.data(), bytes.size());
    if (got < 0 || static_cast<std::uint64_t>(got) > file.size) {
        return {std::nullopt, Unreadable, true};
    }
    bytes.resize(static_cast<std::size_t>(got));
    return {};
}

}  // namespace

std::string ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    const OpenFile file(path, "un fichier texte est attendu");
    if (!file.error.empty()) {
        return file.error;
    }
    if (file.size > maxBytes) {
        return "fichier de plus de " + std::to_string(maxBytes) + " octets";
    }
    return ReadWhole(file, bytes).error;
}

namespace {

// Both bounds are admitted. The text starts at the number, as the caller puts the image's size in
// front.
std::string OutsideLimits(int value, int low, int high, const std::string& what) {
    if (value >= low && value <= high) {
        return "";
    }
    return std::to_string(value) + " " + what + " alors que le réseau en admet " +
           std::to_string(low) + " à " + std::to_string(high);
}

// "16777216 (256³)": a number of cells, and its side when it is a cube.
std::string CellsText(std::int64_t cells) {
    std::int64_t side = 1;
    // Counting in integers keeps the cube test exact: 16777216 stops at 256, since 257³ is
    // 16974593.
    while ((side + 1) * (side + 1) * (side + 1) <= cells) {
        ++side;
    }
    const std::string text = std::to_string(cells);
    return side * side * side == cells ? text + " (" + std::to_string(side) + "³)" : text;
}

}  // namespace

std::string SpecimenSizeRefusal(int width, int height, int pages, FlowDirection direction,
                                const SpecimenLimits& limits) {
    const bool alongZ = direction == FlowDirection::Z;
    const auto [rows, thickness, layers] = OrientedSize(width, height, pages, direction);
    const std::string size =
        pages == 1
            ? "l'image de " + std::to_string(width) + " × " + std::to_string(height) + " pixels"
            : "le volume de " + std::to_string(width) + " × " + std::to_string(height) + " × " +
                  std::to_string(pages) + " pixels";
    if (pages > limits.maxLayers && limits.maxLayers == 1) {
        return "fichier de " + std::to_string(pages) +
               " pages : c'est un volume, alors que seule une image en deux dimensions (d'une "
               "page) "
               "est admise";
    }
    if (alongZ && pages == 1) {
        return size +
               " n'a qu'une page, que --direction z traverserait : z est pour un "
               "volume, x ou y pour une image";
    }
    std::string outside = OutsideLimits(rows, limits.minRows, limits.maxRows, "lignes");
    if (outside.empty()) {
        outside =
            OutsideLimits(thickness, limits.minWidth, limits.maxWidth, "colonnes d'éprouvette");
    }
    if (!outside.empty()) {
        // The lattice adds the reservoir and the exit column to the specimen's columns.
        return size + " donne " + outside + " (soit " +
               std::to_string(limits.minWidth + FirstSpecimenColumn) + " à " +
               std::to_string(limits.maxWidth + FirstSpecimenColumn) +
               " colonnes avec le réservoir et la sortie)";
    }
    if (layers < 1 || layers > limits.maxLayers) {
        return size + " donne " + OutsideLimits(layers, 1, limits.maxLayers, "couches");
    }
    const int columns = thickness + FirstSpecimenColumn;
    const std::int64_t cells = std::int64_t{rows} * columns * layers;
    if (limits.maxCells > 0 && cells > limits.maxCells) {
        return size + " donne un réseau de " + std::to_string(rows) + " × " +
               std::to_string(columns) + " × " + std::to_string(layers) + " = " +
               std::to_string(cells) + " cellules alors qu'il en admet au plus " +
               CellsText(limits.maxCells);
    }
    return "";
}

namespace {

// The specimen of the file at path, holding the layers keep names once the size is known (every
// layer when it is null).
SpecimenRead ReadSpecimen(const std::string& path, const PhaseRule& rule, FlowDirection direction,
                          const SpecimenLimits& limits, const std::optional<RawSize>& rawSize,
                          const LayerChoice* keep) {
    const OpenFile file(path);
    if (!file.error.empty()) {
        return {std::nullopt, file.error, file.unreadable};
    }
    char head[4] = {};
    const std::int64_t headBytes = file.Bytes().Read(0, head, sizeof head);
    if (headBytes < 0) {
        return {std::nullopt, Unreadable, true};
    }
    // The specimen is made once the size passes.
    SpecimenBuilder builder(rule, direction);
    const auto sizeCheck = [&](int width, int height, int pages) {
        std::string refusal = SpecimenSizeRefusal(width, height, pages, direction, limits);
        if (!refusal.empty()) {
            return refusal;
        }
        if (keep == nullptr) {
            builder.Begin(width, height, pages);
            return refusal;
        }
        const auto [rows, columns, layers] = OrientedSize(width, height, pages, direction);
        const std::vector<int> kept = (*keep)(rows, columns, layers);
        const bool within = !kept.empty() && std::ranges::all_of(kept, [layers](int layer) {
            return layer >= 0 && layer < layers;
        });
        assert(within && "the layers kept lie within the specimen");
        if (!within) {
            return "couches à lire hors des " + std::to_string(layers) + " couches de l'éprouvette";
        }
        builder.Begin(width, height, pages, kept);
        return refusal;
    };
    if (rawSize || IsTiff(std::string_view(head, static_cast<std::size_t>(headBytes)))) {
        // A volume, a page at a time, those the specimen wants alone decoded.
        const auto wanted = [&builder](int page) { return builder.Wants(page); };
        const auto addPage = [&builder](const GreyImage& page) { builder.AddPage(page); };
        std::string error = rawSize
                                ? ReadRawPages(file.Bytes(), *rawSize, sizeCheck, addPage, wanted)
                                : ReadTiffPages(file.Bytes(), sizeCheck, addPage, wanted);
        if (!error.empty()) {
            return {std::nullopt, std::move(error)};
        }
        return builder.Finish();
    }
    std::string bytes;
    if (SpecimenRead refused = ReadWhole(file, bytes); !refused.error.empty()) {
        return refused;
    }
    const GreyImageRead image = ReadGreyImage(bytes, sizeCheck);
    if (!image.image) {
        return {std::nullopt, image.error};
    }
    builder.AddImage(*image.image);
    return builder.Finish();
}

}  // namespace

SpecimenRead LoadSpecimen(const std::string& path, const PhaseRule& rule, FlowDirection direction,
                          const SpecimenLimits& limits, const std::optional<RawSize>& rawSize) {
    return ReadSpecimen(path, rule, direction, limits, rawSize, nullptr);
}

SpecimenRead LoadSpecimenLayers(const std::string& path, const PhaseRule& rule,
                                FlowDirection direction, const SpecimenLimits& limits,
                                const std::optional<RawSize>& rawSize, const LayerChoice& keep) {
    return ReadSpecimen(path, rule, direction, limits, rawSize, &keep);
}
