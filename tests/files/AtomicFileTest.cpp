// Files replaced only once their new content is complete, and written where opening the path
// would write.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "files/AtomicFile.h"
#include "files/TemporaryFile.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quellane-atomic-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void Put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The names in a folder, sorted, so that a temporary file left behind shows.
    std::vector<std::string> Names(const fs::path& folder = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(AtomicFileTest, WritesANewFileAndReplacesAnExistingOne) {
    const fs::path path = dir / "run.csv";
    const std::string bytes("Largeur;71\r\n\xE9\0end", 16);
    EXPECT_EQ(AtomicFile::Write(path.string(), bytes), AtomicFile::Result::Saved);
    EXPECT_EQ(Contents(path), bytes);

    fs::permissions(path, fs::perms(0640));
    EXPECT_EQ(AtomicFile::Write(path.string(), "short"), AtomicFile::Result::Saved);
    EXPECT_EQ(Contents(path), "short");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    EXPECT_EQ(Names(), std::vector<std::string>{"run.csv"});
}

// What each kind of target becomes. Every case works in a folder of its own, holding its
// files and links under the names given.
TEST_F(AtomicFileTest, WritesWhereOpeningThePathWouldWrite) {
    using Result = AtomicFile::Result;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string path;  // relative to the case's folder, unless absolute
        Result result;
        std::map<std::string, std::string> files;  // what each file holds afterwards
        std::vector<std::string> links;            // the links that stay links
    };
    const std::string fresh = "fresh bytes\r\n";
    const Case cases[] = {
        {"regular file",
         [](const fs::path& f) { Put(f / "run.csv", "old"); },
         "run.csv",
         Result::Saved,
         {{"run.csv", fresh}},
         {}},
        {"chain of links, one relative",
         [](const fs::path& f) {
             fs::create_directory(f / "data");
             Put(f / "data" / "run.csv", "old");
             fs::create_symlink("data/run.csv", f / "near.csv");
             fs::create_symlink(f / "near.csv", f / "far.csv");
         },
         "far.csv",
         Result::Saved,
         {{"data/run.csv", fresh}},
         {"near.csv", "far.csv"}},
        {"link to a file not there yet",
         [](const fs::path& f) {
             fs::create_directory(f / "data");
             fs::create_symlink("data/new.csv", f / "dangling.csv");
         },
         "dangling.csv",
         Result::Saved,
         {{"data/new.csv", fresh}},
         {"dangling.csv"}},
        {"loop of links",
         [](const fs::path& f) {
             fs::create_symlink("b.csv", f / "a.csv");
             fs::create_symlink("a.csv", f / "b.csv");
         },
         "a.csv",
         Result::CannotOpen,
         {},
         {"a.csv", "b.csv"}},
        {"hard link, kept whole",
         [](const fs::path& f) {
             Put(f / "run.csv", std::string(100, 'x'));
             fs::create_hard_link(f / "run.csv", f / "twin.csv");
         },
         "twin.csv",
         Result::Saved,
         {{"run.csv", fresh}, {"twin.csv", fresh}},
         {}},
        {"device", [](const fs::path&) {}, "/dev/null", Result::Saved, {}, {}},
        {"directory",
         [](const fs::path& f) {
             fs::create_directory(f / "folder");
             Put(f / "folder" / "inside.txt", "kept");
         },
         "folder",
         Result::CannotOpen,
         {{"folder/inside.txt", "kept"}},
         {}},
        {"missing folder", [](const fs::path&) {}, "missing/run.csv", Result::CannotOpen, {}, {}},
        {"link into a missing folder",
         [](const fs::path& f) { fs::create_symlink("missing/run.csv", f / "run.csv"); },
         "run.csv",
         Result::CannotOpen,
         {},
         {"run.csv"}},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / c.what;
        fs::create_directory(folder);
        c.make(folder);
        const std::vector<std::string> before = Names(folder);
        const fs::path path = fs::path(c.path).is_absolute() ? fs::path(c.path) : folder / c.path;

        EXPECT_EQ(AtomicFile::Write(path.string(), fresh), c.result) << c.what;
        for (const auto& [name, bytes] : c.files) {
            EXPECT_EQ(Contents(folder / name), bytes) << c.what << ": " << name;
        }
        for (const std::string& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(folder / link)) << c.what << ": " << link;
        }
        EXPECT_EQ(Names(folder), before) << c.what << ": no file more, no file less";
    }
    EXPECT_EQ(fs::hard_link_count(dir / "hard link, kept whole" / "run.csv"), 2u);
}

TEST_F(AtomicFileTest, AFifoIsWrittenInPlaceForItsReader) {
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AtomicFile file(fifo.string());
    ASSERT_TRUE(file.Writable());
    std::string received;
    std::thread reader([&] { received = Contents(fifo); });
    EXPECT_EQ(file.Commit("through the pipe"), AtomicFile::Result::Saved);
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(AtomicFileTest, TheCheckCreatesNothingAndAnAbandonedWriteLeavesTheFile) {
    const fs::path path = dir / "run.csv";
    Put(path, "old content");
    {
        AtomicFile existing(path.string());
        AtomicFile fresh((dir / "new.csv").string());
        EXPECT_TRUE(existing.Writable());
        EXPECT_TRUE(fresh.Writable());
        EXPECT_EQ(Names(), std::vector<std::string>{"run.csv"});
    }
    EXPECT_EQ(Contents(path), "old content");
    EXPECT_EQ(Names(), std::vector<std::string>{"run.csv"});
}

// Runs check in a child process, as the user nobody when the test runs as root (for whom file
// permissions would not apply), and returns its exit status.
int ExitStatusUnprivileged(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::_Exit(100);
        }
        std::_Exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Points TMPDIR, where the spools of in-place writes go, at a folder for the life of the object.
class SpoolFolder {
  public:
    explicit SpoolFolder(fs::path folder) : path(std::move(folder)) {
        const char* const inherited = std::getenv("TMPDIR");
        if (inherited != nullptr) {
            previous = inherited;
        }
        fs::create_directories(path);
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~SpoolFolder() {
        if (previous) {
            ::setenv("TMPDIR", previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    const fs::path& Path() const { return path; }

  private:
    fs::path path;
    std::optional<std::string> previous;
};

// A writer as libtiff is one: the head first with a count it learns only at the end, then
// blocks, each checked by reading it back, then the count filled in where it belongs.
bool WriteInBlocksAndPatch(int fd, int blocks) {
    const std::string head = "count=????\n";
    if (::pwrite(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) {
        return false;
    }
    for (int k = 0; k < blocks; ++k) {
        const std::string block(4096, static_cast<char>('a' + k % 26));
        const off_t at =
            static_cast<off_t>(head.size() + block.size() * static_cast<std::size_t>(k));
        std::string back(block.size(), '\0');
        if (::pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size()) ||
            ::pread(fd, back.data(), back.size(), at) != static_cast<ssize_t>(back.size()) ||
            back != block) {
            return false;
        }
    }
    char count[5];
    std::snprintf(count, sizeof count, "%04d", blocks);
    return ::pwrite(fd, count, 4, 6) == 4;
}

std::string BlocksAndPatch(int blocks) {
    char count[5];
    std::snprintf(count, sizeof count, "%04d", blocks);
    std::string bytes = std::string("count=") + count + "\n";
    for (int k = 0; k < blocks; ++k) {
        bytes += std::string(4096, static_cast<char>('a' + k % 26));
    }
    return bytes;
}

// A writer seeks and reads back in a regular file of its own whatever the target is; the
// temporary that replaces a file and the spool of an in-place write are gone afterwards.
TEST_F(AtomicFileTest, AWriterSeeksAndReadsBackWhateverTheTarget) {
    const SpoolFolder spools(dir / "spools");
    const std::string expected = BlocksAndPatch(40);
    const fs::path folder = dir / "targets";
    fs::create_directory(folder);
    Put(folder / "old.tif", std::string(300000, 'o'));
    Put(folder / "linked.tif", std::string(300000, 'o'));
    fs::create_hard_link(folder / "linked.tif", folder / "twin.tif");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const std::vector<std::string> before = {"linked.tif", "old.tif", "pipe", "twin.tif"};
    ASSERT_EQ(Names(folder), before);

    for (const char* name : {"new.tif", "old.tif", "linked.tif"}) {
        EXPECT_EQ(AtomicFile((folder / name).string()).Commit([](int fd) {
            return WriteInBlocksAndPatch(fd, 40);
        }),
                  AtomicFile::Result::Saved)
            << name;
        EXPECT_EQ(Contents(folder / name), expected) << name;
    }
    EXPECT_EQ(Contents(folder / "twin.tif"), expected);

    std::string received;
    std::thread reader([&] { received = Contents(folder / "pipe"); });
    EXPECT_EQ(AtomicFile((folder / "pipe").string()).Commit([](int fd) {
        return WriteInBlocksAndPatch(fd, 40);
    }),
              AtomicFile::Result::Saved);
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(AtomicFile("/dev/null").Commit([](int fd) { return WriteInBlocksAndPatch(fd, 40); }),
              AtomicFile::Result::Saved);

    EXPECT_EQ(Names(folder),
              (std::vector<std::string>{"linked.tif", "new.tif", "old.tif", "pipe", "twin.tif"}));
    EXPECT_TRUE(Names(spools.Path()).empty());
}

// A writer that fails or throws half-way, for a file that is replaced and for one written in
// place: while it writes, its temporary is there (beside the file, or the private spool), and
// afterwards the file is as it was and no temporary is left.
TEST_F(AtomicFileTest, AWriterThatFailsHalfWayLeavesTheFileAndNoTemporary) {
    const SpoolFolder spools(dir / "spools");
    const fs::path folder = dir / "targets";
    fs::create_directory(folder);
    const std::string old(10000, 'o');
    struct Case {
        const char* name;
        bool inPlace;
        bool throws;
    };
    const Case cases[] = {
        {"single.tif", false, false},
        {"single.tif", false, true},
        {"linked.tif", true, false},
        {"linked.tif", true, true},
    };
    Put(folder / "single.tif", old);
    Put(folder / "linked.tif", old);
    fs::create_hard_link(folder / "linked.tif", folder / "twin.tif");
    const std::vector<std::string> before = Names(folder);
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + (c.throws ? ", throwing" : ", failing");
        std::vector<std::string> during;
        const auto halfWay = [&](int fd) {
            if (!WriteInBlocksAndPatch(fd, 20)) {
                return true;
            }
            during = Names(c.inPlace ? spools.Path() : folder);
            if (c.throws) {
                throw std::runtime_error("half-way");
            }
            return false;
        };
        AtomicFile file((folder / c.name).string());
        if (c.throws) {
            EXPECT_THROW(file.Commit(halfWay), std::runtime_error) << what;
        } else {
            EXPECT_EQ(file.Commit(halfWay), AtomicFile::Result::WriteFailed) << what;
        }
        const std::string own =
            std::string(c.inPlace ? ".spool" : std::string(".") + c.name) + ".quellane-";
        const auto temporary =
            std::find_if(during.begin(), during.end(), [&](const std::string& n) {
                return n.starts_with(own) &&
                       n.find("-" + std::to_string(::getpid()) + "-") != n.npos;
            });
        ASSERT_NE(temporary, during.end()) << what;
        const fs::path temporaryPath = (c.inPlace ? spools.Path() : folder) / *temporary;
        EXPECT_FALSE(fs::exists(temporaryPath)) << what;
        EXPECT_EQ(Contents(folder / c.name), old) << what;
        EXPECT_EQ(Names(folder), before) << what;
        EXPECT_TRUE(Names(spools.Path()).empty()) << what;
    }
}

// The spool holds another user's bytes in a shared folder: only its owner may read it.
TEST_F(AtomicFileTest, TheSpoolOfAnInPlaceWriteIsPrivate) {
    const SpoolFolder spools(dir / "spools");
    fs::perms mode = fs::perms::all;
    EXPECT_EQ(AtomicFile("/dev/null").Commit([&](int fd) {
        struct stat spool {};
        ::fstat(fd, &spool);
        mode = static_cast<fs::perms>(spool.st_mode & 0777);
        return true;
    }),
              AtomicFile::Result::Saved);
    EXPECT_EQ(mode, fs::perms(0600));
}

// Bytes already in memory go straight to an in-place target: no spool, so no TMPDIR to write.
TEST_F(AtomicFileTest, BytesWrittenInPlaceNeedNoSpool) {
    const SpoolFolder spools(dir / "missing" / "spools");
    fs::remove_all(dir / "missing");
    const fs::path linked = dir / "linked.csv";
    Put(linked, "old");
    fs::create_hard_link(linked, dir / "other-name.csv");
    EXPECT_EQ(AtomicFile::Write(linked.string(), "new bytes"), AtomicFile::Result::Saved);
    EXPECT_EQ(Contents(dir / "other-name.csv"), "new bytes");
    EXPECT_EQ(AtomicFile::Write("/dev/null", "bytes"), AtomicFile::Result::Saved);
}

// A read-only file in a folder that anyone may write, where renaming over it would work, and a
// new file in a folder that this process may not write.
TEST_F(AtomicFileTest, AFileThisProcessMayNotWriteIsRefusedBeforeAndAtTheWrite) {
    const fs::path open = dir / "open";
    fs::create_directory(open);
    Put(open / "locked.csv", "old");
    fs::permissions(open / "locked.csv", fs::perms(0444));
    fs::permissions(open, fs::perms(0777));
    const fs::path closed = dir / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms(::geteuid() == 0 ? 0755 : 0555));

    for (const fs::path& path : {open / "locked.csv", closed / "new.csv"}) {
        const int status = ExitStatusUnprivileged([&path] {
            return (AtomicFile(path.string()).Writable() ? 1 : 0) |
                   (AtomicFile::Write(path.string(), "new") != AtomicFile::Result::CannotOpen ? 2
                                                                                              : 0);
        });
        EXPECT_EQ(status, 0) << path << " 1: accepted by the check, 2: not refused at the write";
    }
    EXPECT_EQ(Contents(open / "locked.csv"), "old");
    EXPECT_EQ(Names(open), std::vector<std::string>{"locked.csv"});
    EXPECT_TRUE(Names(closed).empty());
    fs::permissions(closed, fs::perms(0755));
}

// A file that this process may write, in a folder that lets it rename nothing over the file: one
// it may not write, and another user's sticky folder (where only root can make a file that the
// writer does not own). The file is written in place rather than refused.
TEST_F(AtomicFileTest, AFileNoRenameMayReplaceIsWrittenInPlace) {
    const bool root = ::geteuid() == 0;
    const fs::path closed = dir / "closed";
    const fs::path shared = dir / "shared";
    std::vector<fs::path> paths = {closed / "free.csv"};
    if (root) {
        paths.push_back(shared / "common.csv");
    }
    for (const fs::path& path : paths) {
        fs::create_directory(path.parent_path());
        Put(path, std::string(100, 'x'));
        fs::permissions(path, fs::perms(0666));
    }
    fs::permissions(closed, fs::perms(root ? 0755 : 0555));
    if (root) {
        fs::permissions(shared, fs::perms(01777));
    }

    for (const fs::path& path : paths) {
        struct stat before {};
        ::stat(path.c_str(), &before);
        const int status = ExitStatusUnprivileged([&path] {
            return AtomicFile::Write(path.string(), "new") == AtomicFile::Result::Saved ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << path;
        EXPECT_EQ(Contents(path), "new") << path;
        struct stat after {};
        ::stat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << path;
        EXPECT_EQ(Names(path.parent_path()).size(), 1u) << path;
    }
    fs::permissions(closed, fs::perms(0755));
}

// Where fs.protected_symlinks is set, the kernel refuses to follow a link that another user
// planted in a world-writable sticky folder, even for root; the write must not get round that.
TEST_F(AtomicFileTest, ALinkPlantedInAStickyFolderIsNotFollowed) {
    if (Contents("/proc/sys/fs/protected_symlinks") != "1\n" || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and fs.protected_symlinks = 1";
    }
    Put(dir / "private.csv", "secret");
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    fs::create_symlink(dir / "private.csv", shared / "out.csv");
    ASSERT_EQ(::lchown((shared / "out.csv").c_str(), 65534, 65534), 0);

    EXPECT_EQ(AtomicFile::Write((shared / "out.csv").string(), "new"),
              AtomicFile::Result::CannotOpen);
    EXPECT_EQ(Contents(dir / "private.csv"), "secret");
    EXPECT_TRUE(fs::is_symlink(shared / "out.csv"));
}

// A file-size limit makes the write fail half-way (EFBIG), even for root.
TEST_F(AtomicFileTest, AFailedWriteNeverDestroysTheExistingFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path path = dir / "run.csv";
    Put(path, "old content");
    const auto saveTooMuch = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const AtomicFile::Result result = AtomicFile::Write(path.string(), std::string(4096, 'x'));
        int status = 0;
        if (result != AtomicFile::Result::WriteFailed) {
            status |= 1;
        }
        if (Contents(path) != "old content") {
            status |= 2;
        }
        if (Names() != std::vector<std::string>{"run.csv"}) {
            status |= 4;
        }
        std::_Exit(status);
    };
    EXPECT_EXIT(saveTooMuch(), testing::ExitedWithCode(0), "")
        << "1: not reported as failed, 2: existing file changed, 4: temporary file left";
    EXPECT_EQ(Contents(path), "old content");
}

// A child stopped in the middle of its write (a file-size limit stalls it, with its temporary
// part-written), then ended by a signal as Ctrl+C or a cancelled cluster job would end it.
TEST_F(AtomicFileTest, ASignalInTheMiddleOfAWriteLeavesNoTemporary) {
    const fs::path path = dir / "run.csv";
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction inherited {};
        ::sigaction(signal, nullptr, &inherited);
        if (inherited.sa_handler == SIG_IGN) {
            continue;  // ignored by whoever started the tests, as a program must leave it
        }
        Put(path, "old content");
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            AtomicFile::Write(path.string(), std::string(65536, 'x'));
            std::_Exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the child did not stall in its write: " << status;
        const std::vector<std::string> during = Names();
        ASSERT_EQ(during.size(), 2u);
        const std::string own = ".run.csv.quellane-";
        EXPECT_TRUE(during[0].starts_with(own) &&
                    during[0].find("-" + std::to_string(child) + "-") != std::string::npos)
            << during[0];
        EXPECT_EQ(fs::file_size(dir / during[0]), 4096u) << "the write is under way";

        ::kill(child, signal);
        ::kill(child, SIGCONT);
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Contents(path), "old content");
        EXPECT_EQ(Names(), std::vector<std::string>{"run.csv"}) << signal;
    }
}

// Temporaries that ended processes left (kill -9, the OOM killer) go with the next write of
// their file; nothing else does, however alike its name.
TEST_F(AtomicFileTest, AWriteClearsTheStaleTemporariesOfItsFileOnly) {
    const pid_t ended = ::fork();
    if (ended == 0) {
        std::_Exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const std::string stale = TemporaryFile::NameFor("run.csv", ended, 0x0123456789abcdefu);
    // This process's own number, left by an earlier process that had it (containers number
    // their processes alike at every start).
    const std::string sameNumber = TemporaryFile::NameFor("run.csv", ::getpid(), 42);
    const std::string live = TemporaryFile::NameFor("run.csv", ::getppid(), 7);
    const std::string otherFile = TemporaryFile::NameFor("other.csv", ended, 7);
    const std::string number = std::to_string(ended);
    const std::size_t at = stale.find("-" + number + "-") + 1;
    const std::string padded = std::string(stale).insert(at, "0");
    const std::string upper = stale.substr(0, stale.size() - 16 - 4) + "0123456789ABCDEF.tmp";
    const std::string shortRandom = stale.substr(0, stale.size() - 5) + ".tmp";
    const std::string noRandom = stale.substr(0, stale.size() - 17 - 4) + ".tmp";
    const std::vector<std::string> kept = {live,  otherFile,   padded,   stale + ".bak",
                                           upper, shortRandom, noRandom, "run.csv.backup"};
    for (const std::string& name : kept) {
        Put(dir / name, "keep");
    }
    Put(dir / stale, "partial");
    Put(dir / sameNumber, "partial");

    ASSERT_EQ(AtomicFile::Write((dir / "run.csv").string(), "new"), AtomicFile::Result::Saved);
    std::vector<std::string> expected = kept;
    expected.push_back("run.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Contents(dir / "run.csv"), "new");
}

// What another user could foresee of a temporary's name (this host and this process) and put
// there first, as a folder the write could neither create over nor remove, stops no write.
TEST_F(AtomicFileTest, ANamePlantedBeforeTheWriteDoesNotStopIt) {
    std::array<char, 256> host{};
    ::gethostname(host.data(), host.size() - 1);
    const std::string foreseen =
        ".run.csv.quellane-" + std::string(host.data()) + "-" + std::to_string(::getpid());
    const std::vector<std::string> planted = {foreseen + ".tmp", foreseen + "-.tmp"};
    for (const std::string& name : planted) {
        fs::create_directory(dir / name);
    }
    EXPECT_EQ(AtomicFile::Write((dir / "run.csv").string(), "new"), AtomicFile::Result::Saved);
    EXPECT_EQ(Contents(dir / "run.csv"), "new");
    std::vector<std::string> expected = planted;
    expected.push_back("run.csv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
}

// Threads of one process writing one file at once each replace it whole, in turn.
TEST_F(AtomicFileTest, SeveralThreadsWriteOneFileAndTheLastToFinishWins) {
    const fs::path path = dir / "run.csv";
    constexpr std::size_t Writers = 4;
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < Writers; ++i) {
        contents.push_back(std::string(1 << 20, static_cast<char>('a' + i)));
    }
    std::vector<AtomicFile::Result> results(Writers, AtomicFile::Result::CannotOpen);
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < Writers; ++i) {
        writers.emplace_back(
            [&, i] { results[i] = AtomicFile::Write(path.string(), contents[i]); });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (std::size_t i = 0; i < Writers; ++i) {
        EXPECT_EQ(results[i], AtomicFile::Result::Saved) << i;
    }
    EXPECT_NE(std::find(contents.begin(), contents.end(), Contents(path)), contents.end());
    EXPECT_EQ(Names(), std::vector<std::string>{"run.csv"});
}

// Sets a kernel setting for the life of the object, and gives back the one it found.
class KernelSetting {
  public:
    KernelSetting(fs::path file, const std::string& value)
        : path(std::move(file)), previous(Contents(path)) {
        if (!previous.empty()) {
            std::ofstream(path) << value;
        }
        set = !previous.empty() && Contents(path) == value + "\n";
    }
    ~KernelSetting() { std::ofstream(path) << previous; }
    bool Set() const { return set; }

  private:
    static std::string Contents(const fs::path& file) {
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path path;
    std::string previous;
    bool set = false;
};

// Where fs.protected_regular and fs.protected_fifos are set, the kernel refuses a shell's `>`,
// even root's, into another user's file or FIFO in a world-writable sticky folder; whatever the
// write would do with the path (replace it, or write it in place), it must be refused alike.
TEST_F(AtomicFileTest, TheStickyFolderProtectionsApplyToEveryWrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make another user's files and set the protections";
    }
    const KernelSetting regular("/proc/sys/fs/protected_regular", "1");
    const KernelSetting fifos("/proc/sys/fs/protected_fifos", "1");
    if (!regular.Set() || !fifos.Set()) {
        GTEST_SKIP() << "cannot set fs.protected_regular and fs.protected_fifos";
    }
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms(01777));
    Put(shared / "single.csv", "theirs");
    Put(shared / "linked.csv", "theirs");
    fs::create_hard_link(shared / "linked.csv", dir / "elsewhere.csv");
    ASSERT_EQ(::mkfifo((shared / "pipe").c_str(), 0666), 0);
    // A reader, so that a write the kernel let through would not wait for one.
    const int reader = ::open((shared / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* name : {"single.csv", "linked.csv", "pipe"}) {
        ASSERT_EQ(::chown((shared / name).c_str(), 65534, 65534), 0);
    }

    for (const char* name : {"single.csv", "linked.csv", "pipe"}) {
        EXPECT_EQ(AtomicFile::Write((shared / name).string(), "new"),
                  AtomicFile::Result::CannotOpen)
            << name;
    }
    std::array<char, 16> received{};
    EXPECT_LE(::read(reader, received.data(), received.size()), 0);
    ::close(reader);
    EXPECT_EQ(Contents(shared / "single.csv"), "theirs");
    EXPECT_EQ(Contents(shared / "linked.csv"), "theirs");
    EXPECT_EQ(Names(shared), (std::vector<std::string>{"linked.csv", "pipe", "single.csv"}));
}

// A file with a second name is rewritten in place. Where its new bytes cannot all fit (a full
// disk, the file-size limit), the write fails before the old bytes are touched.
TEST_F(AtomicFileTest, AnInPlaceWriteThatCannotFitLeavesTheFileWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string old(8192, 'o');
    const std::string fresh(256 * 1024, 'n');

    const fs::path limited = dir / "run.csv";
    Put(limited, old);
    fs::create_hard_link(limited, dir / "twin.csv");
    const auto saveBeyondTheLimit = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool failed =
            AtomicFile::Write(limited.string(), fresh) == AtomicFile::Result::WriteFailed;
        std::_Exit((failed ? 0 : 1) | (Contents(limited) == old ? 0 : 2));
    };
    EXPECT_EXIT(saveBeyondTheLimit(), testing::ExitedWithCode(0), "")
        << "1: not reported as failed, 2: the file changed";

    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system to fill";
    }
    const fs::path full = disk / "run.csv";
    Put(full, old);
    fs::create_hard_link(full, disk / "twin.csv");
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        for (int block = 0; block < 64 && filler.write(old.data(), 4096); ++block) {
        }
    }
    EXPECT_EQ(AtomicFile::Write(full.string(), fresh), AtomicFile::Result::WriteFailed);
    EXPECT_EQ(Contents(full), old);
    EXPECT_EQ(Contents(disk / "twin.csv"), old);
    ::umount(disk.c_str());
}

// Whether descriptor fd of process owner is path.
bool IsOpenFile(pid_t owner, std::uint64_t fd, const fs::path& path) {
    std::error_code error;
    const fs::path open =
        fs::read_symlink("/proc/" + std::to_string(owner) + "/fd/" + std::to_string(fd), error);
    return !error && open == fs::canonical(path);
}

// SIGTERM sent the moment an in-place rewrite of a file with a second name starts writing its
// bytes (the child is traced, stopped as it enters that system call) ends the child only once
// the file holds the new bytes and nothing of the old: here the new bytes are fewer, so the
// file is complete only once it is cut to their length.
TEST_F(AtomicFileTest, AnEndingSignalWaitsForAnInPlaceWriteToFinish) {
    const fs::path path = dir / "run.csv";
    Put(path, std::string(65536, 'o'));
    fs::create_hard_link(path, dir / "twin.csv");
    const std::string fresh(4096, 'n');
    struct sigaction inherited {};
    ::sigaction(SIGTERM, nullptr, &inherited);
    if (inherited.sa_handler == SIG_IGN) {
        GTEST_SKIP() << "SIGTERM is ignored by whoever started the tests";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            std::_Exit(100);
        }
        ::raise(SIGSTOP);
        AtomicFile::Write(path.string(), fresh);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSTOPPED(status)) {
        GTEST_SKIP() << "cannot trace a child: " << status;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    // Stops at every system call until SIGTERM is sent, then only where a signal comes, which
    // goes on to the child.
    bool sent = false;
    long deliver = 0;
    for (;;) {
        ::ptrace(sent ? PTRACE_CONT : PTRACE_SYSCALL, child, nullptr, deliver);
        deliver = 0;
        ::waitpid(child, &status, 0);
        if (!WIFSTOPPED(status)) {
            break;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info call{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call);
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_write &&
            IsOpenFile(child, call.entry.args[0], path)) {
            ::kill(child, SIGTERM);
            sent = true;
        }
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(Contents(path), fresh);
    EXPECT_EQ(Names(), (std::vector<std::string>{"run.csv", "twin.csv"}));
}

}  // namespace
