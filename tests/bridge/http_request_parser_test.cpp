/*
 * Tests HttpRequestParser as an incremental state machine. Bytes go in through feed, which reports
 * ReadingHead until the head is parsed and then HeadComplete. The caller then calls read_body with
 * a body size limit, and that call or later feeds move it on to ReadingBody, Complete or Failed.
 * The parse helper drives that sequence for any piece size, so each case must give the same
 * outcome whether the bytes arrive at once, one at a time or in odd-sized pieces. On success
 * head() and take_body() give the request, and on Failed failure().status gives the status to
 * answer with.
 */
#include "bridge/http_request_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv::bridge {
namespace {

using State = HttpRequestParser::State;

// Body limit passed to read_body: an announced length of 65 lands one byte past it, and chunks of
// 0x20 and 0x21 bytes add up to 32 + 33 = 65.
constexpr std::size_t LIMIT = 64;

// Feeds `bytes` in pieces of `piece` bytes, starting the body as soon as the head is complete.
State parse(HttpRequestParser& parser, const std::string& bytes, std::size_t piece) {
    // Starting from ReadingHead means empty input returns that state without touching the parser.
    State state = State::ReadingHead;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        state = parser.feed(std::string_view(bytes).substr(at, piece));
        // read_body is called only once, on the feed that finishes the head. Body bytes that came
        // in the same piece must already count, because a Complete from read_body ends the loop.
        if (state == State::HeadComplete) {
            state = parser.read_body(LIMIT);
        }
        // Stopping here keeps bytes after a finished request from ever being fed, as the last
        // success case relies on.
        if (state == State::Complete || state == State::Failed) {
            break;
        }
    }
    return state;
}

// Each case runs whole, one byte at a time, and in pieces of 5 and 1073 bytes. In the
// 1022-byte-extension case the first 1073-byte piece is 48 head bytes plus 2 + 1022 + the CR, so
// it ends between the CR and LF of the chunk-size line.
TEST(HttpRequestParser, ReadsTheSameRequestHoweverItIsCutUp) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string method;
        std::string path;
        std::string body;
    };
    // The expected results show several rules. The query string is left out of path.
    // Transfer-Encoding matches without regard to case. Chunk extensions and trailers are dropped,
    // so 3 + 0xA = 13 body bytes remain. %XX escapes, %2F included, are decoded while malformed
    // ones stay as written. Leading zeros do not count toward any digit limit, and a chunk-size
    // line of 1024 characters before its CRLF is accepted.
    const std::vector<Case> cases = {
        {"length", "POST /save-email-time?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 7\r\n\r\n{\"a\":1}",
         "POST", "/save-email-time", "{\"a\":1}"},
        {"chunked with extension and trailer",
         "POST /mobile-sync HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n"
         "3;name=x\r\n{\"a\r\nA\r\n\":[1,2,3]}\r\n0\r\nX-Trailer: t\r\n\r\n",
         "POST", "/mobile-sync", "{\"a\":[1,2,3]}"},
        {"no length, no chunking: no body",
         "POST /log-email HTTP/1.1\r\nContent-Type: application/json\r\n\r\n", "POST", "/log-email", ""},
        {"blank lines before the request line, HTTP/1.0",
         "\r\n\r\nGET /assets/a%20b%2Fc.png HTTP/1.0\r\n\r\n", "GET", "/assets/a b/c.png", ""},
        {"broken percent signs stay", "GET /a%zz%4 HTTP/1.1\r\n\r\n", "GET", "/a%zz%4", ""},
        {"length with leading zeros", "POST /x HTTP/1.1\r\nContent-Length: 0000000000000002\r\n\r\n{}", "POST",
         "/x", "{}"},
        {"chunk size with leading zeros, blanks and a quoted extension",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000002 ; a = \"q\\\"; b\" ;c\r\n{}\r\n"
         "0\r\n\r\n",
         "POST", "/x", "{}"},
        {"chunk-size line of exactly the limit",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2;" + std::string(1022, 'e') +
             "\r\n{}\r\n0\r\n\r\n",
         "POST", "/x", "{}"},
        {"bytes after the request are not read",
         "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET / HTTP/1.1", "POST", "/x", "{}"},
    };
    for (const auto& c : cases) {
        // ASSERT_EQ below only ends the current piece size, so a failure for one piece size still
        // lets the others report.
        for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{5}, std::size_t{1073}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            HttpRequestParser parser;
            ASSERT_EQ(parse(parser, c.bytes, piece), State::Complete);
            EXPECT_EQ(parser.head().method, c.method);
            EXPECT_EQ(parser.head().path, c.path);
            EXPECT_EQ(parser.take_body(), c.body);
        }
    }
}

// Shows that fields keep their arrival order, that names differing only in case stay separate
// entries, that spaces and tabs are trimmed from both ends of a value, and that an empty value is
// kept.
TEST(HttpRequestParser, KeepsHeaderFieldsInOrderWithoutSurroundingBlanks) {
    HttpRequestParser parser;
    ASSERT_EQ(parser.feed("GET / HTTP/1.1\r\nOrigin:  https://a \t\r\nX-Empty:\r\norigin: second\r\n\r\n"),
              State::HeadComplete);
    const HeaderList expected = {{"Origin", "https://a"}, {"X-Empty", ""}, {"origin", "second"}};
    EXPECT_EQ(parser.head().headers, expected);
    // No Expect field was sent, so nothing asks for a 100 Continue.
    EXPECT_FALSE(parser.expects_continue());
}

// Shared head for the chunk-framing refusals. Each case appends its own chunk lines to it.
const std::string CHUNKED = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";

// Every input here must end in Failed, with a status that separates malformed input (400), a head
// or trailer too large (431) and a body over the read_body limit (413).
TEST(HttpRequestParser, RefusesWhatItCannotReadSafely) {
    // Builds a GET head with fields F0 to F(count-1). Calling it with 101 here and with 100 below
    // pins the field limit at exactly 100.
    const auto with_fields = [](int count) {
        std::string head = "GET / HTTP/1.1\r\n";
        for (int i = 0; i < count; ++i) {
            head += "F" + std::to_string(i) + ": v\r\n";
        }
        return head + "\r\n";
    };
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    // Some cases need a worked reading. A 23-digit length overflows any integer yet is answered
    // 413, not 400. "1000000000000000" is refused because it has sixteen significant hex digits,
    // while the 17-character size with leading zeros passes. A line of HEAD_LIMIT bytes of value
    // is already over the head limit before any line end, and trailers count against that same
    // limit. After 32 body bytes, an announced 0x21 chunk fails with 413 before its bytes arrive.
    const std::vector<Case> cases = {
        {"unknown method", "BREW /pot HTTP/1.1\r\n\r\n", 400},
        // Refused at once, without waiting for a line that never comes.
        {"TLS handshake on the plain port", std::string("\x16\x03\x01\x02\x00\x01", 6), 400},
        {"unknown method, line not yet ended", "BREW /pot", 400},
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"other version", "GET / HTTP/2.0\r\n\r\n", 400},
        {"absolute target", "GET http://a/ HTTP/1.1\r\n\r\n", 400},
        {"folded field", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
        {"blank before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        {"control character in a value", std::string("GET / HTTP/1.1\r\nA: b\x01\r\n\r\n"), 400},
        {"bare line feed in a value", "GET / HTTP/1.1\r\nA: b\nB: c\r\n\r\n", 400},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400},
        {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", 400},
        {"chunked and a length",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         400},
        {"compressed transfer", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 400},
        {"chunk size not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"chunk without its line end", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}xx", 400},
        {"100 fields are fine, 101 are not", with_fields(101), 431},
        {"head over 16 KiB before it ends", "GET / HTTP/1.1\r\nA: " + std::string(HEAD_LIMIT, 'a'), 431},
        {"trailer over 16 KiB",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nA: " + std::string(HEAD_LIMIT, 'a'), 431},
        {"announced length over the limit", "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n", 413},
        {"huge announced length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
        {"two numbers as a chunk size", CHUNKED + "2 3\r\n{}\r\n0\r\n\r\n", 400},
        {"blank after the size without an extension", CHUNKED + "2 \r\n{}\r\n0\r\n\r\n", 400},
        {"bare line feed in a chunk extension", CHUNKED + "2;a\nb\r\n{}\r\n0\r\n\r\n", 400},
        {"bare carriage return in a chunk extension", CHUNKED + "2;a\rb\r\n{}\r\n0\r\n\r\n", 400},
        {"NUL in a chunk extension", CHUNKED + std::string("2;a\0b\r\n{}\r\n0\r\n\r\n", 16), 400},
        {"NUL in a quoted chunk extension", CHUNKED + std::string("2;a=\"\0\"\r\n{}\r\n0\r\n\r\n", 18), 400},
        {"unterminated quoted chunk extension", CHUNKED + "2;a=\"b\r\n{}\r\n0\r\n\r\n", 400},
        {"chunk extension without a name", CHUNKED + "2;=b\r\n{}\r\n0\r\n\r\n", 400},
        {"chunk-size line one over the limit", CHUNKED + "2;" + std::string(1023, 'e') + "\r\n{}\r\n", 400},
        {"chunk-size line over the limit, not yet ended", CHUNKED + "2;" + std::string(1200, 'e'), 400},
        {"sixteen significant hex digits", CHUNKED + "1000000000000000\r\n", 400},
        {"trailer line without a colon", CHUNKED + "2\r\n{}\r\n0\r\nX-Trailer\r\n\r\n", 400},
        {"trailer carrying Content-Length", CHUNKED + "2\r\n{}\r\n0\r\nContent-Length: 5\r\n\r\n", 400},
        {"trailer carrying Transfer-Encoding",
         CHUNKED + "2\r\n{}\r\n0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"control character in a trailer value", CHUNKED + "2\r\n{}\r\n0\r\nA: b\x01\r\n\r\n", 400},
        {"chunks over the limit",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'a') + "\r\n21\r\n",
         413},
    };
    for (const auto& c : cases) {
        // The same answer however the bytes arrive.
        for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{1073}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            HttpRequestParser parser;
            // A piece size that does not reach Failed stops here, so a wrong status below is never
            // mixed up with a wrong state.
            ASSERT_EQ(parse(parser, c.bytes, piece), State::Failed);
            EXPECT_EQ(parser.failure().status, c.status);
        }
    }
    // Piece size 7 splits the field lines at odd places, which checks that exactly 100 fields
    // still complete.
    HttpRequestParser hundred;
    EXPECT_EQ(parse(hundred, with_fields(100), 7), State::Complete);
}

// Many tiny chunks once cost a move of everything pending per chunk; the bound is loose, it
// catches that, not a slow machine.
TEST(HttpRequestParser, ReadsAManyChunkBodyInLinearTime) {
    // 262144 one-byte chunks of six framing bytes each make about 1.5 MiB of input. The read_body
    // limit equals the body, so a body of exactly the limit has to pass.
    constexpr std::size_t BODY = 262144;
    std::string bytes = CHUNKED;
    for (std::size_t i = 0; i < BODY; ++i) {
        bytes += "1\r\nx\r\n";
    }
    bytes += "0\r\n\r\n";
    HttpRequestParser parser;
    const auto started = std::chrono::steady_clock::now();
    State state = State::ReadingHead;
    // Fed in 16 KiB pieces, each holding thousands of chunks, so per-chunk work on the pending
    // buffer would show up as quadratic time.
    for (std::size_t at = 0; at < bytes.size(); at += 16 * 1024) {
        state = parser.feed(std::string_view(bytes).substr(at, 16 * 1024));
        if (state == State::HeadComplete) {
            // Only the first piece finishes the head, so read_body runs once; later pieces go to
            // feed alone.
            state = parser.read_body(BODY);
        }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(state, State::Complete);
    EXPECT_EQ(parser.take_body(), std::string(BODY, 'x'));
    // Only the feeding loop is timed. Building the input and the checks above fall outside it.
    EXPECT_LT(took, std::chrono::milliseconds(100));
}

TEST(HttpRequestParser, WaitsForTheBodyOnlyWhenAskedTo) {
    // The listener answers from the head alone when the boundary refuses; the body is then
    // never taken for anything.
    HttpRequestParser refused;
    // Content-Length 500 exceeds LIMIT, but no 413 arises because read_body is never called. The
    // head completes with four body bytes already buffered.
    EXPECT_EQ(refused.feed("POST / HTTP/1.1\r\nContent-Length: 500\r\nExpect: 100-Continue\r\n\r\n{\"a\""),
              State::HeadComplete);
    // The Expect value matches even though it is written "100-Continue".
    EXPECT_TRUE(refused.expects_continue());
    // Without a read_body call, further bytes leave the state at HeadComplete even though they
    // look like a new request.
    EXPECT_EQ(refused.feed("GET /other HTTP/1.1\r\n\r\n"), State::HeadComplete);

    HttpRequestParser old;
    EXPECT_EQ(old.feed("POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"),
              State::HeadComplete);
    // An HTTP/1.0 request does not count as expecting a continue, even with the Expect field
    // present.
    EXPECT_FALSE(old.expects_continue());
    // With no body bytes buffered, read_body waits in ReadingBody, and the two-byte feed that
    // follows completes the announced length.
    EXPECT_EQ(old.read_body(LIMIT), State::ReadingBody);
    EXPECT_EQ(old.feed("{}"), State::Complete);
}

}  // namespace
}  // namespace qv::bridge
