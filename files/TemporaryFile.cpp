#include "files/TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "files/EndingSignals.h"

namespace {

// The temporaries being written, for the signal handler, which may only read memory that is
// already there and call async-signal-safe functions. An entry's state changes by lock-free
// exchanges: the handler reads only a complete entry (Armed), and claims it (Reaping) before it
// reads it, so that its owner never reuses the entry under the handler's eyes.
enum State : int { Free, Filling, Armed, Reaping };

struct Pending {
    std::atomic<int> state{Free};
    int folder = -1;
    std::array<char, NAME_MAX + 1> name{};
};

static_assert(std::atomic<int>::is_always_lock_free);

// More than any caller writes at once; a write beyond them is unguarded, and a later write of
// the same file clears what it may leave.
std::array<Pending, 16> pending;

// Every temporary this process writes now, guarded or not, so that no write takes another's
// for a stale one.
std::set<std::string> live;

// Serialises the writers' own use of the table and of live (claiming, looking up, releasing),
// which the handler never waits for.
std::mutex pendingLock;

// Run by the ending signals' handler.
void RemovePending() {
    for (Pending& entry : pending) {
        int armed = Armed;
        if (entry.state.compare_exchange_strong(armed, Reaping)) {
            ::unlinkat(entry.folder, entry.name.data(), 0);
        }
    }
}

// Claims an entry for name in folder; -1 when the table is full. Call with pendingLock held.
int Arm(int folder, const std::string& name) {
    static const bool installed = (EndingSignals::SetCleanup(RemovePending), true);
    static_cast<void>(installed);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        int free = Free;
        if (pending[i].state.compare_exchange_strong(free, Filling)) {
            pending[i].folder = folder;
            const std::size_t length = name.copy(pending[i].name.data(), NAME_MAX);
            pending[i].name[length] = '\0';
            pending[i].state.store(Armed);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Gives an entry back. Call with pendingLock held.
void Release(int slot) {
    if (slot < 0) {
        return;
    }
    int armed = Armed;
    if (!pending[static_cast<std::size_t>(slot)].state.compare_exchange_strong(armed, Free)) {
        // The handler, on another thread, has claimed the entry: the process is ending.
        for (;;) {
            ::pause();
        }
    }
}

// A number that no other user can foresee, from the kernel's generator: the simulation's own
// generator is seeded, and a draw from it would change the run.
bool Unforeseeable(std::uint64_t& number) {
    ssize_t got = 0;
    do {
        got = ::getrandom(&number, sizeof number, 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof number);
}

std::string HostName() {
    std::array<char, 256> buffer{};
    std::string host;
    if (::gethostname(buffer.data(), buffer.size() - 1) == 0) {
        host = buffer.data();
    }
    // A file name holds the host name as it is, but for a separator or a byte a shell would
    // have to quote.
    for (char& c : host) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_') {
            c = '_';
        }
    }
    return host.empty() ? "localhost" : host;
}

// The random part of a temporary's name: always this many hexadecimal digits.
constexpr int RandomDigits = 16;

// What every temporary of name on this host begins with. A long name is shortened so that the
// temporary's name, whatever its process number, stays within the system's limit.
std::string Prefix(const std::string& name) {
    const std::string tag = ".quellane-" + HostName() + "-";
    constexpr std::size_t LongestNumber = 10;
    constexpr std::string_view Ending = ".tmp";
    const std::size_t room =
        NAME_MAX - 1 - tag.size() - LongestNumber - 1 - RandomDigits - Ending.size();
    std::string prefix(1, '.');
    prefix.append(name, 0, room).append(tag);
    return prefix;
}

// The process that wrote entry as its temporary for name; 0 when entry is no temporary of ours
// for name, following the pattern exactly.
pid_t OwnerOf(std::string_view entry, const std::string& name, const std::string& prefix) {
    if (!entry.starts_with(prefix)) {
        return 0;
    }
    const char* const first = entry.data() + prefix.size();
    const char* const last = entry.data() + entry.size();
    pid_t owner = 0;
    const auto [dash, error] = std::from_chars(first, last, owner);
    std::uint64_t random = 0;
    if (error != std::errc() || owner <= 0 || dash == last ||
        std::from_chars(dash + 1, last, random, 16).ec != std::errc() ||
        entry != TemporaryFile::NameFor(name, owner, random)) {
        return 0;
    }
    return owner;
}

// A temporary whose process has ended. The number of this very process may have been an
// earlier one's (containers number their processes alike at every start): its temporary is
// stale unless a write of this process uses it now.
bool IsStale(pid_t owner, const char* name) {
    if (owner == ::getpid()) {
        return !live.contains(name);
    }
    return ::kill(owner, 0) != 0 && errno == ESRCH;
}

// Removes the stale temporaries of name from folder. Call with pendingLock held.
void ClearStale(int folder, const std::string& name) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;  // a folder that may be written but not listed keeps what it holds
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const std::string prefix = Prefix(name);
    while (const dirent* entry = ::readdir(entries)) {
        const pid_t owner = OwnerOf(entry->d_name, name, prefix);
        struct stat file {};
        if (owner != 0 && IsStale(owner, entry->d_name) &&
            ::fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(file.st_mode)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

}  // namespace

std::string TemporaryFile::NameFor(const std::string& name, pid_t owner, std::uint64_t random) {
    std::array<char, RandomDigits + 1> digits{};
    std::snprintf(digits.data(), digits.size(), "%016" PRIx64, random);
    return Prefix(name) + std::to_string(owner) + "-" + digits.data() + ".tmp";
}

// Where something is under the chosen name already, a fresh one is drawn; a few times at most,
// since names of 64 random bits that are all taken mean that no name will do.
TemporaryFile::TemporaryFile(int parent, const std::string& name, mode_t mode)
    : folder(parent), target(name) {
    constexpr int Attempts = 8;
    const std::lock_guard guard(pendingLock);
    ClearStale(parent, name);
    std::uint64_t random = 0;
    for (int attempt = 0; attempt < Attempts && fd < 0 && Unforeseeable(random); ++attempt) {
        temporary = NameFor(name, ::getpid(), random);
        // Armed before the file exists, so that no moment has the file and not the entry.
        slot = Arm(parent, temporary);
        fd = ::openat(parent, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
        const int error = errno;
        if (fd < 0) {
            Release(std::exchange(slot, -1));
            if (error != EEXIST) {
                break;
            }
        }
    }
    if (fd >= 0) {
        live.insert(temporary);
    }
}

TemporaryFile::~TemporaryFile() {
    if (fd >= 0) {
        ::close(fd);
        ::unlinkat(folder, temporary.c_str(), 0);
    }
    // After a rename the handler could still claim the entry, but the name no longer exists.
    const std::lock_guard guard(pendingLock);
    Release(slot);
    live.erase(temporary);
}

bool TemporaryFile::ReplaceTarget() {
    const bool closed = ::close(std::exchange(fd, -1)) == 0;
    if (!closed || ::renameat(folder, temporary.c_str(), folder, target.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}
