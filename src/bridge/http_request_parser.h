#pragma once
// Reads one HTTP/1.1 request from the bytes of a connection as they arrive, within fixed bounds:
// the head (request line and header fields) at most HEAD_LIMIT bytes and MAX_HEADER_FIELDS
// fields, the body at most the limit its reader gives, framed by Content-Length or by chunked
// transfer coding; a request with neither has an empty body. Pure: no input or output, so the
// listener decides what to do between the head and the body (the boundary answers first).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/bridge_reply.h"

namespace qv::bridge {

// The request line and every header field together, their line ends included.
inline constexpr std::size_t HEAD_LIMIT = 16 * 1024;
inline constexpr std::size_t MAX_HEADER_FIELDS = 100;

struct RequestHead {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // percent-decoded, without the query
    bool http_1_0 = false;
    HeaderList headers;  // in the order received, names as sent, values without surrounding blanks
};

// Why a request cannot be read: the status and error text of the answer before the connection
// closes (400 malformed, 413 body over its limit, 431 head over its limits).
struct ParseFailure {
    int status = 400;
    std::string_view message = UNREADABLE_REQUEST_MESSAGE;
};

class HttpRequestParser {
public:
    enum class State {
        ReadingHead,   // give it more bytes
        HeadComplete,  // head() is ready: call read_body(), or answer without reading the body
        ReadingBody,   // give it more bytes
        Complete,      // body() is ready; bytes after the request are ignored
        Failed,        // failure() says why; nothing more is read
    };

    // Takes the next bytes of the connection and returns the state after them. Bytes that come
    // after the head before read_body() is called are kept for the body.
    State feed(std::string_view bytes);
    // Starts reading the body of a complete head; 413 when it is (or announces to be) longer
    // than `limit` bytes.
    State read_body(std::size_t limit);

    State state() const { return state_; }
    // Whether any byte of a request arrived (blank lines before the request line do not count).
    bool started() const { return started_; }
    const RequestHead& head() const { return head_; }
    std::string take_body() { return std::move(body_); }
    const ParseFailure& failure() const { return failure_; }
    // "Expect: 100-continue" on an HTTP/1.1 request: the client waits for an interim answer
    // before it sends the body.
    bool expects_continue() const { return expects_continue_; }

private:
    enum class Framing { None, Length, Chunked };
    enum class ChunkStep { Size, Data, DataEnd, Trailer };

    State fail(int status, std::string_view message);
    // What was received and not yet consumed; consuming moves `offset_` only.
    std::string_view unread() const;
    void compact();
    State parse_head(std::string_view text);
    State parse_framing();
    State advance_body();
    State advance_chunked();

    State state_ = State::ReadingHead;
    bool started_ = false;
    std::string pending_;  // received; what lies before offset_ is consumed
    std::size_t offset_ = 0;
    std::size_t scanned_ = 0;
    RequestHead head_;
    ParseFailure failure_;
    bool expects_continue_ = false;

    Framing framing_ = Framing::None;
    std::uint64_t content_length_ = 0;
    std::size_t limit_ = 0;
    std::string body_;
    ChunkStep chunk_step_ = ChunkStep::Size;
    std::uint64_t chunk_left_ = 0;
    std::size_t trailer_bytes_ = 0;
};

}  // namespace qv::bridge
