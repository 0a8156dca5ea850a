// The invoice letterhead read from text (a stored snapshot, or an older plain heading).
// Properties: an accepted letterhead is already normal (validating it again changes nothing),
// and its serialised form and its JSON object read back as the same letterhead.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "fuzz_support.h"
#include "invoicing/invoice_letterhead.h"

namespace lh = qv::invoice_letterhead;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    lh::Letterhead letterhead;
    try {
        letterhead = lh::parse_letterhead(text);
    } catch (const qv::ValidationError&) {
        return 0;
    }
    try {
        qv::fuzz::require(lh::validate_invoice_letterhead(letterhead) == letterhead, "an accepted letterhead is not normal");
        const std::string serialised = lh::serialize_letterhead(letterhead);
        qv::fuzz::require(lh::parse_letterhead(std::string_view(serialised)) == letterhead,
                          "the serialised letterhead reads back as another");
        qv::fuzz::require(lh::parse_letterhead(lh::letterhead_to_json(letterhead)) == letterhead,
                          "the JSON object reads back as another letterhead");
    } catch (const qv::ValidationError&) {
        qv::fuzz::fail("an accepted letterhead is refused when read again");
    }
    return 0;
}
