#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/errors.h"
#include "platform/owner_only_file.h"

namespace qv::platform {

namespace {

// Writes all of `bytes` (a write cut short by a signal goes on), forces them to disk and closes
// `fd`; false when any step failed.
bool write_all_sync_and_close(int fd, std::string_view bytes, bool ok) {
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

}  // namespace

void restrict_to_owner(const std::filesystem::path& path) {
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        throw FileError("The file could not be made private.");
    }
}

void write_new_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
    ::unlink(path.c_str());
    // Created 0600 and never through a link; fchmod makes the mode exact whatever the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw FileError("The private file could not be written.");
    }
    if (!write_all_sync_and_close(fd, bytes, ::fchmod(fd, S_IRUSR | S_IWUSR) == 0)) {
        ::unlink(path.c_str());
        throw FileError("The private file could not be written.");
    }
}

void write_new_shared_file(const std::filesystem::path& path, std::string_view bytes) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw FileError("The file could not be written.");
    }
    if (!write_all_sync_and_close(fd, bytes, true)) {
        ::unlink(path.c_str());
        throw FileError("The file could not be written.");
    }
}

}  // namespace qv::platform
