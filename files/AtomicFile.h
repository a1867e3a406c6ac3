#pragma once

#include <functional>
#include <string>
#include <string_view>

// A file written as a careful program saves one. The path is followed only by open(2), never by
// hand, so that the kernel judges every symbolic link on the way as it does for any program: a
// link that another user planted in a world-writable sticky folder is refused where
// fs.protected_symlinks is set, and a loop of links is an error. An existing file is opened for
// the write with O_CREAT, as `>` opens it, so that fs.protected_regular and fs.protected_fifos
// judge it too. What the path reaches decides how it is written:
// - a new file, or a regular file with a single name, is replaced atomically: the bytes go to a
//   temporary file beside it (TemporaryFile), created when the write starts and filled as the
//   writer makes them, flushed to disk and renamed over the file once the last is written. A
//   failed, abandoned or interrupted write leaves the file as it was and no temporary;
// - what is not a regular file (/dev/null, a terminal, a FIFO, a pipe) is written in place, as a
//   shell's `>` would, and so is a file with several hard links, which a rename would split from
//   its other names (every name keeps showing the new bytes), and a file in a folder that allows
//   this process no rename over it (a folder it may not write, another user's sticky folder).
//   The bytes go first to a spool, a temporary of mode 0600 in TMPDIR (or /tmp), as sort(1)
//   spills there: the writer may seek in it whatever the target is, and once it has finished
//   the size is known, so that a regular file's room is reserved before its first byte is
//   overwritten. The spool is then copied to the file, the ending signals waiting for its last
//   byte (EndingSignals::Hold) when it is a regular file, and removed. Those writes are not
//   atomic, and take room for the file's bytes in the spool's folder while they last (memory,
//   where that folder is a tmpfs); a failed, abandoned or interrupted spool leaves the file as
//   it was and no spool;
// - the file that is this process's standard output or error is written through that stream,
//   after what the program printed there, so that /dev/stdout loses nothing;
// - a directory, a file in a missing folder, a new file in a folder this process may not write
//   and a file it may not write are refused.
class AtomicFile {
  public:
    enum class Result { Saved, CannotOpen, WriteFailed };

    // Checks that path can be written, creating and opening nothing, so that a run can stop
    // before it starts rather than lose its work after.
    explicit AtomicFile(std::string path);

    bool Writable() const { return writable; }

    // Writes the file's bytes into fd as it goes, a page at a time if it likes: a regular file
    // of this process's own, open for reading and writing, empty, at offset 0, which it may seek
    // in and read back (libtiff does). Answers false when it failed; nothing is replaced then.
    using Writer = std::function<bool(int fd)>;

    // Writes what writer writes to the path as it is now (it is followed again: it may have
    // changed since the check), never more of it in memory than the writer holds. CannotOpen
    // when the check failed or the path cannot be opened now; WriteFailed when the writer or a
    // write failed. An exception from the writer leaves the file as a failed write does.
    Result Commit(const Writer& writer);
    // Commit of a writer that writes bytes; written in place, they go straight to the target,
    // needing no spool.
    Result Commit(std::string_view bytes);

    // Checks and writes path in one step.
    static Result Write(const std::string& path, std::string_view bytes);

  private:
    // The writer's bytes, or when bytes is given those, to the path.
    Result Commit(const Writer& writer, const std::string_view* bytes);

    std::string path;
    bool writable;
};
