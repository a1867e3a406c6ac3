/*
 * Starts the batch program with its streams redirected to files and hands back its exit status and
 * what it wrote. The fixture makes an empty folder before a test and deletes it afterwards; a run
 * puts its captured output there, waits for the program to end, then reads the files and removes
 * them, so that a listing of the folder shows what the program itself left. An address space limit
 * held in scope during a run applies to the child as well.
 */
#pragma once

// Runs the real quellane-batch program as a child process, in a scratch folder of its own.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace batch_test {

namespace fs = std::filesystem;

struct Outcome {
    // Stays -1 when the program could not be started or was ended by a signal; a normal exit gives
    // 0 to 255.
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Lowers this process's address space limit, which the programs it starts inherit.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_AS, &saved);
        // Starting from the saved pair keeps the hard limit as it was, so the destructor may raise
        // the soft limit again without privileges.
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_AS, &lowered);
    }
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  private:
    rlimit saved{};
};

class BatchDriver : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in different
        // processes out of each other's folders.
        dir = fs::temp_directory_path() /
              ("quellane-batch-test-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an interrupted run may already bear
        // this name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program with arguments, its standard input read from stdinPath when given, and
    // its standard output written to stdoutPath when given (and then not read back).
    Outcome Run(std::vector<std::string> arguments, const fs::path& stdinPath = {},
                const fs::path& stdoutPath = {}) const {
        arguments.insert(arguments.begin(), QUELLANE_BATCH_PATH);
        std::vector<char*> argv;
        // These pointers aim into the strings of arguments, which must not be resized or changed
        // from here until the spawn.
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // Files take output of any length, so waiting for the exit before reading cannot deadlock
        // as a full pipe would.
        const fs::path outPath = stdoutPath.empty() ? dir / "stdout.txt" : stdoutPath;
        const fs::path errPath = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!stdinPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY,
                                             0);
        }
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (stdoutPath.empty()) {
            outcome.out = ReadFile(outPath);
            fs::remove(outPath);
        }
        outcome.err = ReadFile(errPath);
        fs::remove(errPath);
        return outcome;
    }

    std::vector<std::string> FilesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path dir;
};

}  // namespace batch_test
