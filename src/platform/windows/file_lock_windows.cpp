#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/locking.h>
#include <sys/stat.h>

#include "common/errors.h"
#include "platform/file_lock.h"

namespace qv::platform {

FileLock::FileLock(const std::filesystem::path& path) {
    if (_wsopen_s(&fd_, path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
        fd_ = -1;
        throw FileError("The lock file could not be opened.");
    }
    if (_filelengthi64(fd_) == 0) {
        const char zero = '\0';
        if (_write(fd_, &zero, 1) != 1 || _commit(fd_) != 0) {
            _close(fd_);
            throw FileError("The lock file could not be written.");
        }
    }
    _lseeki64(fd_, 0, SEEK_SET);
    // _LK_LOCK retries once a second and gives up after ten attempts.
    if (_locking(fd_, _LK_LOCK, 1) != 0) {
        _close(fd_);
        throw FileError("The lock could not be obtained.");
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        _lseeki64(fd_, 0, SEEK_SET);
        _locking(fd_, _LK_UNLCK, 1);
        _close(fd_);
    }
}

}  // namespace qv::platform
