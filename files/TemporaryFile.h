#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// The temporary file that replaces a file once its bytes are complete, or that holds them until
// they are copied to a file written in place (a spool). It sits beside the file (a spool in the
// folder of spools) and is named `.NAME.quellane-HOST-PID-RANDOM.tmp`, RANDOM being 16 hexadecimal
// digits from the kernel's random source, created only where no file of that name was, so that
// another user can neither foresee the name nor block the write by putting something there first,
// and several threads may write one file at once (the last to finish wins). Host and process number
// let a later write of the same file tell the temporaries that ended processes of this host left
// behind (kill -9, the OOM killer, a power cut) and remove them, and never touch another
// program's file nor a live write. While it exists, the ending signals (EndingSignals) remove it
// before the process ends.
class TemporaryFile {
  public:
    // Removes the stale temporaries of name from the folder parent, then creates this process's
    // own there with mode (less the umask), open for reading and writing, so that a writer may
    // read back what it wrote. Descriptor() is negative when that failed.
    TemporaryFile(int parent, const std::string& name, mode_t mode);
    // Removes the file unless ReplaceTarget renamed it.
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Descriptor() const { return fd; }
    // Closes the file and renames it over name; false (and the file removed) on failure.
    bool ReplaceTarget();

    // The name of the temporary that process owner of this host writes for name with the given
    // random part.
    static std::string NameFor(const std::string& name, pid_t owner, std::uint64_t random);

  private:
    int folder;
    std::string target;
    std::string temporary;
    int fd = -1;
    int slot = -1;
};
