/*
 * Wraps the socket calls a non-blocking listener needs so the same code runs over Winsock and
 * POSIX sockets: the platform helpers at the top hide startup, closing, non-blocking mode and the
 * would-block test, and the public functions build on them. listen_on creates the listening
 * socket, accept_pending takes one connection at a time, receive_some and send_some report
 * outcomes as IoStatus values instead of error codes, and poll_sockets waits on many descriptors.
 * Winsock has to be started before a socket is created, which listen_on and the Waker constructor
 * both do through ensure_started. Sockets are held in Socket objects, so every early return or
 * throw closes them.
 */
#include "bridge/socket_io.h"

#include <array>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

#include "common/errors.h"

namespace qv::bridge::net {

namespace {

#ifdef _WIN32
using Length = int;

// call_once starts Winsock a single time, however many threads get here.
void ensure_started() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

void close_native(NativeSocket socket) {
    ::closesocket(socket);
}

bool set_non_blocking(NativeSocket socket) {
    u_long yes = 1;
    return ::ioctlsocket(socket, FIONBIO, &yes) == 0;
}

bool would_block() {
    const int error = WSAGetLastError();
    // An interrupted call counts as would-block, so the caller simply tries again after the next
    // poll.
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

constexpr int SEND_FLAGS = 0;
#else
using Length = socklen_t;

void ensure_started() {}

void close_native(NativeSocket socket) {
    ::close(socket);
}

bool set_non_blocking(NativeSocket socket) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    // Adds O_NONBLOCK without dropping the other status flags, then marks the descriptor
    // close-on-exec, which also covers systems without SOCK_CLOEXEC.
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(socket, F_SETFD, FD_CLOEXEC) == 0;
}

bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// With MSG_NOSIGNAL, a send to a closed peer fails with EPIPE instead of raising SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

// New sockets are never inherited by processes started meanwhile (a restarted application must
// be able to bind the ports at once).
#ifdef SOCK_CLOEXEC
constexpr int NEW_SOCKET_FLAGS = SOCK_CLOEXEC;
#else
constexpr int NEW_SOCKET_FLAGS = 0;
#endif

// The address without a port, for the rate limit and the handlers.
std::string numeric_address(const sockaddr_storage& address) {
    // INET6_ADDRSTRLEN is long enough for either text form; an unknown family or a failed
    // conversion gives an empty string.
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        return ::inet_ntop(AF_INET, &v4->sin_addr, text.data(), text.size()) != nullptr ? text.data() : "";
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        return ::inet_ntop(AF_INET6, &v6->sin6_addr, text.data(), text.size()) != nullptr ? text.data() : "";
    }
    return {};
}

OsError unavailable(const std::string& address, int port) {
    return OsError("Port " + std::to_string(port) + " on " + address + " is not available.");
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test, self-assignment would close the very socket it is about to keep.
    if (this != &other) {
        close();
        native_ = other.native_;
        // The source is left invalid so that its destructor does not close the socket now owned
        // here.
        other.native_ = INVALID_NATIVE_SOCKET;
    }
    return *this;
}

void Socket::close() {
    if (valid()) {
        close_native(native_);
        // Resetting the handle makes a second close, such as the destructor's, do nothing.
        native_ = INVALID_NATIVE_SOCKET;
    }
}

Socket listen_on(const std::string& address, int port) {
    ensure_started();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV tells getaddrinfo that the service is a port number, so no service-name
    // lookup happens.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // The range check comes first, so getaddrinfo never sees an invalid port; -1 or 70000 throw at
    // once.
    if (port < 0 || port > 65535 ||
        ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        throw unavailable(address, port);
    }
    // Only the first address that getaddrinfo returns is tried.
    Socket socket(::socket(found->ai_family, found->ai_socktype | NEW_SOCKET_FLAGS, found->ai_protocol));
    bool ready = socket.valid();
    if (ready) {
        int yes = 1;
#ifdef _WIN32
        // Windows' SO_REUSEADDR would let another process take the port over.
        ::setsockopt(socket.native(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                     sizeof(yes));
#else
        ::setsockopt(socket.native(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
#endif
        // Each step runs only if the one before succeeded; when the function throws below, the
        // socket is still closed by its destructor.
        ready = ::bind(socket.native(), found->ai_addr, static_cast<Length>(found->ai_addrlen)) == 0 &&
                ::listen(socket.native(), SOMAXCONN) == 0 && set_non_blocking(socket.native());
    }
    ::freeaddrinfo(found);
    if (!ready) {
        throw unavailable(address, port);
    }
    return socket;
}

// Tells which port the system picked after listening on port 0; 0 means the address could not be
// read.
int bound_port(const Socket& socket) {
    sockaddr_storage address{};
    Length length = sizeof(address);
    if (::getsockname(socket.native(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return 0;
}

Accepted accept_pending(const Socket& listening) {
    sockaddr_storage address{};
    Length length = sizeof(address);
#ifdef SOCK_CLOEXEC
    // accept4 with SOCK_CLOEXEC marks the descriptor as it is created, so there is no moment at
    // which a process started meanwhile could inherit it.
    Socket socket(
        ::accept4(listening.native(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC));
#else
    Socket socket(::accept(listening.native(), reinterpret_cast<sockaddr*>(&address), &length));
#endif
    Accepted accepted;
    if (!socket.valid()) {
#ifndef _WIN32
        // A connection the peer reset before it was taken is simply gone.
        if (errno == ECONNABORTED || errno == EPROTO) {
            // Returns with the default status NonePending, as if nothing had been waiting.
            return accepted;
        }
#endif
        // Nothing waiting, or an interrupted call, gives NonePending; any other error gives
        // Failed.
        accepted.status = would_block() ? AcceptStatus::NonePending : AcceptStatus::Failed;
        return accepted;
    }
    if (!set_non_blocking(socket.native())) {
        return accepted;  // closed again; the peer sees the connection end
    }
    accepted.status = AcceptStatus::Accepted;
    accepted.peer_address = numeric_address(address);
    accepted.socket = std::move(socket);
    return accepted;
}

IoResult receive_some(NativeSocket socket, char* buffer, std::size_t size) {
    // A positive count is Done; zero means the peer has finished sending.
    const auto received = ::recv(socket, buffer, static_cast<int>(size), 0);
    if (received > 0) {
        return {IoStatus::Done, static_cast<std::size_t>(received)};
    }
    if (received == 0) {
        return {IoStatus::Closed, 0};
    }
    return {would_block() ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

IoResult send_some(NativeSocket socket, const char* data, std::size_t size) {
    const auto sent = ::send(socket, data, static_cast<int>(size), SEND_FLAGS);
    // A send may take fewer bytes than asked; the count tells the caller how much of the buffer is
    // left to send.
    if (sent >= 0) {
        return {IoStatus::Done, static_cast<std::size_t>(sent)};
    }
    return {would_block() ? IoStatus::WouldBlock : IoStatus::Failed, 0};
}

void shutdown_sending(NativeSocket socket) {
#ifdef _WIN32
    ::shutdown(socket, SD_SEND);
#else
    ::shutdown(socket, SHUT_WR);
#endif
}

bool poll_sockets(std::vector<PollEntry>& entries, int timeout_ms) {
#ifdef _WIN32
    const int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout_ms);
    return ready >= 0;
#else
    const int ready = ::poll(entries.data(), static_cast<nfds_t>(entries.size()), timeout_ms);
    // An interruption by a signal counts as success, so the caller's loop simply polls again.
    return ready >= 0 || errno == EINTR;
#endif
}

Waker::Waker() {
    ensure_started();
    socket_ = Socket(::socket(AF_INET, SOCK_DGRAM | NEW_SOCKET_FLAGS, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length length = sizeof(address);
    const bool ready =
        socket_.valid() &&
        ::bind(socket_.native(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(socket_.native(), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::connect(socket_.native(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        set_non_blocking(socket_.native());
    if (!ready) {
        throw OsError("The listener could not prepare its wake-up socket.");
    }
}

void Waker::wake() {
    // A full queue already holds a wake-up; nothing to do then.
    const char byte = 1;
    ::send(socket_.native(), &byte, 1, SEND_FLAGS);
}

void Waker::drain() {
    std::array<char, 64> buffer{};
    // Reads until the non-blocking socket has nothing left, so every queued wake-up is consumed
    // and the next poll does not return at once for an old one.
    while (::recv(socket_.native(), buffer.data(), static_cast<int>(buffer.size()), 0) > 0) {
    }
}

void block_broken_pipe_signal_on_this_thread() {
#ifndef _WIN32
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // Only the calling thread's mask changes; threads it starts afterwards inherit the mask, other
    // threads keep theirs.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

}  // namespace qv::bridge::net
