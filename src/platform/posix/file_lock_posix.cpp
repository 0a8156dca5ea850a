/*
 * Takes an exclusive flock() on a lock file, either waiting for it or, through try_lock, giving up
 * at once when another holder has it. Both constructors first call open_file, which creates the
 * file when missing and gives it one byte. The non-waiting constructor marks a busy lock with fd_
 * set to -1, and try_lock turns that into nullptr. The destructor unlocks and closes only a
 * descriptor that is still open.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "platform/file_lock.h"

namespace qv::platform {

void FileLock::open_file(const std::filesystem::path& path) {
    // A missing file is created with mode 0600; O_CLOEXEC keeps the descriptor, and with it the
    // lock, out of programs this process starts.
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw FileError("The lock file could not be opened.");
    }
    struct stat info {};
    // An empty file gets one zero byte, synced to disk; when fstat fails this step is skipped.
    if (::fstat(fd_, &info) == 0 && info.st_size == 0) {
        const char zero = '\0';
        if (::write(fd_, &zero, 1) != 1 || ::fsync(fd_) != 0) {
            ::close(fd_);
            fd_ = -1;
            throw FileError("The lock file could not be written.");
        }
    }
}

FileLock::FileLock(const std::filesystem::path& path) {
    open_file(path);
    int rc;
    // A signal that interrupts the wait restarts it; any other failure closes the file and throws.
    do {
        rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd_);
        throw FileError("The lock could not be obtained.");
    }
}

// flock() locks belong to the open file description, so a second description of the same file,
// in this process or another, is refused while this one holds the lock.
FileLock::FileLock(const std::filesystem::path& path, NoWait) {
    open_file(path);
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        // Only EWOULDBLOCK means another holder: fd_ stays -1 and no exception is thrown.
        if (error != EWOULDBLOCK) {
            throw FileError("The lock could not be obtained.");
        }
    }
}

std::unique_ptr<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
    std::unique_ptr<FileLock> lock(new FileLock(path, NoWait{}));
    if (lock->fd_ < 0) {
        return nullptr;
    }
    return lock;
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

}  // namespace qv::platform
