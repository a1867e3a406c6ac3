// Files replaced only once their new content is complete.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/AtomicFile.h"

namespace {

namespace fs = std::filesystem;

// Checks that a write through AtomicFile ends in one of two states: the target holds all the new
// bytes, or it is as it was before. The fixture gives each test its own directory, which the tests
// fill with Put, act on through Write or an AtomicFile object, then read back with Contents. Names
// completes the check, since comparing the whole listing exposes a leftover temporary file that
// the target's content would not.
class AtomicFileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quellane-atomic-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same pid would otherwise add its files
        // to what Names returns.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        // A file that cannot be opened inserts nothing, so it reads as an empty string just as an
        // empty file does.
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void Put(const fs::path& path, const std::string& bytes) {
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before Put returns.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The names in the directory, so that a temporary file left behind shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path dir;
};

TEST_F(AtomicFileTest, WritesANewFileAndReplacesAnExistingOne) {
    const fs::path path = dir / "run.csv";
    // The explicit length carries the string past the NUL, its 14th byte, where a plain C string
    // would stop.
    const std::string bytes("Largeur;71\r\n\xE9\0end", 16);
    EXPECT_EQ(AtomicFile::Write(path.string(), bytes), AtomicFile::Result::Saved);
    EXPECT_EQ(Contents(path), bytes);

    // Shorter than the first content, so an overwrite without truncation would leave a tail of old
    // bytes.
    EXPECT_EQ(AtomicFile::Write(path.string(), "short"), AtomicFile::Result::Saved);
    EXPECT_EQ(Contents(path), "short");
    EXPECT_EQ(Names(), std::vector<std::string>{"run.csv"});
}

TEST_F(AtomicFileTest, WritesThroughLinksAndLeavesTheLinksInPlace) {
    // A chain of two links, the second one relative, ending on an existing file; and a link
    // whose file does not exist yet.
    fs::create_directories(dir / "data");
    Put(dir / "data" / "run.csv", "old");
    fs::create_symlink("data/run.csv", dir / "near.csv");
    fs::create_symlink(dir / "near.csv", dir / "far.csv");
    fs::create_symlink("data/new.csv", dir / "dangling.csv");

    EXPECT_EQ(AtomicFile::Write((dir / "far.csv").string(), "new"), AtomicFile::Result::Saved);
    EXPECT_EQ(AtomicFile::Write((dir / "dangling.csv").string(), "fresh"),
              AtomicFile::Result::Saved);

    EXPECT_EQ(Contents(dir / "data" / "run.csv"), "new");
    EXPECT_EQ(Contents(dir / "data" / "new.csv"), "fresh");
    for (const char* link : {"near.csv", "far.csv", "dangling.csv"}) {
        // Replacing a link by a regular file would still satisfy the content checks above;
        // is_symlink looks at the link itself.
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    }
}

TEST_F(AtomicFileTest, ADirectoryOrAMissingFolderCannotBeOpened) {
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    Put(folder / "inside.txt", "kept");
    {
        AtomicFile file(folder.string());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Commit("bytes"), AtomicFile::Result::CannotOpen);
    }
    EXPECT_EQ(AtomicFile::Write(folder.string(), "bytes"), AtomicFile::Result::CannotOpen);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Contents(folder / "inside.txt"), "kept");

    EXPECT_EQ(AtomicFile::Write((dir / "missing" / "run.csv").string(), "bytes"),
              AtomicFile::Result::CannotOpen);
    EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

TEST_F(AtomicFileTest, AnAbandonedWriteLeavesTheExistingFile) {
    const fs::path path = dir / "run.csv";
    Put(path, "old content");
    {
        // The scope ends without a Commit, so the destructor alone has to discard the write.
        AtomicFile file(path.string());
        EXPECT_TRUE(file.IsOpen());
    }
    EXPECT_EQ(Contents(path), "old content");
    EXPECT_EQ(Names(), std::vector<std::string>{"run.csv"});
}

// A file-size limit makes the write fail half-way (EFBIG), even for root.
TEST_F(AtomicFileTest, AFailedWriteNeverDestroysTheExistingFile) {
    // This style runs the test binary again for the child, which repeats SetUp and Put under its
    // own pid before reaching the lambda.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path path = dir / "run.csv";
    Put(path, "old content");
    const auto saveTooMuch = [&] {
        // The signal's default action would kill the process before the write could return its
        // error.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 bytes leave room for a partial write of the 4096, and the limit stays on the process,
        // hence the child.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const AtomicFile::Result result = AtomicFile::Write(path.string(), std::string(4096, 'x'));
        // Each failed check sets its own bit, so an exit code of 6 means 2 and 4 together.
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

}  // namespace
