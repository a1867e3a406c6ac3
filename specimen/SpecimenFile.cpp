#include "specimen/SpecimenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/SimSettings.h"

namespace {

// Far more than the largest image the limits let through, in any format: a larger file is not
// read into memory.
constexpr std::size_t MaxFileBytes = std::size_t{1} << 28;

// What a file that is not a regular one is, in the words of the refusal.
std::string NotARegularFile(mode_t mode) {
    const char* kind = S_ISDIR(mode)                    ? "un dossier"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "un périphérique"
                       : S_ISFIFO(mode)                 ? "un tube"
                       : S_ISSOCK(mode)                 ? "une socket"
                                                        : "d'un type inconnu";
    return std::string("ce n'est pas un fichier ordinaire mais ") + kind +
           " : une image ou un volume brut est attendu";
}

struct FileBytes {
    std::string bytes;
    std::string error;
    bool unreadable = false;
};

FileBytes Refused(std::string error, bool unreadable = false) {
    return {"", std::move(error), unreadable};
}

const char* const Unreadable = "impossible de lire le fichier";

// The bytes of the regular file open on fd, which fstat says holds size bytes. One byte more
// than that is asked for: a file still growing is not read.
FileBytes ReadRegularFile(int fd, std::size_t size) {
    std::string bytes(size + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got == 0) {
            bytes.resize(done);
            return {std::move(bytes), "", false};
        }
        if (got < 0 && errno != EINTR) {
            break;
        }
        done += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return Refused(Unreadable, true);
}

// The whole of a regular file of at most MaxFileBytes. The kind is checked before opening, so
// that a pipe or a device is never opened (opening a pipe waits for a writer), and again on the
// open descriptor, which is what is read; O_NONBLOCK keeps a pipe put there in between from
// blocking the open.
FileBytes ReadSpecimenFile(const std::string& path) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) {
        return Refused(Unreadable, true);
    }
    if (!S_ISREG(named.st_mode)) {
        return Refused(NotARegularFile(named.st_mode));
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return Refused(Unreadable, true);
    }
    struct stat opened {};
    FileBytes file;
    if (fstat(fd, &opened) != 0) {
        file = Refused(Unreadable, true);
    } else if (!S_ISREG(opened.st_mode)) {
        file = Refused(NotARegularFile(opened.st_mode));
    } else if (static_cast<std::uint64_t>(opened.st_size) > MaxFileBytes) {
        file = Refused("fichier de plus de 256 Mio : trop gros pour une image du réseau");
    } else {
        file = ReadRegularFile(fd, static_cast<std::size_t>(opened.st_size));
    }
    close(fd);
    return file;
}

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
    while ((side + 1) * (side + 1) * (side + 1) <= cells) {
        ++side;
    }
    const std::string text = std::to_string(cells);
    return side * side * side == cells ? text + " (" + std::to_string(side) + "³)" : text;
}

}  // namespace

std::string SpecimenSizeRefusal(int width, int height, int pages, FlowDirection direction,
                                const SpecimenLimits& limits) {
    const bool alongX = direction == FlowDirection::X;
    const int rows = alongX ? height : width;
    const int thickness = alongX ? width : height;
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
    if (pages < 1 || pages > limits.maxLayers) {
        return size + " donne " + OutsideLimits(pages, 1, limits.maxLayers, "couches");
    }
    const int columns = thickness + FirstSpecimenColumn;
    const std::int64_t cells = std::int64_t{rows} * columns * pages;
    if (limits.maxCells > 0 && cells > limits.maxCells) {
        return size + " donne un réseau de " + std::to_string(rows) + " × " +
               std::to_string(columns) + " × " + std::to_string(pages) + " = " +
               std::to_string(cells) + " cellules alors qu'il en admet au plus " +
               CellsText(limits.maxCells);
    }
    return "";
}

SpecimenRead LoadSpecimen(const std::string& path, const PhaseRule& rule, FlowDirection direction,
                          const SpecimenLimits& limits, const std::optional<RawSize>& rawSize) {
    const FileBytes file = ReadSpecimenFile(path);
    if (!file.error.empty()) {
        return {std::nullopt, file.error, file.unreadable};
    }
    const std::string& bytes = file.bytes;

    const auto sizeCheck = [&](int width, int height, int pages) {
        return SpecimenSizeRefusal(width, height, pages, direction, limits);
    };
    GreyImageRead image =
        rawSize ? ReadRawVolume(bytes, *rawSize, sizeCheck) : ReadGreyImage(bytes, sizeCheck);
    if (!image.image) {
        return {std::nullopt, image.error};
    }
    return SpecimenFromImage(*image.image, rule, direction);
}
