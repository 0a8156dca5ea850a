#pragma once
// The few socket calls a listener needs, over POSIX sockets and Winsock alike: a non-blocking
// listening socket, non-blocking accepted connections, waiting on many sockets at once, and a
// way for other threads to interrupt that wait. Include it in .cpp files only (system headers).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace qv::bridge::net {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket INVALID_NATIVE_SOCKET = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
#else
using NativeSocket = int;
inline constexpr NativeSocket INVALID_NATIVE_SOCKET = -1;
using PollEntry = pollfd;
#endif

// Owns one socket and closes it.
class Socket {
public:
    Socket() = default;
    explicit Socket(NativeSocket native) : native_(native) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : native_(other.native_) { other.native_ = INVALID_NATIVE_SOCKET; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    NativeSocket native() const { return native_; }
    bool valid() const { return native_ != INVALID_NATIVE_SOCKET; }
    void close();

private:
    NativeSocket native_ = INVALID_NATIVE_SOCKET;
};

// Binds `address`:`port` (port 0: any free port) and listens, non-blocking. The address may be
// reused at once after a close (SO_REUSEADDR; exclusive use on Windows) but is never shared with
// another live socket (no SO_REUSEPORT). Throws OsError when it cannot be bound.
Socket listen_on(const std::string& address, int port);
int bound_port(const Socket& socket);

enum class AcceptStatus { Accepted, NonePending, Failed };
struct Accepted {
    AcceptStatus status = AcceptStatus::NonePending;
    Socket socket;             // non-blocking
    std::string peer_address;  // numeric, empty when unknown
};
// One pending connection of a listening socket. Failed means the system refused it for now
// (out of descriptors and the like); the caller should pause accepting briefly.
Accepted accept_pending(const Socket& listening);

enum class IoStatus { Done, WouldBlock, Closed, Failed };
struct IoResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
};
IoResult receive_some(NativeSocket socket, char* buffer, std::size_t size);
IoResult send_some(NativeSocket socket, const char* data, std::size_t size);
// Sends the end of the stream (FIN) while the socket stays open for reading.
void shutdown_sending(NativeSocket socket);

// Waits until one of the entries is ready or `timeout_ms` passed; returns false on an error
// other than an interruption.
bool poll_sockets(std::vector<PollEntry>& entries, int timeout_ms);
inline constexpr short POLL_READ = POLLIN;
inline constexpr short POLL_WRITE = POLLOUT;

// Interrupts a poll_sockets() that includes native(): a datagram socket on loopback connected to
// itself, the same on every platform.
class Waker {
public:
    Waker();  // throws OsError
    void wake();
    void drain();
    NativeSocket native() const { return socket_.native(); }

private:
    Socket socket_;
};

// Writing to a connection the peer has closed must fail with an error, not raise SIGPIPE (the
// TLS library writes with write(2)). Blocks the signal for the calling thread only.
void block_broken_pipe_signal_on_this_thread();

}  // namespace qv::bridge::net
