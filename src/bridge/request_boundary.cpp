/*
 * Applies the boundary checks to each request before routing and builds the headers added to each
 * answer. The rules key on the listener kind and the path: the LAN listener serves only phone
 * paths and counts requests per address, while the loopback HTTP listener applies origin and
 * preflight checks to the Outlook API paths. The parsing helpers trim, case-fold and split header
 * text without changing the request.
 */
#include "bridge/request_boundary.h"

#include <algorithm>
#include <cctype>

namespace qv::bridge {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& values, std::string_view value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Only spaces and tabs count as padding; other whitespace is kept.
std::string_view trimmed(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    // The unsigned char parameter keeps negative char values out of tolower, where they would be
    // undefined.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

bool has_body_method(std::string_view method) {
    return method == "PUT" || method == "POST" || method == "PATCH";
}

bool is_taskpane_file_path(std::string_view path) {
    return contains(TASKPANE_FILE_PATHS, path) || path.starts_with(ASSETS_PATH_PREFIX) ||
           path.starts_with(TASKPANE_SCRIPTS_PATH_PREFIX);
}

bool under_cors_rules(ListenerKind listener, std::string_view path) {
    return listener == ListenerKind::LoopbackHttp && is_outlook_api_path(path);
}

// Accepts a preflight only with an allowed origin, POST as the requested method (trimmed, any
// case), and no requested header other than content-type. An empty header list passes, since
// all_of over nothing is true. A missing Origin fails here even though non-preflight requests
// without one pass.
std::optional<Reply> check_preflight(const BoundaryRequest& request) {
    const bool origin_allowed = request.origin && is_allowed_origin(*request.origin);
    const bool method_allowed = upper(trimmed(request.preflight_method)) == "POST";
    const auto headers = requested_header_names(request.preflight_headers);
    const bool headers_allowed =
        std::all_of(headers.begin(), headers.end(), [](const std::string& h) { return h == "content-type"; });
    if (!origin_allowed || !method_allowed || !headers_allowed) {
        return Reply::failure(403, PREFLIGHT_NOT_ALLOWED_MESSAGE);
    }
    return Reply::empty(204);
}

}  // namespace

bool is_outlook_api_path(std::string_view path) {
    return contains(OUTLOOK_API_PATHS, path);
}

bool is_phone_path(std::string_view path) {
    return contains(PHONE_PATHS, path);
}

bool is_allowed_origin(std::string_view origin) {
    return contains(OUTLOOK_CORS_ORIGINS, origin);
}

bool is_json_media_type(std::string_view content_type) {
    // The media type is the text before the first ';', trimmed and lower-cased: "Application/JSON;
    // charset=utf-8" becomes "application/json".
    const std::string media_type = lower(trimmed(content_type.substr(0, content_type.find(';'))));
    if (media_type == "application/json") {
        return true;
    }
    constexpr std::string_view application = "application/";
    // "application/vnd.api+json" passes; "text/x+json" fails the prefix test.
    return media_type.starts_with(application) && media_type.size() > application.size() &&
           std::string_view(media_type).substr(application.size()).ends_with("+json");
}

// " Content-Type , ,X-Foo" yields "content-type" and "x-foo"; an empty value yields no names.
std::vector<std::string> requested_header_names(std::string_view value) {
    std::vector<std::string> names;
    while (true) {
        const auto comma = value.find(',');
        const auto item = trimmed(value.substr(0, comma));
        if (!item.empty()) {
            names.push_back(lower(item));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        value.remove_prefix(comma + 1);
    }
    return names;
}

std::optional<Reply> check_request_boundary(const BoundaryRequest& request, RateBucket& rate_events) {
    // The path check comes first, so requests to other paths on the LAN listener are refused
    // before they count against the rate limit.
    if (request.listener == ListenerKind::Lan && !is_phone_path(request.path)) {
        return Reply::failure(404, NOT_FOUND_MESSAGE);
    }
    if (under_cors_rules(request.listener, request.path)) {
        // A request without an Origin header is not refused by this check.
        if (request.origin && !is_allowed_origin(*request.origin)) {
            return Reply::failure(403, ORIGIN_NOT_ALLOWED_MESSAGE);
        }
        if (request.method == "OPTIONS") {
            return check_preflight(request);
        }
    }
    // A body method with no Content-Type at all also gets 415.
    if (has_body_method(request.method) &&
        !(request.content_type && is_json_media_type(*request.content_type))) {
        return Reply::failure(415, JSON_REQUIRED_MESSAGE);
    }
    if (request.listener == ListenerKind::Lan) {
        // Every caller whose address is unknown shares the single key "ip:unknown".
        const std::string key =
            "ip:" +
            (request.client_address.empty() ? std::string("unknown") : std::string(request.client_address));
        if (rate_limited(rate_events, key, MAX_REQUESTS_PER_WINDOW)) {
            return Reply::failure(429, TOO_MANY_REQUESTS_MESSAGE);
        }
    }
    return std::nullopt;
}

HeaderList bridge_response_headers(ListenerKind listener, std::string_view method, std::string_view path,
                                   std::optional<std::string_view> origin) {
    HeaderList headers = {{"X-Content-Type-Options", "nosniff"},
                          {"Cache-Control", "no-store"},
                          {"Referrer-Policy", "no-referrer"}};
    // Outlook shows the task pane in a frame, so its files over HTTPS must stay frameable.
    if (!(listener == ListenerKind::LoopbackHttps && is_taskpane_file_path(path))) {
        headers.emplace_back("X-Frame-Options", "DENY");
    }
    // The origin is echoed only when it is on the allowed list, and Vary tells caches that the
    // answer depends on Origin.
    if (under_cors_rules(listener, path) && origin && is_allowed_origin(*origin)) {
        headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
        headers.emplace_back("Vary", "Origin");
        // Browsers may cache an accepted preflight for 600 seconds.
        if (method == "OPTIONS") {
            headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
            headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
            headers.emplace_back("Access-Control-Max-Age", "600");
        }
    }
    return headers;
}

}  // namespace qv::bridge
