#pragma once
// What a bridge route handler sees of a request and what it answers. Answers the bridge
// produces itself are JSON envelopes: {"ok": true, ...fields} or {"ok": false, "error": text,
// ...extra}. Only empty answers (204, automatic OPTIONS) and static files are not envelopes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::bridge {

// The listener that accepted a request; decided by the socket, never by the Host header.
enum class ListenerKind { LoopbackHttp, LoopbackHttps, Lan };

inline constexpr std::string_view JSON_CONTENT_TYPE = "application/json";

// The error texts of the bridge's own answers.
inline constexpr std::string_view NOT_FOUND_MESSAGE = "Not found.";
inline constexpr std::string_view ORIGIN_NOT_ALLOWED_MESSAGE = "Origin not allowed.";
inline constexpr std::string_view PREFLIGHT_NOT_ALLOWED_MESSAGE = "Preflight not allowed.";
inline constexpr std::string_view JSON_REQUIRED_MESSAGE = "Content-Type must be application/json.";
inline constexpr std::string_view TOO_MANY_REQUESTS_MESSAGE = "Too many requests. Try again later.";
inline constexpr std::string_view REQUEST_TOO_LARGE_MESSAGE = "Request is too large.";
inline constexpr std::string_view METHOD_NOT_ALLOWED_MESSAGE = "Method not allowed.";
inline constexpr std::string_view INTERNAL_ERROR_MESSAGE = "The request could not be completed.";
// A request whose line, headers or body could not be read at all.
inline constexpr std::string_view UNREADABLE_REQUEST_MESSAGE = "The request could not be read.";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type;  // empty for an empty answer
    HeaderList headers;        // extra headers, such as "Allow"

    // 200 (or `status`) {"ok": true} plus the members of `fields`, which must be an object or
    // null.
    static Reply ok(const nlohmann::json& fields, int status = 200);
    static Reply ok();
    // {"ok": false, "error": message} plus the members of `extra` (an object).
    static Reply failure(int status, std::string_view message);
    static Reply failure(int status, std::string_view message, const nlohmann::json& extra);
    // An answer without body, for example 204 to an accepted preflight.
    static Reply empty(int status);
    static Reply file(std::string content, std::string content_type);
};

// Read-only view of one request for a route handler; valid during the handler call only.
class RequestView {
public:
    RequestView(ListenerKind listener, std::string method, std::string path, std::string_view body,
                std::string client_address, HeaderList headers)
        : listener_(listener),
          method_(std::move(method)),
          path_(std::move(path)),
          body_(body),
          client_address_(std::move(client_address)),
          headers_(std::move(headers)) {}

    ListenerKind listener() const { return listener_; }
    const std::string& method() const { return method_; }
    // The decoded path, without the query.
    const std::string& path() const { return path_; }
    // The whole body, at most the request body limit; empty for methods without a body.
    std::string_view body() const { return body_; }
    // The peer's IP address as text; empty when unknown.
    const std::string& client_address() const { return client_address_; }
    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;

private:
    ListenerKind listener_;
    std::string method_;
    std::string path_;
    std::string_view body_;
    std::string client_address_;
    HeaderList headers_;
};

}  // namespace qv::bridge
