#pragma once
// The request boundary every bridge request passes before it is routed, and the headers added
// to every answer. Pure decisions over what the listener saw; no input or output here.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_reply.h"
#include "bridge/rate_limiter.h"

namespace qv::bridge {

// Bodies longer than this are refused with 413 when the request is routed to its handler.
inline constexpr std::size_t REQUEST_BODY_LIMIT = 262144;

// The task pane's origins, allowed to call the API on the loopback HTTP listener.
inline constexpr std::array<std::string_view, 2> OUTLOOK_CORS_ORIGINS = {"https://127.0.0.1:5056",
                                                                         "https://localhost:5056"};
// The paths under the cross-origin rules on the loopback HTTP listener.
inline constexpr std::array<std::string_view, 7> OUTLOOK_API_PATHS = {
    "/log-email",       "/addin-runtime",    "/addin-version",     "/email-context",
    "/save-email-time", "/calendar-context", "/save-calendar-time"};
// The only paths the LAN listener serves.
inline constexpr std::array<std::string_view, 4> PHONE_PATHS = {"/health", "/mobile-pair", "/mobile-sync",
                                                                "/mobile-test"};
// The task pane's files; over HTTPS they may be shown in a frame.
inline constexpr std::array<std::string_view, 3> TASKPANE_FILE_PATHS = {"/taskpane.html", "/taskpane.js",
                                                                        "/taskpane.css"};
inline constexpr std::string_view ASSETS_PATH_PREFIX = "/assets/";
// The task pane's scripts that taskpane.js builds on.
inline constexpr std::string_view TASKPANE_SCRIPTS_PATH_PREFIX = "/taskpane/";

bool is_outlook_api_path(std::string_view path);
bool is_phone_path(std::string_view path);
bool is_allowed_origin(std::string_view origin);

// True for application/json and for application types whose subtype ends in "+json", with or
// without parameters; compared without regard to case.
bool is_json_media_type(std::string_view content_type);

// An Access-Control-Request-Headers value split at commas, each item trimmed and lower-cased,
// empty items dropped.
std::vector<std::string> requested_header_names(std::string_view value);

// What the boundary looks at in one request.
struct BoundaryRequest {
    ListenerKind listener = ListenerKind::LoopbackHttp;
    std::string_view method;
    std::string_view path;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> content_type;
    std::string_view preflight_method;   // Access-Control-Request-Method, empty when missing
    std::string_view preflight_headers;  // Access-Control-Request-Headers, empty when missing
    std::string_view client_address;     // empty when unknown
};

// Runs the boundary steps in their order: LAN path restriction (404), origin and preflight
// rules of the API paths on the loopback HTTP listener (403, or 204 for an accepted
// preflight), the JSON content type of PUT, POST and PATCH (415), and the per-address rate
// limit on the LAN listener (429). The first step that answers decides; nullopt means "route
// the request". Only a request that reaches the last step is counted in `rate_events`.
std::optional<Reply> check_request_boundary(const BoundaryRequest& request, RateBucket& rate_events);

// Caching headers a handler may have set; the header step removes them all.
inline constexpr std::array<std::string_view, 3> CACHING_HEADERS = {"Cache-Control", "Expires", "Pragma"};

// The headers the header step sets on every answer of `listener` to a request with this
// method, path and origin; each replaces any header of the same name.
HeaderList bridge_response_headers(ListenerKind listener, std::string_view method, std::string_view path,
                                   std::optional<std::string_view> origin);

}  // namespace qv::bridge
