// One phone item through the receiver's path: the phone JSON reader, the conversion for field
// checks, the item rules. A refused item is a ValidationError; an accepted one keeps its texts
// within their limits and a known kind.
#include <algorithm>
#include <cmath>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "fuzz_support.h"
#include "mobile/items/mobile_sync_items.h"
#include "mobile/mobile_json.h"

namespace items = qv::mobile_sync_items;

namespace {

// Character counts in UTF-8 text (the limits count characters, not bytes).
std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void within(const std::optional<std::string>& text, std::size_t limit, const char* what) {
    if (text) {
        qv::fuzz::require(!text->empty() && characters(*text) <= limit, what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json raw;
    try {
        raw = qv::mobile_security::to_nlohmann(qv::mobile_security::parse_json(text));
    } catch (const qv::Error&) {
        return 0;
    }
    items::SanitizedMobileItem item;
    try {
        item = items::sanitized_mobile_sync_item(raw);
    } catch (const qv::ValidationError&) {
        return 0;
    }
    qv::fuzz::require(std::find(items::MOBILE_INTAKE_SOURCES.begin(), items::MOBILE_INTAKE_SOURCES.end(),
                                item.source) != items::MOBILE_INTAKE_SOURCES.end(),
                      "an accepted item has an unknown kind");
    within(item.external_id, items::MAX_EXTERNAL_ID_LENGTH, "external_id over its limit");
    within(item.sender, items::MAX_SENDER_LENGTH, "sender over its limit");
    within(item.contact, items::MAX_CONTACT_LENGTH, "contact over its limit");
    within(item.phone_number, items::MAX_PHONE_NUMBER_LENGTH, "phone_number over its limit");
    within(item.timestamp, items::MAX_TIMESTAMP_LENGTH, "timestamp over its limit");
    within(item.direction, items::MAX_DIRECTION_LENGTH, "direction over its limit");
    within(item.title, items::MAX_TITLE_LENGTH, "title over its limit");
    within(item.memo, items::MAX_MEMO_LENGTH, "memo over its limit");
    if (item.duration) {
        qv::fuzz::require(std::isfinite(*item.duration) && *item.duration >= 0, "a duration that is no length of time");
    }
    return 0;
}
