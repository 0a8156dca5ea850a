#pragma once
// Release version numbers: "v5.0", "5.1.0-rc1", "5.1 beta 2". Parsed strictly and compared as
// (major, minor, patch, stability, label number). The numbers are kept as digit strings, so a
// version from outside with a thousand digits compares correctly instead of overflowing.
#include <compare>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qv::updates {

enum class Stability { Alpha = 0, Beta = 1, ReleaseCandidate = 2, Final = 3 };

struct Version {
    // Decimal digits without leading zeros ("0" for zero).
    std::string major;
    std::string minor;
    std::string patch = "0";
    Stability stability = Stability::Final;
    std::string label_number = "0";

    friend bool operator==(const Version&, const Version&) = default;
};

// Orders versions element by element; the numbers by value.
std::strong_ordering operator<=>(const Version& left, const Version& right);

// After trimming: an optional "v" (any case), major "." minor, optionally "." patch, optionally
// a label "alpha", "beta" or "rc" (any case) after any run of blanks, dots, underscores or
// hyphens, and optionally a label number after at most one such separator. Throws
// ValidationError "Version format is invalid." (or "Version must be text." for a JSON value that
// is not a string).
Version parse_version(std::string_view text);
Version parse_version_value(const nlohmann::json& value);

// -1, 0 or 1; throws as parse_version does.
int compare_versions(std::string_view left, std::string_view right);

// Whether two version texts name one release in the order above (surrounding blanks, a "v" or
// a ".0" patch make no difference); false when either is empty or does not parse.
bool same_release(std::string_view left, std::string_view right);

// True when the manifest's "latest_version" is greater than the running version.
bool update_available(std::string_view current_version, const nlohmann::json& manifest);

}  // namespace qv::updates
