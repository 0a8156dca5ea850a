#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#include <sys/stat.h>

#include "common/errors.h"
#include "platform/file_lock.h"

namespace qv::platform {

void FileLock::open_file(const std::filesystem::path& path) {
    if (_wsopen_s(&fd_, path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
        fd_ = -1;
        throw FileError("The lock file could not be opened.");
    }
    if (_filelengthi64(fd_) == 0) {
        const char zero = '\0';
        if (_write(fd_, &zero, 1) != 1 || _commit(fd_) != 0) {
            _close(fd_);
            fd_ = -1;
            throw FileError("The lock file could not be written.");
        }
    }
    // _locking() works from the current position: byte 0 is the one every holder locks.
    _lseeki64(fd_, 0, SEEK_SET);
}

FileLock::FileLock(const std::filesystem::path& path) {
    open_file(path);
    // _LK_LOCK retries once a second and gives up after ten attempts.
    if (_locking(fd_, _LK_LOCK, 1) != 0) {
        _close(fd_);
        throw FileError("The lock could not be obtained.");
    }
}

// The byte-range lock of the C runtime (LockFile underneath) belongs to this handle: another
// handle, in this process or another, is refused at once with EACCES while it is held. Wine's
// runtime leaves errno alone there, so LockFile's own ERROR_LOCK_VIOLATION counts as well.
FileLock::FileLock(const std::filesystem::path& path, NoWait) {
    open_file(path);
    if (_locking(fd_, _LK_NBLCK, 1) != 0) {
        const int error = errno;
        const DWORD system_error = GetLastError();
        _close(fd_);
        fd_ = -1;
        if (error != EACCES && error != EDEADLOCK && system_error != ERROR_LOCK_VIOLATION) {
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
        _lseeki64(fd_, 0, SEEK_SET);
        _locking(fd_, _LK_UNLCK, 1);
        _close(fd_);
    }
}

}  // namespace qv::platform
