#pragma once
// Which proxy server an update request goes through, the way this machine is set up: on Windows
// the current user's proxy settings as WinHTTP reads them (a fixed proxy with its bypass list, or
// an automatic configuration script, or automatic detection), elsewhere the "https_proxy" family
// of environment variables. The transfer then uses exactly that proxy (or none), so the proxy an
// error message names is the one the request took.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::updates {

// The proxy for `url` ("host:port" or "scheme://[user:password@]host:port"); empty: direct.
std::string system_proxy_for(std::string_view url);

// The proxy as shown to the user: host and port only, never a user name or password.
std::string proxy_display_name(std::string_view proxy);

// " The request went through the proxy server <host:port>." when `url` goes through a proxy,
// else empty: appended to the messages of failed update requests.
std::string proxy_note_for(std::string_view url);

// The pieces, on every system so they are tested everywhere.
namespace proxy_rules {

// The proxy for an "https" URL of `host` from the environment, as libcurl reads it: "https_proxy"
// (else "HTTPS_PROXY"), else "all_proxy" (else "ALL_PROXY"), unless "no_proxy" (else "NO_PROXY")
// names the host ("*", the host itself, or a domain it ends in, with or without a leading dot).
std::string from_environment(std::string_view host,
                             const std::function<std::optional<std::string>(const char*)>& variable);

// From a Windows proxy list ("host:port", or "http=a:80;https=b:443", entries separated by ";"
// or blanks): the "https=" entry, else the first entry without a scheme; empty when neither.
std::string from_proxy_list(std::string_view list);

// Whether a Windows bypass list ("<local>", "*.example.com", "10.*", separated by ";" or blanks)
// names `host`. "<local>" names hosts without a dot.
bool bypassed(std::string_view host, std::string_view bypass_list);

}  // namespace proxy_rules

}  // namespace qv::updates
