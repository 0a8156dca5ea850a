/*
 * Runs the network thread's loop for one run of a listener. Each turn closes or answers overdue
 * connections, then builds a poll set. The set holds the waker, the listening socket unless
 * accepting is resting, and each connection in the direction its phase needs. After the wait it
 * takes the workers' answers, services ready connections and then accepts new ones. connections_
 * holds each connection under an id that rises through the run, and per_address_ counts
 * connections per peer address for the cap. close() erases a connection and lowers its address
 * count. Other threads reach the loop only through request_stop() and deliver(), which wake it
 * through the waker.
 */
#include "bridge/listener_session.h"

#include <algorithm>
#include <thread>

#include "bridge/bridge_reply.h"
#include "bridge/request_boundary.h"
#include "bridge/worker_pool.h"

namespace qv::bridge {

namespace {

using listener_detail::SteadyClock;
using listener_detail::Connection;
using listener_detail::Phase;

// After the system refused a connection (out of descriptors), accepting rests this long.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
// Bounds one turn's accepts, so a burst of new connections cannot hold up the existing ones for
// long.
constexpr std::size_t ACCEPTS_PER_TURN = 64;
// Even with no deadline near, poll returns at least once a second.
constexpr auto LONGEST_WAIT = std::chrono::milliseconds(1000);

// Turns the direction a stream waits for into poll flags.
short poll_events(StreamWait waits_for) {
    return waits_for == StreamWait::Read ? net::POLL_READ : net::POLL_WRITE;
}


}  // namespace

// Ignores the broken-pipe signal on this thread, so that writing to a client that has gone fails
// as a call instead.
void Listener::Session::run() {
    net::block_broken_pipe_signal_on_this_thread();
    while (!stop_requested_) {
        poll_once();
    }
    // Drops every connection, the listening socket and any queued answers. The mutex pairs with
    // deliver() so that no answer is queued after this.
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
    // Entry 0 is always the waker, and entry 1 is the listening socket only while accepting.
    // Connection entries therefore start at `first`, in the order of `ids`.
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
            // A connection whose handler runs is not polled; anything more the client sends waits
            // in the socket.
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
    // If any connection still has a read pending from its budget, poll does not block at all.
    if (!net::poll_sockets(entries, read_again.empty() ? wait_time(now) : 0)) {
        // Not expected with valid sockets; rest a moment rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    if (stop_requested_) {
        return;
    }
    // The waker is drained so that it does not stay readable and make every later poll return at
    // once.
    if (entries[0].revents != 0) {
        waker_.drain();
    }
    // Answers are taken on every turn, not only when woken, so none waits for another wake.
    take_answers();
    const std::size_t first = accepting ? 2 : 1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A connection from read_again is serviced even when poll reported nothing for it.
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

// Waits until the earliest deadline of a connection not in Handling, the end of an accept pause,
// or 1 s. The +1 makes up for truncating to milliseconds: a deadline 2.7 ms away gives 2, so poll
// waits 3 and wakes past it. A deadline already past gives 0.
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

// A socket over either cap, or one whose stream could not be made, goes out of scope at `continue`
// and closes. A failed accept, such as running out of descriptors, pauses accepting for 100 ms.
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
        // The head time limit counts from the accept, so for TLS it includes the handshake.
        connection.phase = tls_ ? Phase::Handshake : Phase::Reading;
        connection.deadline = now + HEAD_TIME_LIMIT;
        ++per_address_[connection.peer_address];
        // Ids are never reused within a run, so a late answer for a closed id cannot reach a newer
        // connection.
        connections_.emplace(next_id_++, std::move(connection));
    }
}

void Listener::Session::expire(SteadyClock::time_point now) {
    // Ids are collected first because answer_now() and close() change the map.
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
            // 408 with the generic unreadable-request message, then written under the normal
            // answer deadline.
            answer_now(id, connection, Reply::failure(408, UNREADABLE_REQUEST_MESSAGE));
        } else {
            close(id);
        }
    }
}

// The queue is swapped out under the mutex so workers are held up only briefly. Answers for
// connections that are gone or no longer in Handling are dropped.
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
            // A Reading connection first sends what is left of an interim answer. If flush closed
            // it, there is nothing left to read.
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
// Once a peer's count reaches zero its entry is removed, so per_address_ holds only addresses with
// open connections.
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

}  // namespace qv::bridge
