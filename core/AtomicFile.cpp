#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// The mode a plain fopen would give a new file, or the existing file's own mode.
mode_t TargetMode(const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        return existing.st_mode & 07777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file that opening path for writing would write: the end of its chain of links, so that
// the rename replaces that file and not the link.
std::string FollowLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path file = path;
    std::error_code error;
    for (int hop = 0; hop < 40 && fs::is_symlink(file, error); ++hop) {
        const fs::path link = fs::read_symlink(file, error);
        if (error) {
            break;
        }
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    return file.string();
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : target(FollowLinks(path)) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 &&
        (!S_ISREG(existing.st_mode) ||
         ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
        return;  // a directory, a device, or a file this process may not write
    }
    std::vector<char> name(target.begin(), target.end());
    const std::string_view suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return;
    }
    temporary = name.data();
    ::fchmod(fd, TargetMode(target));
    file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

AtomicFile::~AtomicFile() {
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
    }
}

AtomicFile::Result AtomicFile::Commit(std::string_view bytes) {
    if (file == nullptr) {
        return Result::CannotOpen;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fflush(file) == 0 && written;
    written = ::fsync(::fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    file = nullptr;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        return Result::WriteFailed;
    }
    temporary.clear();
    return Result::Saved;
}

AtomicFile::Result AtomicFile::Write(const std::string& path, std::string_view bytes) {
    AtomicFile out(path);
    return out.Commit(bytes);
}
