#pragma once
// A cross-process exclusive lock on the first byte of a file, held for the life of the object.
// The operating system drops it when the process ends, so a crash never leaves a stale lock.
#include <filesystem>

namespace qv::platform {

class FileLock {
public:
    // Opens (creating) the file, writes one zero byte when it is empty, and blocks until the
    // lock is held (on Windows: up to ten one-second retries). Throws FileError.
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace qv::platform
