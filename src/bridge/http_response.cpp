/*
 * Builds the complete bytes of one reply: a status line with a reason phrase, the headers,
 * "Connection: close", and the body when one may be sent.
 */
#include "bridge/http_response.h"

#include <string_view>

namespace qv::bridge {

namespace {

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        default:
            // Statuses without their own phrase get a generic one by class: 201 reads "OK", 422
            // "Bad Request" and 503 "Internal Server Error".
            return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

bool breaks_line(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

void add_header(std::string& out, std::string_view name, std::string_view value) {
    // A header with an empty name, or with CR or LF anywhere, is dropped silently, and the rest of
    // the reply is still written.
    if (name.empty() || breaks_line(name) || breaks_line(value)) {
        return;
    }
    out.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

std::string render_response(const Reply& reply, bool head_only) {
    const bool no_content = reply.status == 204;
    std::string out;
    // The body's size is reserved only when the body will actually be appended.
    out.reserve(256 + (head_only || no_content ? 0 : reply.body.size()));
    out.append("HTTP/1.1 ")
        .append(std::to_string(reply.status))
        .append(" ")
        .append(reason_phrase(reply.status));
    out.append("\r\n");
    if (!reply.content_type.empty()) {
        add_header(out, "Content-Type", reply.content_type);
    }
    if (!no_content) {
        // This is written for HEAD too, giving the size the full body would have.
        add_header(out, "Content-Length", std::to_string(reply.body.size()));
    }
    for (const auto& [name, value] : reply.headers) {
        add_header(out, name, value);
    }
    // Every reply closes the connection, and the blank line after this header ends the head.
    out.append("Connection: close\r\n\r\n");
    if (!head_only && !no_content) {
        out.append(reply.body);
    }
    return out;
}

}  // namespace qv::bridge
