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
    const std::string_view method = received.substr(0, received.find(' '));
    return std::any_of(KNOWN_METHODS.begin(), KNOWN_METHODS.end(), [method](std::string_view known) {
        return method.size() <= known.size() && known.starts_with(method);
    });
}

// A Content-Length value: digits only. Values too long to matter saturate.
bool parse_length(std::string_view text, std::uint64_t& length) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    if (text.size() > MAX_LENGTH_DIGITS) {
        length = std::numeric_limits<std::uint64_t>::max();
        return true;
    }
    length = 0;
    for (const char c : text) {
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

HttpRequestParser::State HttpRequestParser::fail(int status, std::string_view message) {
    failure_ = ParseFailure{status, message};
    state_ = State::Failed;
    pending_.clear();
    return state_;
}

HttpRequestParser::State HttpRequestParser::feed(std::string_view bytes) {
    switch (state_) {
        case State::ReadingHead:
            break;
        case State::HeadComplete:
            pending_.append(bytes);
            return state_;
        case State::ReadingBody:
            pending_.append(bytes);
            return advance_body();
        case State::Complete:
        case State::Failed:
            return state_;
    }

    if (!started_) {
        // Blank lines before the request line are tolerated.
        while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) {
            bytes.remove_prefix(1);
        }
        started_ = !bytes.empty();
    }
    pending_.append(bytes);
    if (!method_prefix_plausible(pending_)) {
        return fail(400, UNREADABLE_REQUEST_MESSAGE);
    }
    const std::size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
    const std::size_t end = pending_.find("\r\n\r\n", from);
    if (end == std::string::npos) {
        if (pending_.size() >= HEAD_LIMIT) {
            return fail(431, REQUEST_TOO_LARGE_MESSAGE);
        }
        scanned_ = pending_.size();
        return state_;
    }
    if (end + 4 > HEAD_LIMIT) {
        return fail(431, REQUEST_TOO_LARGE_MESSAGE);
    }
    const std::string text = pending_.substr(0, end + 2);
    pending_.erase(0, end + 4);
    return parse_head(text);
}

HttpRequestParser::State HttpRequestParser::parse_head(std::string_view text) {
    const std::size_t line_end = text.find(CRLF);
    const std::string_view line = text.substr(0, line_end);
    const std::size_t first = line.find(' ');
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
    head_.path = percent_decoded(target.substr(0, target.find('?')));
    head_.http_1_0 = version == "HTTP/1.0";

    for (std::size_t at = line_end + CRLF.size(); at < text.size();) {
        const std::size_t end = text.find(CRLF, at);
        const std::string_view field = text.substr(at, end - at);
        at = end + CRLF.size();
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
    if (state_ != State::HeadComplete) {
        return state_;
    }
    limit_ = limit;
    if (framing_ == Framing::Length && content_length_ > limit) {
        return fail(413, REQUEST_TOO_LARGE_MESSAGE);
    }
    state_ = State::ReadingBody;
    return advance_body();
}

HttpRequestParser::State HttpRequestParser::advance_body() {
    switch (framing_) {
        case Framing::None:
            state_ = State::Complete;
            break;
        case Framing::Length: {
            const std::size_t wanted = static_cast<std::size_t>(content_length_) - body_.size();
            const std::size_t taken = std::min(wanted, pending_.size());
            body_.append(pending_, 0, taken);
            pending_.erase(0, taken);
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
    }
    return state_;
}

HttpRequestParser::State HttpRequestParser::advance_chunked() {
    while (true) {
        switch (chunk_step_) {
            case ChunkStep::Size: {
                const std::size_t end = pending_.find(CRLF);
                if (end == std::string::npos) {
                    return pending_.size() > MAX_CHUNK_LINE ? fail(400, UNREADABLE_REQUEST_MESSAGE) : state_;
                }
                const std::string_view line = std::string_view(pending_).substr(0, end);
                std::size_t digits = 0;
                std::uint64_t size = 0;
                while (digits < line.size() && hex_value(line[digits]) >= 0) {
                    size = size * 16 + static_cast<std::uint64_t>(hex_value(line[digits]));
                    ++digits;
                }
                if (digits == 0 || digits > MAX_LENGTH_DIGITS || end > MAX_CHUNK_LINE ||
                    (digits < line.size() && line[digits] != ';' && !is_blank(line[digits]))) {
                    return fail(400, UNREADABLE_REQUEST_MESSAGE);
                }
                pending_.erase(0, end + CRLF.size());
                if (size > limit_ - body_.size()) {
                    return fail(413, REQUEST_TOO_LARGE_MESSAGE);
                }
                chunk_left_ = size;
                chunk_step_ = size == 0 ? ChunkStep::Trailer : ChunkStep::Data;
                break;
            }
            case ChunkStep::Data: {
                const std::size_t taken = std::min(static_cast<std::size_t>(chunk_left_), pending_.size());
                body_.append(pending_, 0, taken);
                pending_.erase(0, taken);
                chunk_left_ -= taken;
                if (chunk_left_ > 0) {
                    return state_;
                }
                chunk_step_ = ChunkStep::DataEnd;
                break;
            }
            case ChunkStep::DataEnd:
                if (pending_.size() < CRLF.size()) {
                    return state_;
                }
                if (!pending_.starts_with(CRLF)) {
                    return fail(400, UNREADABLE_REQUEST_MESSAGE);
                }
                pending_.erase(0, CRLF.size());
                chunk_step_ = ChunkStep::Size;
                break;
            case ChunkStep::Trailer: {
                // Trailer fields are read past and ignored, within the same bound as the head.
                const std::size_t end = pending_.find(CRLF);
                const std::size_t used = trailer_bytes_ + (end == std::string::npos ? pending_.size() : end);
                if (used > HEAD_LIMIT) {
                    return fail(431, REQUEST_TOO_LARGE_MESSAGE);
                }
                if (end == std::string::npos) {
                    return state_;
                }
                trailer_bytes_ += end + CRLF.size();
                pending_.erase(0, end + CRLF.size());
                if (end == 0) {
                    state_ = State::Complete;
                    pending_.clear();
                    return state_;
                }
                break;
            }
        }
    }
}

}  // namespace qv::bridge
