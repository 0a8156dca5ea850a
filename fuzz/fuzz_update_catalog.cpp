// The update service's answers: a body read with the nesting bound, then the release catalog
// rules (with the desktop manifest made from an accepted release and the companion's install
// code from an accepted Android release), or the update manifest rules. The first byte picks
// catalog or manifest. Refusals are the project's errors; nothing else may escape.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "fuzz_support.h"
#include "updates/mobile_update.h"
#include "updates/update_catalog.h"
#include "updates/update_text.h"
#include "updates/version.h"

namespace up = qv::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto parsed = qv::update_text::parse_bounded_json(text);
    if (!parsed) {
        return 0;
    }
    const std::vector<std::string> hosts = {"downloads.updates.quorvane.invalid"};
    // A fixed "now", so that a saved input fails the same way again.
    const qv::iso8601::UtcTime now{std::chrono::sys_days{std::chrono::year{2026} / 12 / 15}};
    try {
        if ((data[0] & 1) == 0) {
            const nlohmann::json catalog = up::validate_update_catalog(*parsed, "production", "production", hosts, now);
            if (!catalog["desktop"].is_null()) {
                const nlohmann::json manifest = up::catalog_release_to_manifest(catalog["desktop"]);
                (void)up::update_available("5.0", manifest);
            }
            if (!catalog["android"].is_null()) {
                try {
                    const std::string url = up::mobile_install_qr_url(catalog["android"], now, hosts);
                    qv::fuzz::require(url.size() <= 4096, "an install code over its size");
                } catch (const qv::Error&) {
                }
            }
        } else {
            const nlohmann::json manifest = up::validate_update_manifest(*parsed);
            (void)up::update_available("5.0", manifest);
        }
    } catch (const qv::Error&) {
    }
    return 0;
}
