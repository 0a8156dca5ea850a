#pragma once
// The runtime report the Outlook task pane posts about itself (host, mailbox capabilities,
// surface, loaded manifest and build), the store that keeps the last accepted one for the
// add-in diagnostics, and the classification of whether the pane can be pinned.
//
// The report carries only categories and versions, never mailbox contents or identities, and is
// refused unless it has exactly the expected keys with typed, bounded values.
#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::bridge {

// The keys of a runtime report, in the order the pane sends them.
inline constexpr std::array<std::string_view, 14> RUNTIME_REPORT_FIELDS = {
    "office_ready",     "item_changed_registered",
    "mailbox_1_5",      "desktop_build_match",
    "pinning_declared", "account_type",
    "surface",          "current_mode",
    "command_surface",  "pin_visibility",
    "host_name",        "host_version",
    "manifest_version", "taskpane_build"};

inline constexpr std::string_view RUNTIME_FIELDS_INVALID = "Runtime diagnostic fields are invalid.";

inline constexpr std::string_view PINNING_SUPPORTED_AND_DECLARED = "PINNING_SUPPORTED_AND_DECLARED";
inline constexpr std::string_view PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED =
    "PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED";
inline constexpr std::string_view PINNING_SUPPORTED_BUT_COMMAND_MISMATCH =
    "PINNING_SUPPORTED_BUT_COMMAND_MISMATCH";
inline constexpr std::string_view PINNING_SUPPORTED_BUT_UI_NOT_VISIBLE =
    "PINNING_SUPPORTED_BUT_UI_NOT_VISIBLE";
inline constexpr std::string_view PINNING_UNSUPPORTED_ACCOUNT = "PINNING_UNSUPPORTED_ACCOUNT";
inline constexpr std::string_view PINNING_UNSUPPORTED_CLIENT = "PINNING_UNSUPPORTED_CLIENT";
inline constexpr std::string_view PINNING_UNSUPPORTED_SURFACE = "PINNING_UNSUPPORTED_SURFACE";
inline constexpr std::string_view PINNING_CAPABILITY_UNKNOWN = "PINNING_CAPABILITY_UNKNOWN";

inline constexpr std::array<std::string_view, 8> PINNING_CLASSIFICATIONS = {
    PINNING_SUPPORTED_AND_DECLARED,
    PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED,
    PINNING_SUPPORTED_BUT_COMMAND_MISMATCH,
    PINNING_SUPPORTED_BUT_UI_NOT_VISIBLE,
    PINNING_UNSUPPORTED_ACCOUNT,
    PINNING_UNSUPPORTED_CLIENT,
    PINNING_UNSUPPORTED_SURFACE,
    PINNING_CAPABILITY_UNKNOWN};

// A copy of the report when it has exactly RUNTIME_REPORT_FIELDS, booleans where flags are
// expected, one of the known categories for each category field, and free texts that are
// non-empty, within their length in characters and free of control characters. Values are not
// trimmed or changed. The first broken rule throws ValidationError: RUNTIME_FIELDS_INVALID, or
// the key followed by " must be boolean.", " is invalid." or " contains invalid characters.".
nlohmann::json sanitize_runtime_report(const nlohmann::json& payload);

// Which pinning situation a stored runtime record describes (one of PINNING_CLASSIFICATIONS);
// a record that is not an object or was never reported is PINNING_CAPABILITY_UNKNOWN.
std::string classify_pinning(const nlohmann::json& runtime, std::string_view expected_manifest_version,
                             std::string_view expected_taskpane_build);

// What the user should do next for a classification; unknown values get the text of
// PINNING_CAPABILITY_UNKNOWN.
std::string pinning_next_action(std::string_view classification);

// The last accepted runtime report, shared by the bridge's request threads (which replace it)
// and the diagnostics on the UI thread (which copy it). Owned by the application context.
class RuntimeReportStore {
public:
    RuntimeReportStore();
    RuntimeReportStore(const RuntimeReportStore&) = delete;
    RuntimeReportStore& operator=(const RuntimeReportStore&) = delete;

    // Replaces the whole content.
    void replace(nlohmann::json content);
    // A copy of the whole content: {"reported": false, "reported_at": "Never"} before any report.
    nlohmann::json snapshot() const;

private:
    mutable std::mutex mutex_;
    nlohmann::json content_;
};

}  // namespace qv::bridge
