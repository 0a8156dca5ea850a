/*
 * Builds the answers route handlers return: JSON envelopes, empty answers and file answers, plus
 * the case-blind header lookup. Every envelope goes through json_reply, which sets the JSON
 * content type and serialises with invalid UTF-8 replaced instead of raising.
 */
#include "bridge/bridge_reply.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace qv::bridge {

namespace {

using nlohmann::json;

std::string serialise(const json& value) {
    // Invalid UTF-8 taken over from a request must not turn an answer into a failure.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply json_reply(int status, const json& value) {
    Reply reply;
    reply.status = status;
    reply.body = serialise(value);
    reply.content_type = std::string(JSON_CONTENT_TYPE);
    return reply;
}

// The four-iterator std::equal also compares lengths, so "Host" matches "host" but not "Hosts";
// the unsigned char casts keep std::tolower defined for bytes above 127.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

Reply Reply::ok(const json& fields, int status) {
    // A non-object `fields` (null, an array, a number) is dropped, leaving {"ok": true}; "ok" is
    // written last, so a member of that name in `fields` is overwritten.
    json envelope = fields.is_object() ? fields : json::object();
    envelope["ok"] = true;
    return json_reply(status, envelope);
}

Reply Reply::ok() {
    return ok(json::object());
}

Reply Reply::failure(int status, std::string_view message) {
    return failure(status, message, json::object());
}

Reply Reply::failure(int status, std::string_view message, const json& extra) {
    // Same rule as ok: a non-object `extra` is dropped, and "ok" and "error" overwrite members of
    // those names.
    json envelope = extra.is_object() ? extra : json::object();
    envelope["ok"] = false;
    envelope["error"] = std::string(message);
    return json_reply(status, envelope);
}

Reply Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    return reply;
}

Reply Reply::file(std::string content, std::string content_type) {
    Reply reply;
    reply.body = std::move(content);
    reply.content_type = std::move(content_type);
    return reply;
}

std::optional<std::string> RequestView::header(std::string_view name) const {
    for (const auto& [key, value] : headers_) {
        if (equal_ignoring_case(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace qv::bridge
