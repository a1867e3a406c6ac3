#pragma once

#include <sys/types.h>

#include <string>

// The temporary file that replaces a file once its bytes are complete. It sits beside the file
// and is named `.NAME.quellane-HOST-PID.tmp`, so that a later write of the same file can tell
// the temporaries that ended processes of this host left behind (kill -9, the OOM killer, a
// power cut) and remove them, and never touches another program's file nor a live write.
// While it exists, SIGINT, SIGTERM and SIGHUP (where the program left them at their default)
// remove it before the process ends with the signal's own status.
class TemporaryFile {
  public:
    // Removes the stale temporaries of name from the folder parent, then creates this process's
    // own there with mode (less the umask). Descriptor() is negative when that failed.
    TemporaryFile(int parent, const std::string& name, mode_t mode);
    // Removes the file unless ReplaceTarget renamed it.
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Descriptor() const { return fd; }
    // Closes the file and renames it over name; false (and the file removed) on failure.
    bool ReplaceTarget();

    // The name of the temporary that process owner of this host writes for name.
    static std::string NameFor(const std::string& name, pid_t owner);

  private:
    int folder;
    std::string target;
    std::string temporary;
    int fd = -1;
    int slot = -1;
};
