// URLs from catalogs, manifests and redirects. Properties: a URL that passes the HTTPS rule has
// scheme "https", a host, no user information and no fragment; require_https refuses exactly
// what the rule refuses, with a ValidationError.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/errors.h"
#include "fuzz_support.h"
#include "updates/update_url.h"

namespace up = qv::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const up::UrlParts parts = up::split_url(text);
    const bool passes = up::passes_https_rule(parts);
    if (passes) {
        qv::fuzz::require(parts.parsed && parts.scheme == "https" && !parts.host.empty() && !parts.has_user_info &&
                              !parts.has_fragment,
                          "a URL passes the HTTPS rule without its parts");
    }
    if (parts.parsed) {
        qv::fuzz::require(std::none_of(parts.host.begin(), parts.host.end(),
                                       [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }),
                          "a host not in lower case");
    }
    bool refused = false;
    try {
        up::require_https(text, "URL");
    } catch (const qv::ValidationError&) {
        refused = true;
    }
    qv::fuzz::require(refused != passes, "require_https and the HTTPS rule disagree");
    return 0;
}
