/*
 * Carries one connection's request from its bytes to its answer, all on the network thread except
 * handle() and deliver(). read_request() feeds bytes to the parser through on_bytes(), which asks
 * the application to admit the head and then either answers at once or, once the request is
 * complete, goes through dispatch() to an immediate answer or to a worker. A worker's answer comes
 * back through deliver(), which queues it under answers_mutex_ and wakes the loop. Both paths meet
 * in finish_answer() and start_writing(). flush() and write_answer() then send it, and linger()
 * throws away the rest until the connection closes.
 */
#include "bridge/listener_session.h"

#include <algorithm>
#include <cctype>

#include "bridge/bridge_reply.h"
#include "bridge/http_response.h"
#include "bridge/request_boundary.h"
#include "bridge/worker_pool.h"

namespace qv::bridge {

namespace {

using listener_detail::SteadyClock;
using listener_detail::Connection;
using listener_detail::Phase;
using State = HttpRequestParser::State;
using Status = StreamResult::Status;

// Writing an answer to a client that does not read it ends here.
constexpr auto ANSWER_TIME_LIMIT = std::chrono::seconds(5);
// After the answer, what the client still sends is thrown away for at most this long and this much.
constexpr auto LINGER_TIME_LIMIT = std::chrono::seconds(2);
constexpr std::size_t LINGER_BYTE_LIMIT = 1024 * 1024;

// Compares header names without regard to ASCII case. The four-iterator std::equal gives false on
// different lengths, so "Origin" never matches "Origins". The cast to unsigned char keeps
// std::tolower defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Returns the first matching header only; later repeats of the same name are not looked at.
std::optional<std::string_view> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

// Drops every header of that name, in any letter case, not just the first.
void remove_header(HeaderList& headers, std::string_view name) {
    std::erase_if(headers, [name](const auto& header) { return same_name(header.first, name); });
}
// The body may go on while it keeps up the minimum rate on average (after the grace), within
// the overall bound.
SteadyClock::time_point body_deadline(const Connection& connection) {
    // Requires body_started to be set, which on_bytes does before its first call here.
    const auto started = *connection.body_started;
    const auto earned = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(static_cast<double>(connection.body_bytes) /
                                      static_cast<double>(MIN_BODY_BYTES_PER_SECOND)));
    // Example: 8192 bytes after the start earn 2 s, so the deadline is start + 5 + 2 = 7 s. At
    // 350000 bytes about 85.4 s are earned, and 90.4 s is cut to the 90 s bound.
    return std::min(started + BODY_GRACE + earned, started + BODY_TIME_LIMIT);
}

}  // namespace

// Runs when poll reports the socket ready in the direction the handshake last waited for.
void Listener::Session::continue_handshake(ConnectionId id, Connection& connection) {
    const StreamResult result = connection.stream->handshake();
    switch (result.status) {
        case Status::Done:
            connection.phase = Phase::Reading;
            read_request(id, connection);  // the request may have come with the last flight
            return;
        case Status::Waiting:
            // A TLS handshake may need to write while it waits to read. The direction is kept in
            // read_waits_for, which poll_once uses for the Handshake phase.
            connection.read_waits_for = result.waits_for;
            return;
        case Status::Closed:
        case Status::Failed:
            close(id);
            return;
    }
}
// At most 64 KiB are read per turn, which with the 16 KiB buffer is four reads. A connection that
// uses the whole budget goes to read_again_, so the next turn reads it without waiting on the
// socket. Bytes TLS has already decrypted would not show in poll.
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
                // std::min keeps the unsigned budget from wrapping should a read report more than
                // it was asked for.
                budget -= std::min(budget, result.bytes);
                on_bytes(id, connection, std::string_view(buffer_.data(), result.bytes));
                break;  // `connection` may be gone now; the phase check below must not run then
            case Status::Waiting:
                connection.read_waits_for = result.waits_for;
                return;
            case Status::Closed:
                // The client stopped sending before its request was complete.
                if (connection.parser.started()) {
                    // A half-sent request gets a 400 answer. A client that closed before sending
                    // anything is simply dropped.
                    answer_now(id, connection, Reply::failure(400, UNREADABLE_REQUEST_MESSAGE));
                } else {
                    close(id);
                }
                return;
            case Status::Failed:
                close(id);
                return;
        }
        // on_bytes may close the connection, for example when flush fails. `connection` would then
        // refer to an erased map entry, so the map is checked by id instead.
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
    // At the end of the head the parser waits to be told whether to read a body. Admission can
    // answer at once, say the body is not needed (dispatched empty), or let the body be read up to
    // REQUEST_BODY_LIMIT.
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
        // The state this returns is handled below like any later feed. It may already be Complete
        // when the body came with the head.
        state = parser.read_body(REQUEST_BODY_LIMIT);
        if (state == State::ReadingBody) {
            // From here the head's time limit gives way to the body's rate.
            connection.body_started = SteadyClock::now();
            connection.deadline = body_deadline(connection);
        }
        // An "Expect: 100-continue" client gets the interim answer. The phase stays Reading, and
        // poll_once also watches for write readiness while `out` holds unsent bytes.
        if (state == State::ReadingBody && parser.expects_continue()) {
            connection.out = CONTINUE_RESPONSE;
            connection.sent = 0;
            flush(id, connection);
            return;
        }
    }
    if (state == State::Complete) {
        // Complete may come from this call's feed or from read_body above; either way the body is
        // taken out of the parser.
        dispatch(id, connection, parser.take_body());
    } else if (state == State::Failed) {
        answer_now(id, connection, Reply::failure(parser.failure().status, parser.failure().message));
    }
}

// Only requests the application marks as quick are answered on the network thread. Others move to
// Handling, which drops the connection from polling and from every deadline while the handler
// runs. The request moves into the job, and the job holds the Session through shared_from_this, so
// the job stays valid after the connection or the listener is gone.
void Listener::Session::dispatch(ConnectionId id, Connection& connection, std::string body) {
    // An interim answer not yet fully sent stays in `out`; the answer follows it.
    if (application_.answers_quickly(connection.request)) {
        Reply reply;
        // A throwing handler still yields an answer, so no exception reaches the network loop.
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

// Erases the part of `out` already sent, so an unsent tail of a 100 Continue stays ahead of the
// answer. Example: `out` holds 25 bytes with 10 sent, so 15 remain and the answer follows them.
// The writing deadline starts now and lasts 5 s.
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
    // Returns true both when everything went out and when the socket must wait; callers tell the
    // two apart by whether `out` is empty. After false the connection is erased and must not be
    // touched.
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
    // An emptied `out` also stops poll_once asking for write readiness on a Reading connection.
    connection.out.clear();
    connection.sent = 0;
    return true;
}

void Listener::Session::write_answer(ConnectionId id, Connection& connection) {
    if (!flush(id, connection) || !connection.out.empty()) {
        return;
    }
    // Only once the whole answer is written does sending end and lingering begin, with a 2 s
    // deadline.
    connection.stream->finish_sending();
    connection.phase = Phase::Lingering;
    connection.deadline = SteadyClock::now() + LINGER_TIME_LIMIT;
    linger(id, connection);
}

// Reads and discards until the socket must wait. It closes on end of stream, on failure, or after
// more than 1048576 discarded bytes; the linger deadline in expire() ends the rest.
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

// Runs on a worker with its own copies of the request and body. After stop() it skips the handler
// altogether.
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

// closed() is checked under the mutex that run() takes to clear answers_ after its loop. Any
// answer is therefore either cleared there or refused here, and none is left behind.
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

// The handler's caching headers are removed, and each bridge header replaces any of the same name
// the handler set; these depend on the listener kind, the route and the request's Origin. The
// observer sees each answer's status exactly once, and its exceptions are swallowed. The last
// argument tells render_response that the request was HEAD.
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

}  // namespace qv::bridge
