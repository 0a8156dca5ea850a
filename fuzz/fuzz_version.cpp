// Release version numbers. The input is two texts separated by the first line feed. Properties:
// a version equals itself; the order is antisymmetric; same_release() is "compares equal";
// parse_version never fails with anything but a ValidationError.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/errors.h"
#include "fuzz_support.h"
#include "updates/version.h"

namespace up = qv::updates;

namespace {

std::optional<up::Version> parsed(std::string_view text) {
    try {
        return up::parse_version(text);
    } catch (const qv::ValidationError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find('\n');
    const std::string_view left = text.substr(0, cut);
    const std::string_view right = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    const auto a = parsed(left);
    const auto b = parsed(right);
    if (a) {
        qv::fuzz::require((*a <=> *a) == 0 && up::compare_versions(left, left) == 0, "a version differs from itself");
    }
    if (a && b) {
        const int forward = up::compare_versions(left, right);
        const int backward = up::compare_versions(right, left);
        qv::fuzz::require(forward == -backward, "the order is not antisymmetric");
        qv::fuzz::require(forward == ((*a <=> *b) < 0 ? -1 : (*a <=> *b) > 0 ? 1 : 0), "compare_versions and <=> disagree");
        qv::fuzz::require(up::same_release(left, right) == (forward == 0), "same_release is not equality");
    } else {
        qv::fuzz::require(!up::same_release(left, right), "same release of a text that does not parse");
    }
    return 0;
}
