#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// A file replaced only once its new content is complete: the bytes go to a temporary file
// beside the target, which is renamed over it on Commit. A failed or abandoned write leaves
// any existing file as it was. Like opening the path for writing, it writes through symbolic
// links and refuses an existing file that this process may not write.
class AtomicFile {
  public:
    enum class Result { Saved, CannotOpen, WriteFailed };

    // Creates the temporary file; IsOpen tells whether that worked.
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless Commit replaced the target with it.
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool IsOpen() const { return file != nullptr; }
    // Writes bytes, flushes them to disk and renames the temporary file over the target.
    Result Commit(std::string_view bytes);

    // Writes bytes to path in one step: open, write, commit.
    static Result Write(const std::string& path, std::string_view bytes);

  private:
    std::string target;
    std::string temporary;
    std::FILE* file = nullptr;
};
