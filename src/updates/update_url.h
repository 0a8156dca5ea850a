#pragma once
// URLs from catalogs, manifests and redirects, taken apart with libcurl's URL parser plus a look
// at the raw authority, so "https://host:443/", "https://@host/" and an empty "?" or "#" are
// seen for what they are.
#include <string>
#include <string_view>

namespace qv::updates {

struct UrlParts {
    bool parsed = false;  // the text is a URL libcurl accepts, written as "scheme://authority..."
    std::string scheme;   // lower case
    std::string host;     // lower case; IPv6 addresses keep their brackets
    bool has_user_info = false;
    bool has_port = false;  // any ":" after the host, even with the default number or none
    bool has_query = false;
    bool has_fragment = false;
    std::string path;  // as written: no dot segments folded, no escapes decoded
};

UrlParts split_url(std::string_view url);

// The HTTPS rule of the update code: scheme "https" in any case, a host, no user name, no
// password, no fragment.
bool passes_https_rule(const UrlParts& parts);

// Throws ValidationError "{label} must use HTTPS." unless `url` passes the HTTPS rule.
void require_https(std::string_view url, std::string_view label);

// Whether `path` ends in `suffix` ignoring ASCII letter case.
bool ends_with_ignoring_case(std::string_view path, std::string_view suffix);

}  // namespace qv::updates
