// The HTTP request parser, differentially: the same bytes given whole, in pieces of random size
// and one byte at a time must end in the same state with the same head, body or failure, since
// the network may split a request anywhere. The first four bytes seed the piece sizes; the rest
// is the request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/http_request_parser.h"
#include "bridge/request_boundary.h"
#include "fuzz_support.h"

namespace {

using qv::bridge::HttpRequestParser;
using State = HttpRequestParser::State;

struct Outcome {
    State state = State::ReadingHead;
    bool started = false;
    bool expects_continue = false;
    int status = 0;
    std::string message;
    std::string method;
    std::string target;
    std::string path;
    bool http_1_0 = false;
    qv::bridge::HeaderList headers;
    std::string body;

    bool operator==(const Outcome&) const = default;
};

// Feeds the pieces the way the listener does: the body is read (at the listener's limit) as soon
// as the head is complete.
Outcome run(const std::vector<std::string_view>& pieces) {
    HttpRequestParser parser;
    State state = State::ReadingHead;
    for (const std::string_view piece : pieces) {
        state = parser.feed(piece);
        if (state == State::HeadComplete) {
            state = parser.read_body(qv::bridge::REQUEST_BODY_LIMIT);
        }
    }
    qv::fuzz::require(state == parser.state(), "feed() returned a state other than state()");
    Outcome outcome;
    outcome.state = state;
    outcome.started = parser.started();
    outcome.expects_continue = parser.expects_continue();
    if (state == State::Failed) {
        outcome.status = parser.failure().status;
        outcome.message = std::string(parser.failure().message);
        return outcome;
    }
    if (state != State::ReadingHead) {
        const auto& head = parser.head();
        outcome.method = head.method;
        outcome.target = head.target;
        outcome.path = head.path;
        outcome.http_1_0 = head.http_1_0;
        outcome.headers = head.headers;
    }
    if (state == State::Complete) {
        outcome.body = parser.take_body();
        qv::fuzz::require(outcome.body.size() <= qv::bridge::REQUEST_BODY_LIMIT, "a body over the limit was read");
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    std::uint32_t seed = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

    const Outcome whole = run({bytes});

    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < bytes.size();) {
        seed = seed * 1664525u + 1013904223u;
        // Mostly short pieces, so that every delimiter gets split somewhere.
        const std::size_t length = 1 + (seed >> 16) % ((seed & 0x100u) != 0 ? 7 : 600);
        pieces.push_back(bytes.substr(at, length));
        at += length;
    }
    if (!(run(pieces) == whole)) {
        qv::fuzz::fail("pieces of random size gave another result than the whole request");
    }

    pieces.clear();
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        pieces.push_back(bytes.substr(at, 1));
    }
    if (!(run(pieces) == whole)) {
        qv::fuzz::fail("single bytes gave another result than the whole request");
    }
    return 0;
}
