#include "bridge/listener.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/connection_stream.h"
#include "bridge/http_request_parser.h"
#include "bridge/http_response.h"
#include "bridge/request_boundary.h"
#include "bridge/socket_io.h"
#include "bridge/worker_pool.h"

namespace qv::bridge {

namespace {

using SteadyClock = std::chrono::steady_clock;
using State = HttpRequestParser::State;
using Status = StreamResult::Status;

// Writing an answer to a client that does not read it ends here.
constexpr auto ANSWER_TIME_LIMIT = std::chrono::seconds(5);
// After the answer, what the client still sends is thrown away for at most this long and this much.
constexpr auto LINGER_TIME_LIMIT = std::chrono::seconds(2);
constexpr std::size_t LINGER_BYTE_LIMIT = 1024 * 1024;
// After the system refused a connection (out of descriptors), accepting rests this long.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
constexpr std::size_t ACCEPTS_PER_TURN = 64;
constexpr std::size_t READ_CHUNK = 16 * 1024;
constexpr auto LONGEST_WAIT = std::chrono::milliseconds(1000);

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string_view> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

void remove_header(HeaderList& headers, std::string_view name) {
    std::erase_if(headers, [name](const auto& header) { return same_name(header.first, name); });
}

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

short poll_events(StreamWait waits_for) {
    return waits_for == StreamWait::Read ? net::POLL_READ : net::POLL_WRITE;
}

// The body may go on while it keeps up the minimum rate on average (after the grace), within
// the overall bound.
SteadyClock::time_point body_deadline(const Connection& connection) {
    const auto started = *connection.body_started;
    const auto earned = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(static_cast<double>(connection.body_bytes) /
                                      static_cast<double>(MIN_BODY_BYTES_PER_SECOND)));
    return std::min(started + BODY_GRACE + earned, started + BODY_TIME_LIMIT);
}

}  // namespace

// One run of a listener: its socket, its connections and its network thread's loop. Workers
// keep it alive while they run a handler, so an answer that comes after stop() finds it closed
// and is dropped.
class Listener::Session : public std::enable_shared_from_this<Session> {
public:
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
    std::array<char, READ_CHUNK> buffer_{};

    // Answers from the workers, under the mutex.
    std::mutex answers_mutex_;
    std::vector<std::pair<ConnectionId, std::string>> answers_;
};

void Listener::Session::run() {
    net::block_broken_pipe_signal_on_this_thread();
    while (!stop_requested_) {
        poll_once();
    }
    connections_.clear();
    per_address_.clear();
    listening_.close();
    std::lock_guard lock(answers_mutex_);
    answers_.clear();
}

void Listener::Session::poll_once() {
    const auto now = SteadyClock::now();
    expire(now);

    std::vector<net::PollEntry> entries;
    std::vector<ConnectionId> ids;
    entries.reserve(connections_.size() + 2);
    ids.reserve(connections_.size());
    entries.push_back({waker_.native(), net::POLL_READ, 0});
    const bool accepting = now >= accept_paused_until_;
    if (accepting) {
        entries.push_back({listening_.native(), net::POLL_READ, 0});
    }
    for (const auto& [id, connection] : connections_) {
        short events = 0;
        switch (connection.phase) {
            case Phase::Handshake:
            case Phase::Reading:
                events = poll_events(connection.read_waits_for);
                if (connection.sent < connection.out.size()) {
                    events = static_cast<short>(events | poll_events(connection.write_waits_for));
                }
                break;
            case Phase::Writing:
                events = poll_events(connection.write_waits_for);
                break;
            case Phase::Lingering:
                events = net::POLL_READ;
                break;
            case Phase::Handling:
                break;
        }
        if (events != 0) {
            entries.push_back({connection.stream->native(), events, 0});
            ids.push_back(id);
        }
    }

    std::vector<ConnectionId> read_again;
    read_again.swap(read_again_);
    if (!net::poll_sockets(entries, read_again.empty() ? wait_time(now) : 0)) {
        // Not expected with valid sockets; rest a moment rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (stop_requested_) {
        return;
    }
    if (entries[0].revents != 0) {
        waker_.drain();
    }
    take_answers();
    const std::size_t first = accepting ? 2 : 1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const bool pending = std::find(read_again.begin(), read_again.end(), ids[i]) != read_again.end();
        if (entries[first + i].revents == 0 && !pending) {
            continue;
        }
        const auto found = connections_.find(ids[i]);
        if (found != connections_.end()) {
            service(found->first, found->second);
        }
    }
    // After the connections that ended have freed their places. Time passed while waiting: a
    // new connection's limit starts now.
    if (accepting && entries[1].revents != 0) {
        accept_connections(SteadyClock::now());
    }
}

int Listener::Session::wait_time(SteadyClock::time_point now) const {
    auto until = now + LONGEST_WAIT;
    if (now < accept_paused_until_) {
        until = std::min(until, accept_paused_until_);
    }
    for (const auto& [id, connection] : connections_) {
        if (connection.phase != Phase::Handling) {
            until = std::min(until, connection.deadline);
        }
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::max<decltype(wait)>(wait + 1, 0));
}

void Listener::Session::accept_connections(SteadyClock::time_point now) {
    for (std::size_t i = 0; i < ACCEPTS_PER_TURN; ++i) {
        net::Accepted accepted = net::accept_pending(listening_);
        if (accepted.status == net::AcceptStatus::NonePending) {
            return;
        }
        if (accepted.status == net::AcceptStatus::Failed) {
            accept_paused_until_ = now + ACCEPT_PAUSE;
            return;
        }
        if (connections_.size() >= MAX_CONNECTIONS_PER_LISTENER) {
            continue;  // the socket closes here
        }
        const auto held = per_address_.find(accepted.peer_address);
        if (held != per_address_.end() && held->second >= max_connections_per_address(kind_)) {
            continue;
        }
        Connection connection;
        connection.peer_address = std::move(accepted.peer_address);
        connection.stream =
            tls_ ? tls_->accept(std::move(accepted.socket)) : plain_stream(std::move(accepted.socket));
        if (!connection.stream) {
            continue;
        }
        connection.phase = tls_ ? Phase::Handshake : Phase::Reading;
        connection.deadline = now + HEAD_TIME_LIMIT;
        ++per_address_[connection.peer_address];
        connections_.emplace(next_id_++, std::move(connection));
    }
}

void Listener::Session::expire(SteadyClock::time_point now) {
    std::vector<ConnectionId> expired;
    for (const auto& [id, connection] : connections_) {
        if (connection.phase != Phase::Handling && connection.deadline <= now) {
            expired.push_back(id);
        }
    }
    for (const ConnectionId id : expired) {
        Connection& connection = connections_.at(id);
        // A request that began but did not arrive in time is told so; a client that never
        // started one, and any client whose answer or lingering is overdue, is just closed.
        if (connection.phase == Phase::Reading && connection.parser.started()) {
            answer_now(id, connection, Reply::failure(408, UNREADABLE_REQUEST_MESSAGE));
        } else {
            close(id);
        }
    }
}

void Listener::Session::take_answers() {
    std::vector<std::pair<ConnectionId, std::string>> answers;
    {
        std::lock_guard lock(answers_mutex_);
        answers.swap(answers_);
    }
    for (auto& [id, answer] : answers) {
        const auto found = connections_.find(id);
        if (found != connections_.end() && found->second.phase == Phase::Handling) {
            start_writing(id, found->second, std::move(answer));
        }
    }
}

void Listener::Session::service(ConnectionId id, Connection& connection) {
    switch (connection.phase) {
        case Phase::Handshake:
            continue_handshake(id, connection);
            break;
        case Phase::Reading:
            if (flush(id, connection)) {
                read_request(id, connection);
            }
            break;
        case Phase::Writing:
            write_answer(id, connection);
            break;
        case Phase::Lingering:
            linger(id, connection);
            break;
        case Phase::Handling:
            break;
    }
}

void Listener::Session::continue_handshake(ConnectionId id, Connection& connection) {
    const StreamResult result = connection.stream->handshake();
    switch (result.status) {
        case Status::Done:
            connection.phase = Phase::Reading;
            read_request(id, connection);  // the request may have come with the last flight
            return;
        case Status::Waiting:
            connection.read_waits_for = result.waits_for;
            return;
        case Status::Closed:
        case Status::Failed:
            close(id);
            return;
    }
}

void Listener::Session::close(ConnectionId id) {
    const auto found = connections_.find(id);
    if (found == connections_.end()) {
        return;
    }
    const auto held = per_address_.find(found->second.peer_address);
    if (held != per_address_.end() && --held->second == 0) {
        per_address_.erase(held);
    }
    connections_.erase(found);
}

void Listener::Session::read_request(ConnectionId id, Connection& connection) {
    std::size_t budget = READ_BUDGET_PER_TURN;
    while (connection.phase == Phase::Reading) {
        if (budget == 0) {
            read_again_.push_back(id);
            return;
        }
        const StreamResult result = connection.stream->read(buffer_.data(), std::min(buffer_.size(), budget));
        switch (result.status) {
            case Status::Done:
                budget -= std::min(budget, result.bytes);
                on_bytes(id, connection, std::string_view(buffer_.data(), result.bytes));
                break;  // `connection` may be gone now; the phase check below must not run then
            case Status::Waiting:
                connection.read_waits_for = result.waits_for;
                return;
            case Status::Closed:
                // The client stopped sending before its request was complete.
                if (connection.parser.started()) {
                    answer_now(id, connection, Reply::failure(400, UNREADABLE_REQUEST_MESSAGE));
                } else {
                    close(id);
                }
                return;
            case Status::Failed:
                close(id);
                return;
        }
        if (!connections_.contains(id)) {
            return;
        }
    }
}

void Listener::Session::on_bytes(ConnectionId id, Connection& connection, std::string_view bytes) {
    HttpRequestParser& parser = connection.parser;
    State state = parser.feed(bytes);
    if (connection.body_started) {
        connection.body_bytes += bytes.size();
        connection.deadline = body_deadline(connection);
    }
    if (state == State::HeadComplete) {
        const RequestHead& head = parser.head();
        connection.request =
            IncomingRequest{kind_, head.method, head.path, connection.peer_address, head.headers};
        auto admission = application_.admit(connection.request);
        if (admission.answer) {
            answer_now(id, connection, std::move(*admission.answer));
            return;
        }
        if (!admission.reads_body) {
            dispatch(id, connection, {});
            return;
        }
        state = parser.read_body(REQUEST_BODY_LIMIT);
        if (state == State::ReadingBody) {
            // From here the head's time limit gives way to the body's rate.
            connection.body_started = SteadyClock::now();
            connection.deadline = body_deadline(connection);
        }
        if (state == State::ReadingBody && parser.expects_continue()) {
            connection.out = CONTINUE_RESPONSE;
            connection.sent = 0;
            flush(id, connection);
            return;
        }
    }
    if (state == State::Complete) {
        dispatch(id, connection, parser.take_body());
    } else if (state == State::Failed) {
        answer_now(id, connection, Reply::failure(parser.failure().status, parser.failure().message));
    }
}

void Listener::Session::dispatch(ConnectionId id, Connection& connection, std::string body) {
    // An interim answer not yet fully sent stays in `out`; the answer follows it.
    if (application_.answers_quickly(connection.request)) {
        Reply reply;
        try {
            reply = application_.answer(connection.request, body);
        } catch (...) {
            reply = application_.internal_error(std::current_exception());
        }
        answer_now(id, connection, std::move(reply));
        return;
    }
    connection.phase = Phase::Handling;
    workers_.post([session = shared_from_this(), id, request = std::move(connection.request),
                   body = std::move(body)] { session->handle(id, request, body); });
}

void Listener::Session::answer_now(ConnectionId id, Connection& connection, Reply reply) {
    start_writing(id, connection, finish_answer(connection.request, std::move(reply)));
}

void Listener::Session::start_writing(ConnectionId id, Connection& connection, std::string answer) {
    // An interim answer still going out goes first.
    connection.out.erase(0, connection.sent);
    connection.out += answer;
    connection.sent = 0;
    connection.phase = Phase::Writing;
    connection.deadline = SteadyClock::now() + ANSWER_TIME_LIMIT;
    write_answer(id, connection);
}

// Sends what `out` holds; false when the connection had to be closed.
bool Listener::Session::flush(ConnectionId id, Connection& connection) {
    while (connection.sent < connection.out.size()) {
        const StreamResult result = connection.stream->write(connection.out.data() + connection.sent,
                                                             connection.out.size() - connection.sent);
        if (result.status == Status::Done) {
            connection.sent += result.bytes;
            continue;
        }
        if (result.status == Status::Waiting) {
            connection.write_waits_for = result.waits_for;
            return true;
        }
        close(id);
        return false;
    }
    connection.out.clear();
    connection.sent = 0;
    return true;
}

void Listener::Session::write_answer(ConnectionId id, Connection& connection) {
    if (!flush(id, connection) || !connection.out.empty()) {
        return;
    }
    connection.stream->finish_sending();
    connection.phase = Phase::Lingering;
    connection.deadline = SteadyClock::now() + LINGER_TIME_LIMIT;
    linger(id, connection);
}

void Listener::Session::linger(ConnectionId id, Connection& connection) {
    while (true) {
        const StreamResult result = connection.stream->discard(buffer_.data(), buffer_.size());
        if (result.status == Status::Waiting) {
            return;
        }
        connection.discarded += result.bytes;
        if (result.status != Status::Done || connection.discarded > LINGER_BYTE_LIMIT) {
            close(id);
            return;
        }
    }
}

void Listener::Session::handle(ConnectionId id, const IncomingRequest& request, std::string_view body) {
    if (closed()) {
        return;  // stopped meanwhile: nobody would get the answer
    }
    Reply reply;
    try {
        reply = application_.answer(request, body);
    } catch (...) {
        reply = application_.internal_error(std::current_exception());
    }
    deliver(id, finish_answer(request, std::move(reply)));
}

void Listener::Session::deliver(ConnectionId id, std::string answer) {
    {
        std::lock_guard lock(answers_mutex_);
        if (closed()) {
            return;
        }
        answers_.emplace_back(id, std::move(answer));
    }
    waker_.wake();
}

std::string Listener::Session::finish_answer(const IncomingRequest& request, Reply reply) const {
    for (const auto name : CACHING_HEADERS) {
        remove_header(reply.headers, name);
    }
    for (auto& [name, value] : bridge_response_headers(kind_, request.method, request.path,
                                                       header_value(request.headers, "Origin"))) {
        remove_header(reply.headers, name);
        reply.headers.emplace_back(std::move(name), std::move(value));
    }
    if (observer_) {
        try {
            observer_(reply.status);
        } catch (...) {
            // Diagnostics must never break an answer.
        }
    }
    return render_response(reply, request.method == "HEAD");
}

Listener::Listener(BridgeApplication& application, ListenerKind kind)
    : application_(application), kind_(kind) {}

Listener::~Listener() {
    stop();
    workers_.reset();
}

void Listener::start(const std::string& address, int port) {
    launch(address, port, nullptr);
}

void Listener::start_tls(const std::string& address, int port, const std::filesystem::path& certificate,
                         const std::filesystem::path& private_key) {
    if (session_) {
        throw std::logic_error("listener already running");
    }
    launch(address, port, std::make_unique<TlsContext>(certificate, private_key));
}

void Listener::launch(const std::string& address, int port, std::unique_ptr<TlsContext> tls) {
    if (session_) {
        throw std::logic_error("listener already running");
    }
    application_.freeze();
    net::Socket listening = net::listen_on(address, port);
    const int bound = net::bound_port(listening);
    if (!workers_) {
        workers_ = std::make_unique<WorkerPool>(REQUEST_WORKERS_PER_LISTENER);
    }
    auto session = std::make_shared<Session>(application_, kind_, observer_, std::move(listening),
                                             std::move(tls), *workers_);
    network_thread_ = std::thread([session] { session->run(); });
    session_ = std::move(session);
    port_ = bound;
    running_ = true;
}

bool Listener::stop() {
    if (!session_) {
        running_ = false;
        return false;
    }
    session_->request_stop();
    network_thread_.join();
    session_.reset();
    port_ = 0;
    running_ = false;
    return true;
}

}  // namespace qv::bridge
