#pragma once
// A cross-process exclusive lock on the first byte of a file, held for the life of the object.
// The operating system drops it when the process ends, so a crash never leaves a stale lock.
#include <filesystem>
#include <memory>

namespace qv::platform {

class FileLock {
public:
    // Opens (creating) the file, writes one zero byte when it is empty, and blocks until the
    // lock is held (on Windows: up to ten one-second retries). Throws FileError.
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The lock when no other holder has it at this moment; null when one has (another process,
    // or another FileLock on the same file in this process). Never waits. Throws FileError when
    // the file cannot be opened or written.
    static std::unique_ptr<FileLock> try_lock(const std::filesystem::path& path);

private:
    struct NoWait {};
    FileLock(const std::filesystem::path& path, NoWait);
    // Opens the file and makes sure it holds the byte that is locked.
    void open_file(const std::filesystem::path& path);

    int fd_ = -1;
};

}  // namespace qv::platform
