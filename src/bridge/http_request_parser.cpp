/*
 * Parses one HTTP request incrementally. feed() buffers bytes until the blank line that ends the
 * head, and parse_head() then checks the request line and fields before parse_framing() picks the
 * body framing. Once read_body() has been called, later feed() calls go to advance_body(), which
 * copies a Content-Length body or walks chunked coding in advance_chunked(). Received but
 * unconsumed input lives in pending_, with offset_ marking how much of it is consumed, and
 * compact() drops the consumed prefix. A failure records a status and message and empties the
 * buffer, and every later call then returns the Failed state unchanged.
 */
#include "bridge/http_request_parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace qv::bridge {

namespace {

constexpr std::string_view CRLF = "\r\n";
// A chunk-size line is a few hex digits and perhaps an extension nobody here uses.
constexpr std::size_t MAX_CHUNK_LINE = 1024;
// More digits than any length the body limit could accept; longer numbers are simply too large.
constexpr std::size_t MAX_LENGTH_DIGITS = 15;

// Compared byte for byte in parse_head(), so method names are case-sensitive: "get" is refused.
constexpr std::array<std::string_view, 9> KNOWN_METHODS = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                           "CONNECT", "OPTIONS", "TRACE", "PATCH"};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Tab is allowed inside values; bytes 0x80 and above are not treated as controls.
    return (u < 0x20 && c != '\t') || u == 0x7f;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// "%XX" sequences become their byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The i + 2 bound makes sure both hex digits exist: "/a%20b" becomes "/a b", while "/a%2"
        // and "/a%zz" are kept as they are.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Whether the received text can still begin with a known method and a space. Anything else (a
// TLS handshake on the plain port, stray binary data) is refused at once rather than waited for.
bool method_prefix_plausible(std::string_view received) {
    // Without a space the whole text is the candidate: "GE" is still plausible, "GETX" is not. An
    // empty buffer matches every method, so blank lines alone keep the parser waiting.
    const std::string_view method = received.substr(0, received.find(' '));
    return std::any_of(KNOWN_METHODS.begin(), KNOWN_METHODS.end(), [method](std::string_view known) {
        return method.size() <= known.size() && known.starts_with(method);
    });
}

// A Content-Length value: digits only. Values too large to matter saturate.
bool parse_length(std::string_view text, std::uint64_t& length) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Leading zeros say nothing about the size ("0000000000000002" is 2).
    const std::string_view significant = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (significant.size() > MAX_LENGTH_DIGITS) {
        // The saturated value exceeds any body limit, so read_body() answers 413 rather than
        // trying to read it.
        length = std::numeric_limits<std::uint64_t>::max();
        return true;
    }
    length = 0;
    for (const char c : significant) {
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// chunk-ext = *( BWS ";" BWS name [ BWS "=" BWS ( token / quoted-string ) ] ), names and
// values read past. Anything else after the size (a second number, a bare CR or LF, a NUL) is
// refused rather than guessed at.
bool chunk_extensions_valid(std::string_view text) {
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < text.size() && is_blank(text[at])) {
            ++at;
        }
    };
    const auto token = [&] {
        const std::size_t from = at;
        while (at < text.size() && is_token_char(text[at])) {
            ++at;
        }
        return at > from;
    };
    const auto quoted = [&] {
        if (at >= text.size() || text[at] != '"') {
            return false;
        }
        for (++at; at < text.size(); ++at) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            if (c == '\\') {
                ++at;
                if (at >= text.size()) {
                    return false;
                }
                const auto escaped = static_cast<unsigned char>(text[at]);
                if ((escaped < 0x20 && escaped != '\t') || escaped == 0x7f) {
                    return false;
                }
            } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
                return false;
            }
        }
        return false;
    };
    while (at < text.size()) {
        skip_blanks();
        // Every extension must start with ';' after optional blanks, so a size line like "5 6" is
        // refused.
        if (at >= text.size() || text[at] != ';') {
            return false;
        }
        ++at;
        skip_blanks();
        if (!token()) {
            return false;
        }
        const std::size_t before_blanks = at;
        skip_blanks();
        if (at < text.size() && text[at] == '=') {
            ++at;
            skip_blanks();
            if (!token() && !quoted()) {
                return false;
            }
        } else {
            // Without '=', the blanks are given back, so the next round starts at them and must
            // find ';' after them.
            at = before_blanks;
        }
    }
    return true;
}

// A chunk-size line without its CRLF: hex digits (leading zeros do not count towards the
// bound), then extensions.
bool parse_chunk_line(std::string_view line, std::uint64_t& size) {
    std::size_t digits = 0;
    std::size_t significant = 0;
    size = 0;
    while (digits < line.size() && hex_value(line[digits]) >= 0) {
        const int value = hex_value(line[digits]);
        // Leading zeros are not counted: "0000000000000000001" is accepted with size 1. A 16th
        // significant digit fails, and since 16 hex digits still fit in 64 bits, size cannot wrap
        // first.
        if (significant > 0 || value != 0) {
            ++significant;
        }
        size = size * 16 + static_cast<std::uint64_t>(value);
        ++digits;
        if (significant > MAX_LENGTH_DIGITS) {
            return false;
        }
    }
    // At least one hex digit is required, so an empty line or one starting with ';' is refused.
    // "1a;x=y" gives size 26.
    return digits > 0 && chunk_extensions_valid(line.substr(digits));
}

// A trailer field: a header field's form, and none of the fields that frame the message (a
// reader that applied them would see a different request).
bool trailer_field_acceptable(std::string_view field) {
    const std::size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos || is_blank(field.front()) ||
        !std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(colon), is_token_char)) {
        return false;
    }
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = field.substr(colon + 1);
    // The value is not trimmed here, which does not matter because blanks are not control
    // characters.
    return !equal_ignoring_case(name, "Content-Length") && !equal_ignoring_case(name, "Transfer-Encoding") &&
           std::none_of(value.begin(), value.end(), is_control);
}

}  // namespace

HttpRequestParser::State HttpRequestParser::fail(int status, std::string_view message) {
    failure_ = ParseFailure{status, message};
    state_ = State::Failed;
    // Dropping the buffer frees received bytes at once; the Failed state makes feed() and
    // read_body() return without touching anything.
    pending_.clear();
    offset_ = 0;
    return state_;
}

std::string_view HttpRequestParser::unread() const {
    return std::string_view(pending_).substr(offset_);
}

void HttpRequestParser::compact() {
    // Once per call of feed(), so that many small pieces in one read cost one move, not one each.
    if (offset_ > 0) {
        pending_.erase(0, offset_);
        offset_ = 0;
    }
}

HttpRequestParser::State HttpRequestParser::feed(std::string_view bytes) {
    switch (state_) {
        case State::ReadingHead:
            break;
        // After the head, bytes are only stored until read_body() is called, so the caller can
        // answer first, for example with 100 Continue or an error.
        case State::HeadComplete:
            pending_.append(bytes);
            return state_;
        case State::ReadingBody: {
            pending_.append(bytes);
            const State state = advance_body();
            compact();
            return state;
        }
        case State::Complete:
        case State::Failed:
            return state_;
    }

    if (!started_) {
        // Blank lines before the request line are tolerated.
        while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) {
            bytes.remove_prefix(1);
        }
        // If the bytes were all CR or LF, started_ stays false and the next call skips leading
        // line ends again; once started, line ends are kept.
        started_ = !bytes.empty();
    }
    pending_.append(bytes);
    // This runs on the whole buffer at each call during the head, which HEAD_LIMIT keeps small.
    if (!method_prefix_plausible(pending_)) {
        return fail(400, UNREADABLE_REQUEST_MESSAGE);
    }
    // The terminator may straddle two calls: if the last call ended with "\r\n\r" and this one
    // brings "\n", restarting three bytes before the previous end finds it without rescanning the
    // whole head.
    const std::size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
    const std::size_t end = pending_.find("\r\n\r\n", from);
    if (end == std::string::npos) {
        // Without a terminator, reaching the limit already fails; with one, the head plus its
        // blank line must fit, so a head ending at byte 16385 gets 431.
        if (pending_.size() >= HEAD_LIMIT) {
            return fail(431, REQUEST_TOO_LARGE_MESSAGE);
        }
        scanned_ = pending_.size();
        return state_;
    }
    if (end + 4 > HEAD_LIMIT) {
        return fail(431, REQUEST_TOO_LARGE_MESSAGE);
    }
    // The text keeps the last field's CRLF, so every line parse_head() walks ends in CRLF; erasing
    // the blank line too leaves any body bytes already received in pending_.
    const std::string text = pending_.substr(0, end + 2);
    pending_.erase(0, end + 4);
    return parse_head(text);
}

HttpRequestParser::State HttpRequestParser::parse_head(std::string_view text) {
    const std::size_t line_end = text.find(CRLF);
    const std::string_view line = text.substr(0, line_end);
    const std::size_t first = line.find(' ');
    // Exactly two spaces are required: "GET  / HTTP/1.1" yields an empty target and "GET / x
    // HTTP/1.1" has a third space, so both are refused.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return fail(400, UNREADABLE_REQUEST_MESSAGE);
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (std::find(KNOWN_METHODS.begin(), KNOWN_METHODS.end(), method) == KNOWN_METHODS.end() ||
        target.empty() || target.front() != '/' ||
        std::any_of(target.begin(), target.end(), [](char c) { return is_control(c) || c == '\t'; }) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return fail(400, UNREADABLE_REQUEST_MESSAGE);
    }
    head_.method = std::string(method);
    head_.target = std::string(target);
    // "/cases%2F7?x=1" gives path "/cases/7", while target keeps the text as sent.
    head_.path = percent_decoded(target.substr(0, target.find('?')));
    head_.http_1_0 = version == "HTTP/1.0";

    for (std::size_t at = line_end + CRLF.size(); at < text.size();) {
        const std::size_t end = text.find(CRLF, at);
        const std::string_view field = text.substr(at, end - at);
        at = end + CRLF.size();
        // The count is checked before storing each field, so 100 fields are accepted and the 101st
        // fails with 431.
        if (head_.headers.size() == MAX_HEADER_FIELDS) {
            return fail(431, REQUEST_TOO_LARGE_MESSAGE);
        }
        // A line starting with a blank would continue the previous value (obsolete folding).
        const std::size_t colon = field.find(':');
        if (field.empty() || is_blank(field.front()) || colon == 0 || colon == std::string_view::npos ||
            !std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(colon), is_token_char)) {
            return fail(400, UNREADABLE_REQUEST_MESSAGE);
        }
        const std::string_view value = trimmed(field.substr(colon + 1));
        // A bare CR or LF cannot survive in a value: lines are split only on CRLF, so a lone one
        // stays in the value and is caught here.
        if (std::any_of(value.begin(), value.end(), is_control)) {
            return fail(400, UNREADABLE_REQUEST_MESSAGE);
        }
        head_.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    return parse_framing();
}

HttpRequestParser::State HttpRequestParser::parse_framing() {
    std::string transfer_coding;
    bool has_length = false;
    for (const auto& [name, value] : head_.headers) {
        if (equal_ignoring_case(name, "Transfer-Encoding")) {
            // Transfer-Encoding fields are joined in order, so "gzip" then "chunked" becomes
            // "gzip,chunked", which the check below refuses.
            transfer_coding += (transfer_coding.empty() ? "" : ",") + value;
        } else if (equal_ignoring_case(name, "Content-Length")) {
            std::uint64_t length = 0;
            // Differing lengths leave the end of the body in doubt.
            if (!parse_length(value, length) || (has_length && length != content_length_)) {
                return fail(400, UNREADABLE_REQUEST_MESSAGE);
            }
            content_length_ = length;
            has_length = true;
        } else if (equal_ignoring_case(name, "Expect")) {
            // The last Expect field decides, and an HTTP/1.0 request never expects 100 Continue.
            expects_continue_ = !head_.http_1_0 && equal_ignoring_case(value, "100-continue");
        }
    }
    if (!transfer_coding.empty()) {
        // Only plain chunking is understood, and never together with a length: a request whose
        // end two readers could see in different places is refused.
        if (has_length || !equal_ignoring_case(trimmed(transfer_coding), "chunked")) {
            return fail(400, UNREADABLE_REQUEST_MESSAGE);
        }
        framing_ = Framing::Chunked;
    } else if (has_length) {
        framing_ = Framing::Length;
    }
    state_ = State::HeadComplete;
    return state_;
}

HttpRequestParser::State HttpRequestParser::read_body(std::size_t limit) {
    // Calls before the head is complete or after the body has started return the state unchanged.
    if (state_ != State::HeadComplete) {
        return state_;
    }
    limit_ = limit;
    // The announced length is refused before any of it is read: with a limit of 1024,
    // "Content-Length: 2000" gets 413 at once.
    if (framing_ == Framing::Length && content_length_ > limit) {
        return fail(413, REQUEST_TOO_LARGE_MESSAGE);
    }
    state_ = State::ReadingBody;
    // Body bytes that arrived with the head are already in pending_, so a short body can complete
    // in this call.
    const State state = advance_body();
    compact();
    return state;
}

HttpRequestParser::State HttpRequestParser::advance_body() {
    switch (framing_) {
        case Framing::None:
            state_ = State::Complete;
            break;
        case Framing::Length: {
            // Content-Length is at most the size_t limit here, so the cast is exact and wanted
            // never wraps.
            const std::size_t wanted = static_cast<std::size_t>(content_length_) - body_.size();
            const std::string_view taken = unread().substr(0, wanted);
            body_.append(taken);
            offset_ += taken.size();
            // A length of 0 completes on the first call; bytes past the end stay unread and are
            // dropped when the buffer is cleared.
            if (body_.size() == content_length_) {
                state_ = State::Complete;
            }
            break;
        }
        case Framing::Chunked:
            return advance_chunked();
    }
    if (state_ == State::Complete) {
        pending_.clear();
        offset_ = 0;
    }
    return state_;
}

HttpRequestParser::State HttpRequestParser::advance_chunked() {
    // Each round takes one step as far as the buffered bytes allow, returning when more are
    // needed, on failure or at the end of the message.
    while (true) {
        const std::string_view rest = unread();
        switch (chunk_step_) {
            case ChunkStep::Size: {
                const std::size_t end = rest.find(CRLF);
                if (end == std::string_view::npos) {
                    // The limit is on the line itself, so it holds however the bytes arrive: a
                    // CR at the end of what came so far may be the start of the line end.
                    const std::size_t line = rest.ends_with('\r') ? rest.size() - 1 : rest.size();
                    return line > MAX_CHUNK_LINE ? fail(400, UNREADABLE_REQUEST_MESSAGE) : state_;
                }
                std::uint64_t size = 0;
                if (end > MAX_CHUNK_LINE || !parse_chunk_line(rest.substr(0, end), size)) {
                    return fail(400, UNREADABLE_REQUEST_MESSAGE);
                }
                offset_ += end + CRLF.size();
                // body_ never exceeds limit_, so the subtraction cannot wrap. With limit 100 and
                // 60 bytes read, a chunk of size 0x30 (48) exceeds the remaining 40 and gets 413.
                if (size > limit_ - body_.size()) {
                    return fail(413, REQUEST_TOO_LARGE_MESSAGE);
                }
                chunk_left_ = size;
                chunk_step_ = size == 0 ? ChunkStep::Trailer : ChunkStep::Data;
                break;
            }
            case ChunkStep::Data: {
                // chunk_left_ passed the limit check, so the cast is exact; substr takes whatever
                // part of the chunk has arrived.
                const std::string_view taken = rest.substr(0, static_cast<std::size_t>(chunk_left_));
                body_.append(taken);
                offset_ += taken.size();
                chunk_left_ -= taken.size();
                if (chunk_left_ > 0) {
                    return state_;
                }
                chunk_step_ = ChunkStep::DataEnd;
                break;
            }
            case ChunkStep::DataEnd:
                // Waits until both bytes are present; anything but CRLF directly after the data is
                // refused.
                if (rest.size() < CRLF.size()) {
                    return state_;
                }
                if (!rest.starts_with(CRLF)) {
                    return fail(400, UNREADABLE_REQUEST_MESSAGE);
                }
                offset_ += CRLF.size();
                chunk_step_ = ChunkStep::Size;
                break;
            case ChunkStep::Trailer: {
                // Trailer fields are checked like header fields and then ignored, within the same
                // bound as the head.
                const std::size_t end = rest.find(CRLF);
                // A partial line counts too, so an endless trailer line fails while it is still
                // arriving; trailer_bytes_ includes the CRLFs of earlier lines.
                const std::size_t used = trailer_bytes_ + (end == std::string_view::npos ? rest.size() : end);
                if (used > HEAD_LIMIT) {
                    return fail(431, REQUEST_TOO_LARGE_MESSAGE);
                }
                if (end == std::string_view::npos) {
                    return state_;
                }
                if (end > 0 && !trailer_field_acceptable(rest.substr(0, end))) {
                    return fail(400, UNREADABLE_REQUEST_MESSAGE);
                }
                trailer_bytes_ += end + CRLF.size();
                offset_ += end + CRLF.size();
                // An empty line ends the trailer and the message, and any bytes after it are
                // discarded.
                if (end == 0) {
                    state_ = State::Complete;
                    pending_.clear();
                    offset_ = 0;
                    return state_;
                }
                break;
            }
        }
    }
}

}  // namespace qv::bridge
