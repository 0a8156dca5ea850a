// The nesting scan every request body passes before it is parsed. For text the JSON reader
// accepts, the scan's depth must be the reader's: not over the limit at the deepest level, over
// it one below. Any text at all: one pass, no crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/json_nesting.h"
#include "fuzz_support.h"

namespace {

// Counts the deepest nesting while nlohmann's reader walks the text; it keeps nothing.
struct DepthCounter : nlohmann::json_sax<nlohmann::json> {
    std::size_t depth = 0;
    std::size_t deepest = 0;

    bool open() {
        deepest = std::max(deepest, ++depth);
        return true;
    }
    bool close() {
        --depth;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool over_default = qv::bridge::json_nesting_exceeds(text);

    DepthCounter counter;
    if (!nlohmann::json::sax_parse(text, &counter)) {
        return 0;
    }
    const std::size_t depth = counter.deepest;
    if (depth > 0) {
        qv::fuzz::require(qv::bridge::json_nesting_exceeds(text, depth - 1), "valid JSON counted shallower than it is");
    }
    // nlohmann's reader takes a NUL byte for the end of the text; the scan reads on, and may
    // only count deeper there.
    if (text.find('\0') != std::string_view::npos) {
        return 0;
    }
    qv::fuzz::require(over_default == (depth > qv::bridge::MAX_JSON_NESTING_DEPTH),
                      "the default limit disagrees with the reader's depth");
    qv::fuzz::require(!qv::bridge::json_nesting_exceeds(text, depth), "valid JSON counted deeper than it is");
    if (depth > 0) {
        qv::fuzz::require(qv::bridge::json_nesting_exceeds(text, depth - 1), "valid JSON counted shallower than it is");
    }
    return 0;
}
