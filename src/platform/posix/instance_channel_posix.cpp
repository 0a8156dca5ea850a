// The instance channel on POSIX: a Unix-domain stream socket in the temporary folder. A thread
// waits in poll() on the listening socket and on a pipe that the destructor writes to, accepts
// each connection, closes it at once and reports the signal.
#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/instance_channel.h"

namespace qv::platform {

namespace {

constexpr char SIGNAL_TEXT[] = "activate\n";

std::string socket_path(const std::string& name) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        folder = "/tmp";
    }
    return (folder / name).string();
}

bool fill_address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket of this user at `path`, which only a copy of ours can have left there.
bool is_own_socket(const std::string& path, struct stat* info_out = nullptr) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    if (info_out != nullptr) {
        *info_out = info;
    }
    return true;
}

void close_quietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

struct InstanceChannel::State {
    std::string path;
    int listening = -1;
    int stop_read = -1;
    int stop_write = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::function<void()> on_signal;
    std::thread waiter;

    void run() {
        for (;;) {
            pollfd entries[2] = {{listening, POLLIN, 0}, {stop_read, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (entries[1].revents != 0) {
                return;
            }
            for (;;) {
                const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0) {
                    if (errno == ECONNABORTED || errno == EINTR) {
                        continue;  // one that went away meanwhile
                    }
                    if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        // Out of descriptors or memory: the connection stays queued, and the
                        // next attempt waits a little instead of spinning.
                        pollfd stop{stop_read, POLLIN, 0};
                        ::poll(&stop, 1, 100);
                    }
                    break;
                }
                ::close(client);
                on_signal();
            }
        }
    }

    ~State() {
        if (waiter.joinable()) {
            const char stop = 's';
            [[maybe_unused]] const ssize_t written = ::write(stop_write, &stop, 1);
            waiter.join();
        }
        close_quietly(listening);
        close_quietly(stop_read);
        close_quietly(stop_write);
        // Only the socket this channel made: never one that replaced it meanwhile.
        struct stat info {};
        if (!path.empty() && is_own_socket(path, &info) && info.st_dev == device && info.st_ino == inode) {
            ::unlink(path.c_str());
        }
    }
};

InstanceChannel::InstanceChannel(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceChannel::~InstanceChannel() = default;

std::unique_ptr<InstanceChannel> InstanceChannel::open(const std::string& name, std::function<void()> on_signal) {
    auto state = std::make_unique<State>();
    const std::string path = socket_path(name);
    sockaddr_un address{};
    if (!fill_address(path, address)) {
        return nullptr;
    }
    state->listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state->listening < 0) {
        return nullptr;
    }
    // Whoever holds the folder's lock owns the name: a socket of ours left there is stale. A file
    // of another kind or of another user stays, and the bind below fails on it.
    if (is_own_socket(path)) {
        ::unlink(path.c_str());
    }
    if (::bind(state->listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return nullptr;
    }
    state->path = path;
    struct stat info {};
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &info) != 0 ||
        ::listen(state->listening, 16) != 0) {
        ::unlink(path.c_str());
        state->path.clear();
        return nullptr;
    }
    state->device = info.st_dev;
    state->inode = info.st_ino;
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        return nullptr;
    }
    state->stop_read = stop[0];
    state->stop_write = stop[1];
    state->on_signal = std::move(on_signal);
    State* raw = state.get();
    state->waiter = std::thread([raw]() { raw->run(); });
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(state)));
}

bool signal_instance_channel(const std::string& name, std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    if (!fill_address(socket_path(name), address)) {
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A connection waits while the listener's queue is full; the send time-out bounds that wait.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    timeval limit{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (reached) {
        // The copy acts on the connection itself; it may close before this arrives.
        [[maybe_unused]] const ssize_t sent = ::send(fd, SIGNAL_TEXT, sizeof SIGNAL_TEXT - 1, MSG_NOSIGNAL);
    }
    close_quietly(fd);
    return reached;
}

}  // namespace qv::platform
