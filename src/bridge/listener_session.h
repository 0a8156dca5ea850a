#pragma once
// Inside a listener: one run's connections and its network thread (listener_session.cpp), and
// how one connection's request is read, handed to a worker and answered (listener_exchange.cpp).
// Only the listener's own sources include this.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/connection_stream.h"
#include "bridge/http_request_parser.h"
#include "bridge/listener.h"
#include "bridge/socket_io.h"

namespace qv::bridge {

namespace listener_detail {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t READ_CHUNK = 16 * 1024;

enum class Phase {
    Handshake,  // TLS handshake under way
    Reading,    // head or body still arriving
    Handling,   // complete; a worker runs the handler
    Writing,    // the answer is going out
    Lingering,  // answer sent; the rest of what the client sends is thrown away
};

struct Connection {
    std::unique_ptr<ConnectionStream> stream;
    std::string peer_address;
    Phase phase = Phase::Reading;
    SteadyClock::time_point deadline;
    // While the body arrives: when it began and how many bytes came since.
    std::optional<SteadyClock::time_point> body_started;
    std::size_t body_bytes = 0;
    StreamWait read_waits_for = StreamWait::Read;
    StreamWait write_waits_for = StreamWait::Write;
    HttpRequestParser parser;
    IncomingRequest request;
    std::string out;  // an interim "100 Continue" or the answer
    std::size_t sent = 0;
    std::size_t discarded = 0;
};

}  // namespace listener_detail

// One run of a listener: its socket, its connections and its network thread's loop. Workers
// keep it alive while they run a handler, so an answer that comes after stop() finds it closed
// and is dropped.
class Listener::Session : public std::enable_shared_from_this<Session> {
public:
    using SteadyClock = listener_detail::SteadyClock;
    using Connection = listener_detail::Connection;
    using Phase = listener_detail::Phase;

    Session(BridgeApplication& application, ListenerKind kind, AnswerObserver observer, net::Socket listening,
            std::unique_ptr<TlsContext> tls, WorkerPool& workers)
        : application_(application),
          kind_(kind),
          observer_(std::move(observer)),
          listening_(std::move(listening)),
          tls_(std::move(tls)),
          workers_(workers) {}

    // The network thread.
    void run();
    // Any thread: run() closes everything and returns promptly.
    void request_stop() {
        stop_requested_ = true;
        waker_.wake();
    }

private:
    using ConnectionId = std::uint64_t;

    bool closed() const { return stop_requested_; }
    void poll_once();
    int wait_time(SteadyClock::time_point now) const;
    void accept_connections(SteadyClock::time_point now);
    void expire(SteadyClock::time_point now);
    void take_answers();
    void service(ConnectionId id, Connection& connection);
    void continue_handshake(ConnectionId id, Connection& connection);
    void read_request(ConnectionId id, Connection& connection);
    void on_bytes(ConnectionId id, Connection& connection, std::string_view bytes);
    void dispatch(ConnectionId id, Connection& connection, std::string body);
    void answer_now(ConnectionId id, Connection& connection, Reply reply);
    void start_writing(ConnectionId id, Connection& connection, std::string answer);
    bool flush(ConnectionId id, Connection& connection);
    void write_answer(ConnectionId id, Connection& connection);
    void linger(ConnectionId id, Connection& connection);
    void close(ConnectionId id);

    // Worker side.
    void handle(ConnectionId id, const IncomingRequest& request, std::string_view body);
    void deliver(ConnectionId id, std::string answer);
    // The header step, the observer and the bytes of an answer.
    std::string finish_answer(const IncomingRequest& request, Reply reply) const;

    BridgeApplication& application_;
    const ListenerKind kind_;
    const AnswerObserver observer_;
    net::Socket listening_;
    const std::unique_ptr<TlsContext> tls_;
    WorkerPool& workers_;  // used by the network thread only, which the listener joins first
    net::Waker waker_;
    std::atomic<bool> stop_requested_{false};

    // Network thread only.
    std::unordered_map<ConnectionId, Connection> connections_;
    std::unordered_map<std::string, std::size_t> per_address_;
    // Connections that used their read budget with bytes perhaps still waiting (in the socket
    // or, for TLS, already decrypted): read on the next turn without waiting for the socket.
    std::vector<ConnectionId> read_again_;
    ConnectionId next_id_ = 1;
    SteadyClock::time_point accept_paused_until_{};
    std::array<char, listener_detail::READ_CHUNK> buffer_{};

    // Answers from the workers, under the mutex.
    std::mutex answers_mutex_;
    std::vector<std::pair<ConnectionId, std::string>> answers_;
};

}  // namespace qv::bridge
