/*
 * Takes a URL apart in two passes. A hand scan of the raw text sets the flags for user info, port,
 * query and fragment, and libcurl's parser supplies scheme, host and path. When libcurl refuses
 * the text, the flags already set are kept and parsed stays false. passes_https_rule and
 * require_https build the update code's HTTPS rule on these parts.
 */
#include "updates/update_url.h"

#include <curl/curl.h>

#include <memory>

#include "common/errors.h"
#include "updates/update_text.h"

namespace qv::updates {

namespace {

// Lets unique_ptr free the libcurl handle on every return path of split_url.
struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// Returns empty when libcurl fails or has no such part; curl_free releases libcurl's copy of the
// text.
std::string get_part(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string out(value);
    curl_free(value);
    return out;
}

}  // namespace

UrlParts split_url(std::string_view url) {
    UrlParts parts;
    const std::size_t scheme_end = url.find("://");
    // A "://" at position 0 means there is no scheme at all.
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return parts;
    }
    const std::size_t authority_start = scheme_end + 3;
    // The authority runs from after "://" to the first "/", "?" or "#", or to the end.
    const std::size_t authority_end = url.find_first_of("/?#", authority_start);
    const std::string_view authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                                       ? std::string_view::npos
                                                                       : authority_end - authority_start);
    const std::size_t at = authority.rfind('@');
    parts.has_user_info = at != std::string_view::npos;
    const std::string_view host_port = parts.has_user_info ? authority.substr(at + 1) : authority;
    // For a bracketed IPv6 host a port exists only when something follows "]": "[::1]:443" has
    // one, "[::1]" does not.
    if (!host_port.empty() && host_port.front() == '[') {
        const std::size_t close = host_port.find(']');
        parts.has_port = close != std::string_view::npos && close + 1 < host_port.size();
    } else {
        parts.has_port = host_port.find(':') != std::string_view::npos;
    }
    const std::size_t hash = url.find('#');
    parts.has_fragment = hash != std::string_view::npos;
    parts.has_query = url.substr(0, hash).find('?') != std::string_view::npos;

    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle) {
        return parts;
    }
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                     CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return parts;
    }
    parts.scheme = update_text::ascii_lower(get_part(handle.get(), CURLUPART_SCHEME));
    parts.host = update_text::ascii_lower(get_part(handle.get(), CURLUPART_HOST));
    parts.path = get_part(handle.get(), CURLUPART_PATH);
    // libcurl reads "https:/host" and "https:///host" as if the slashes were right; the raw
    // authority must hold the host itself.
    parts.parsed = !host_port.empty() && host_port.front() != ':';
    return parts;
}

bool passes_https_rule(const UrlParts& parts) {
    return parts.parsed && parts.scheme == "https" && !parts.host.empty() && !parts.has_user_info &&
           !parts.has_fragment;
}

void require_https(std::string_view url, std::string_view label) {
    if (!passes_https_rule(split_url(url))) {
        throw ValidationError(std::string(label) + " must use HTTPS.");
    }
}

bool ends_with_ignoring_case(std::string_view path, std::string_view suffix) {
    // The size check comes first so the substring never starts before the path's beginning;
    // "/A.ZIP" ends with ".zip".
    return path.size() >= suffix.size() &&
           update_text::ascii_lower(path.substr(path.size() - suffix.size())) ==
               update_text::ascii_lower(suffix);
}

}  // namespace qv::updates
