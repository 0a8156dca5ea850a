// The phone JSON reader and its canonical text, over which signatures are checked. Properties:
// whatever it accepts is JSON to nlohmann's reader too; the canonical text reads back to the same
// canonical text (so phone and desktop cannot disagree about what was signed); the conversion
// for field checks never fails on an accepted body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "fuzz_support.h"
#include "mobile/mobile_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qv::mobile_security::JsonValue value;
    try {
        value = qv::mobile_security::parse_json(text);
    } catch (const qv::Error&) {
        return 0;
    }
    qv::fuzz::require(nlohmann::json::accept(text), "accepted text that is not JSON");
    const std::string canonical = qv::mobile_security::canonical_json(value);
    qv::mobile_security::JsonValue again;
    try {
        again = qv::mobile_security::parse_json(canonical);
    } catch (const qv::Error&) {
        qv::fuzz::fail("the canonical text of an accepted body is refused");
    }
    qv::fuzz::require(qv::mobile_security::canonical_json(again) == canonical,
                      "the canonical text does not read back to itself");
    (void)qv::mobile_security::to_nlohmann(value).dump();
    return 0;
}
