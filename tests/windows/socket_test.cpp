// The listener's socket layer on Winsock: exclusive loopback binding, accepting, WSAPoll waits and
// closing while a client is connected.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bridge/socket_io.h"
#include "common/errors.h"

namespace qv::bridge::net {
namespace {

using Clock = std::chrono::steady_clock;

// A blocking client connected to 127.0.0.1:`port`.
Socket connect_client(int port) {
    Socket client(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect only records a non-fatal failure with the Winsock error code. The socket is
    // returned anyway, so the calling test fails at its own later checks.
    if (::connect(client.native(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "connect failed: " << WSAGetLastError();
    }
    return client;
}

// Polls before accepting because accept_pending does not wait; with nothing queued it returns
// NonePending. poll_sockets returns true even on a timeout, so a slow client shows up as a
// NonePending status.
Accepted accept_within(const Socket& listening, int timeout_ms) {
    std::vector<PollEntry> entries{{listening.native(), POLL_READ, 0}};
    EXPECT_TRUE(poll_sockets(entries, timeout_ms));
    return accept_pending(listening);
}

TEST(SocketLayer, BindsLoopbackExclusively) {
    const Socket listening = listen_on("127.0.0.1", 0);
    const int port = bound_port(listening);
    ASSERT_GT(port, 0);
    // SO_EXCLUSIVEADDRUSE: nobody else may bind the same address and port while it is held.
    EXPECT_THROW(listen_on("127.0.0.1", port), OsError);
    // 70000 is above 65535, the largest TCP port.
    EXPECT_THROW(listen_on("127.0.0.1", 70000), OsError);
    EXPECT_THROW(listen_on("not an address", 0), OsError);
}

TEST(SocketLayer, AcceptsAndExchangesBytes) {
    const Socket listening = listen_on("127.0.0.1", 0);
    // With no client yet, the call returns at once with NonePending instead of blocking.
    EXPECT_EQ(accept_pending(listening).status, AcceptStatus::NonePending);
    Socket client = connect_client(bound_port(listening));
    Accepted accepted = accept_within(listening, 5000);
    ASSERT_EQ(accepted.status, AcceptStatus::Accepted);
    EXPECT_EQ(accepted.peer_address, "127.0.0.1");

    char buffer[16];
    // Nothing has been sent yet, so the accepted socket reports WouldBlock rather than blocking
    // the read.
    EXPECT_EQ(receive_some(accepted.socket.native(), buffer, sizeof buffer).status, IoStatus::WouldBlock);
    ASSERT_EQ(::send(client.native(), "ping", 4, 0), 4);
    std::vector<PollEntry> entries{{accepted.socket.native(), POLL_READ, 0}};
    ASSERT_TRUE(poll_sockets(entries, 5000));
    EXPECT_NE(entries[0].revents & POLL_READ, 0);
    const IoResult received = receive_some(accepted.socket.native(), buffer, sizeof buffer);
    EXPECT_EQ(received.status, IoStatus::Done);
    EXPECT_EQ(std::string(buffer, received.bytes), "ping");

    EXPECT_EQ(send_some(accepted.socket.native(), "pong", 4).status, IoStatus::Done);
    // Ending the sending direction makes the client's second recv see end of stream (0) after the
    // four bytes.
    shutdown_sending(accepted.socket.native());
    ASSERT_EQ(::recv(client.native(), buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(::recv(client.native(), buffer, sizeof buffer, 0), 0) << "no end of stream after the shutdown";
}

TEST(SocketLayer, PollWaitsItsTimeoutAndWakesEarly) {
    const Socket listening = listen_on("127.0.0.1", 0);
    Waker waker;
    std::vector<PollEntry> entries{{listening.native(), POLL_READ, 0}, {waker.native(), POLL_READ, 0}};
    const auto start = Clock::now();
    // Nobody connects and the waker is untouched, so the wait runs its full 300 ms, still returns
    // true and leaves every revents at 0.
    ASSERT_TRUE(poll_sockets(entries, 300));
    const auto waited = Clock::now() - start;
    EXPECT_EQ(entries[0].revents, 0);
    EXPECT_EQ(entries[1].revents, 0);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));

    waker.wake();
    // Cleared before each wait so that a flag left by the previous call cannot pass the next
    // check.
    entries[1].revents = 0;
    ASSERT_TRUE(poll_sockets(entries, 5000));
    EXPECT_NE(entries[1].revents & POLL_READ, 0);
    waker.drain();
    entries[1].revents = 0;
    // A zero timeout polls once without waiting, so a wake-up still pending after drain would show
    // here.
    ASSERT_TRUE(poll_sockets(entries, 0));
    EXPECT_EQ(entries[1].revents, 0) << "the wake-up was not drained";
}

TEST(SocketLayer, ClosingWhileAClientIsConnected) {
    Socket listening = listen_on("127.0.0.1", 0);
    const int port = bound_port(listening);
    Socket client = connect_client(port);
    Accepted accepted = accept_within(listening, 5000);
    ASSERT_EQ(accepted.status, AcceptStatus::Accepted);

    accepted.socket.close();
    listening.close();
    EXPECT_FALSE(accepted.socket.valid());
    char buffer[4];
    // After both closes, the client reads either end of stream (0) or an error (negative), and
    // both pass.
    const int received = ::recv(client.native(), buffer, sizeof buffer, 0);
    EXPECT_LE(received, 0) << "the client still reads data from a closed connection";
    // The port is free again at once for this process (no lingering exclusive use).
    const Socket again = listen_on("127.0.0.1", port);
    EXPECT_EQ(bound_port(again), port);
}

}  // namespace
}  // namespace qv::bridge::net
