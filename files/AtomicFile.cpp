#include "files/AtomicFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "files/EndingSignals.h"
#include "files/TemporaryFile.h"

namespace {

// A file descriptor, closed with its owner.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() { Close(); }

    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    // False when closing reports an error (a network file system may report a failed write
    // only then).
    bool Close() { return fd < 0 || ::close(std::exchange(fd, -1)) == 0; }

  private:
    int fd = -1;
};

// The checks before a run open nothing for writing (O_PATH): a FIFO's reader would see an end
// of file when the check closed it, and a device would be woken for nothing.
enum class Purpose { Check, Write };

// Where the bytes for a path go.
struct Destination {
    // LinkToNewFile: a link to a file that does not exist yet, which only a write can judge.
    // Replaced: the file opened was replaced meanwhile (another write of it finished), so the
    // path is to be followed again.
    enum class Kind { Refused, Replace, InPlace, LinkToNewFile, Replaced };
    Kind kind = Kind::Refused;
    // Replace: the folder, the name of the file in it, and its mode when it exists already.
    Descriptor folder;
    std::string name;
    std::optional<mode_t> existingMode;
    // InPlace: what to write to, and whether it is a regular file of its own to cut to length.
    Descriptor file;
    bool truncate = false;
};

bool IsLink(const std::string& path) {
    struct stat link {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The standard stream (1 or 2) that is this file; -1 when neither is.
int StandardStream(const struct stat& file) {
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        if (::fstat(stream, &open) == 0 && SameFile(open, file)) {
            return stream;
        }
    }
    return -1;
}

// Splits an absolute or relative path into its folder, opened, and the last name.
Destination InFolder(const std::string& path) {
    Destination destination;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    destination.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    destination.folder = Descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (destination.name.empty() || !destination.folder) {
        return {};
    }
    destination.kind = Destination::Kind::Replace;
    return destination;
}

// The name of an open file, to rename a new file over it. The kernel's own name for it, from
// /proc, is the end of the links that it followed and judged when it opened the file; without
// /proc, realpath resolves the path again. Either way the caller checks that the name leads to
// the very file that was opened, and renames over it only when that file has no other name,
// so the rename replaces exactly what the kernel let this process write.
std::string OpenFileName(int fd, const std::string& path) {
    std::array<char, PATH_MAX> buffer{};
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(own.c_str(), buffer.data(), buffer.size());
    if (length > 0 && static_cast<std::size_t>(length) < buffer.size() && buffer[0] == '/') {
        return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

Destination InPlace(Descriptor file, bool truncate) {
    Destination destination;
    destination.kind = Destination::Kind::InPlace;
    destination.file = std::move(file);
    destination.truncate = truncate;
    return destination;
}

// Whether this process may rename a new file over file in folder: it must be able to write the
// folder, and a sticky folder leaves that to the owner of the file or of the folder.
bool MayReplaceIn(const Descriptor& folder, const struct stat& file) {
    struct stat holder {};
    if (::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0 ||
        ::fstat(folder.get(), &holder) != 0) {
        return false;
    }
    const uid_t self = ::geteuid();
    return (holder.st_mode & S_ISVTX) == 0 || self == 0 || self == file.st_uid ||
           self == holder.st_uid;
}

// An existing regular file with a single name: replaced in the folder that holds it, or written
// in place where the folder allows no rename over it, rather than refused although this process
// may write it.
Destination Replacement(Descriptor file, const struct stat& opened, const std::string& path) {
    const std::string name = OpenFileName(file.get(), path);
    if (name.empty()) {
        return {};
    }
    Destination destination = InFolder(name);
    struct stat there {};
    struct stat now {};
    const bool found = destination.kind != Destination::Kind::Refused &&
                       ::fstatat(destination.folder.get(), destination.name.c_str(), &there,
                                 AT_SYMLINK_NOFOLLOW) == 0;
    // A file replaced since it was opened has no name left (the kernel calls it "NAME
    // (deleted)"), or its name leads to the new file.
    const bool gone = ::fstat(file.get(), &now) == 0 && now.st_nlink == 0;
    if (!found && !gone) {
        return {};
    }
    if (gone || !SameFile(there, opened)) {
        Destination replaced;
        replaced.kind = Destination::Kind::Replaced;
        return replaced;
    }
    if (!MayReplaceIn(destination.folder, opened)) {
        return InPlace(std::move(file), true);
    }
    destination.existingMode = opened.st_mode & 07777;
    return destination;
}

// Where a write of path goes, found as open(2) finds it. An existing file is opened for the
// write as a shell's `>` opens it, with O_CREAT, which is what the kernel's protection of
// world-writable sticky folders judges (fs.protected_regular and fs.protected_fifos refuse,
// even root, another user's file or FIFO there); it is found first without O_CREAT, so that a
// new file is created only by the rename of its complete temporary.
Destination Find(const std::string& path, Purpose purpose) {
    Descriptor file(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (file && purpose == Purpose::Write) {
        file = Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    } else if (!file && errno == ENOENT) {
        if (!IsLink(path)) {
            Destination destination = InFolder(path);
            const bool creatable =
                ::faccessat(destination.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
            return purpose == Purpose::Write || creatable ? std::move(destination) : Destination{};
        }
        // A link to a file that does not exist yet: only creating the file shows whether the
        // kernel lets this process follow the link and where it leads, so the check cannot
        // tell, and the write creates the file through the link, as `>` would, then replaces
        // it like any other.
        if (purpose == Purpose::Check) {
            Destination unjudged;
            unjudged.kind = Destination::Kind::LinkToNewFile;
            return unjudged;
        }
        file = Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    }
    struct stat opened {};
    if (!file || ::fstat(file.get(), &opened) != 0 || S_ISDIR(opened.st_mode) ||
        (purpose == Purpose::Check && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)) {
        return {};
    }
    if (const int stream = StandardStream(opened); stream >= 0) {
        return InPlace(Descriptor(::dup(stream)), false);
    }
    if (!S_ISREG(opened.st_mode) || opened.st_nlink > 1) {
        return InPlace(std::move(file), S_ISREG(opened.st_mode));
    }
    return Replacement(std::move(file), opened, path);
}

// Find, followed again while other writes keep replacing the file under it (threads of this
// process writing it at once); a few times at most.
Destination Follow(const std::string& path, Purpose purpose) {
    constexpr int Attempts = 8;
    Destination destination = Find(path, purpose);
    for (int attempt = 1; attempt < Attempts && destination.kind == Destination::Kind::Replaced;
         ++attempt) {
        destination = Find(path, purpose);
    }
    return destination;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The bytes go to the temporary as the writer makes them; it replaces the file once the last is
// written and flushed.
AtomicFile::Result Replace(const Destination& destination, const AtomicFile::Writer& writer) {
    TemporaryFile temporary(destination.folder.get(), destination.name,
                            destination.existingMode.value_or(0666));
    const int fd = temporary.Descriptor();
    if (fd < 0) {
        return AtomicFile::Result::WriteFailed;
    }
    // Created under the umask; an existing file's own mode is given back exactly.
    const bool written =
        (!destination.existingMode || ::fchmod(fd, *destination.existingMode) == 0) && writer(fd) &&
        ::fsync(fd) == 0;
    return written && temporary.ReplaceTarget() ? AtomicFile::Result::Saved
                                                : AtomicFile::Result::WriteFailed;
}

// Claims the room for size bytes before any old byte is overwritten, so that a full disk or
// the file-size limit fails the write while the file is still whole. The file keeps its length
// meanwhile. A file system that cannot reserve room (EOPNOTSUPP) is written without, and one
// that writes every block anew (copy on write) may still run out half-way.
bool Reserve(int fd, std::size_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    int reserved = 0;
    do {
        reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
    } while (reserved != 0 && errno == EINTR);
    return reserved == 0 || errno == EOPNOTSUPP;
}

// The folder of the spools: TMPDIR when it names one, else /tmp, as other programs spill there.
Descriptor SpoolFolder() {
    const char* const chosen = std::getenv("TMPDIR");
    const std::string folder = chosen != nullptr && chosen[0] == '/' ? chosen : "/tmp";
    return Descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Copies the first size bytes of the spool to fd, at its offset, a block at a time.
bool CopySpool(int spool, std::size_t size, int fd) {
    constexpr std::size_t Block = std::size_t{1} << 20;
    std::vector<char> block(std::min(size, Block));
    for (std::size_t done = 0; done < size;) {
        const ssize_t got =
            ::pread(spool, block.data(), std::min(size - done, Block), static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 ||
            !WriteAll(fd, std::string_view(block.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Size bytes that copy writes at fd's offset, in place: the target's room is reserved for them
// before any old byte is overwritten, and a regular file is rewritten with the ending signals
// held, so that Ctrl+C or a cancelled job finds it either as it was or complete; what is not a
// regular file (a FIFO whose reader stalls, a terminal) leaves them free.
AtomicFile::Result WriteInPlace(Destination& destination, std::size_t size,
                                const std::function<bool(int fd)>& copy) {
    const int fd = destination.file.get();
    bool written = false;
    if (destination.truncate) {
        if (Reserve(fd, size)) {
            const EndingSignals::Hold hold;
            written = copy(fd) && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        }
        written = written && ::fsync(fd) == 0;
    } else {
        written = copy(fd);
    }
    written = destination.file.Close() && written;
    return written ? AtomicFile::Result::Saved : AtomicFile::Result::WriteFailed;
}

// A writer's bytes in place: it fills a spool first, so that it may seek in a regular file
// whatever the target is and their size is known before the target is touched.
AtomicFile::Result SpoolInPlace(Destination& destination, const AtomicFile::Writer& writer) {
    const Descriptor folder = SpoolFolder();
    const TemporaryFile spool(folder.get(), "spool", 0600);
    struct stat spooled {};
    if (spool.Descriptor() < 0 || !writer(spool.Descriptor()) ||
        ::fstat(spool.Descriptor(), &spooled) != 0) {
        return AtomicFile::Result::WriteFailed;
    }
    const auto size = static_cast<std::size_t>(spooled.st_size);
    return WriteInPlace(destination, size,
                        [&](int fd) { return CopySpool(spool.Descriptor(), size, fd); });
}

}  // namespace

AtomicFile::AtomicFile(std::string p)
    : path(std::move(p)),
      writable(Follow(path, Purpose::Check).kind != Destination::Kind::Refused) {}

AtomicFile::Result AtomicFile::Commit(std::string_view bytes) {
    return Commit([bytes](int fd) { return WriteAll(fd, bytes); }, &bytes);
}

AtomicFile::Result AtomicFile::Commit(const Writer& writer) {
    return Commit(writer, nullptr);
}

AtomicFile::Result AtomicFile::Commit(const Writer& writer, const std::string_view* bytes) {
    if (!writable) {
        return Result::CannotOpen;
    }
    Destination destination = Follow(path, Purpose::Write);
    switch (destination.kind) {
        case Destination::Kind::Replace:
            return Replace(destination, writer);
        case Destination::Kind::InPlace:
            return bytes != nullptr ? WriteInPlace(destination, bytes->size(), writer)
                                    : SpoolInPlace(destination, writer);
        case Destination::Kind::LinkToNewFile:
        case Destination::Kind::Replaced:
        case Destination::Kind::Refused:
            break;
    }
    return Result::CannotOpen;
}

AtomicFile::Result AtomicFile::Write(const std::string& path, std::string_view bytes) {
    AtomicFile file(path);
    return file.Commit(bytes);
}
