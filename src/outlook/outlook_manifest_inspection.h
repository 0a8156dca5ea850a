#pragma once
// Inspection of the shipped Outlook add-in manifest. The file is treated as outside input: it is
// size-limited, any document type or entity declaration makes it unparsable, nothing external
// is ever loaded, and every problem ends up in the report instead of an exception.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::outlook_addin_diagnostics {

inline constexpr std::size_t MAX_MANIFEST_BYTES = 524288;

inline constexpr const char* OFFICE_APP_NAMESPACE = "http://schemas.microsoft.com/office/appforoffice/1.1";
inline constexpr const char* VERSION_OVERRIDES_1_0_NAMESPACE =
    "http://schemas.microsoft.com/office/mailappversionoverrides";
inline constexpr const char* VERSION_OVERRIDES_1_1_NAMESPACE =
    "http://schemas.microsoft.com/office/mailappversionoverrides/1.1";

inline constexpr const char* ISSUE_UNPARSABLE = "The shipped manifest could not be parsed.";
inline constexpr const char* ISSUE_ROOT_NAMESPACE = "The root OfficeApp namespace is invalid.";
inline constexpr const char* ISSUE_BRANCH_1_0 = "Exactly one root VersionOverrides 1.0 branch is required.";
inline constexpr const char* ISSUE_BRANCH_1_1 = "Exactly one VersionOverrides 1.1 branch is required.";
inline constexpr const char* ISSUE_NOT_NESTED =
    "VersionOverrides 1.1 must be nested directly inside VersionOverrides 1.0.";
inline constexpr const char* ISSUE_MESSAGE_READ_COUNT =
    "Exactly one Message Read command is required in VersionOverrides 1.1.";
inline constexpr const char* ISSUE_NOT_PINNABLE = "The Message Read ShowTaskpane action is not pinnable.";
inline constexpr const char* ISSUE_PERMISSION = "The expected ReadItem permission has changed.";
inline constexpr const char* ISSUE_APPOINTMENT_COMMANDS =
    "The expected appointment commands are missing or duplicated.";
inline constexpr const char* ISSUE_DUPLICATE_IDS = "A command ID is duplicated inside VersionOverrides 1.1.";

struct ManifestReport {
    bool valid_xml = false;
    std::string manifest_version = "unknown";
    std::string permission = "unknown";
    std::string addin_id = "unknown";
    std::string root_namespace = "unknown";
    std::string mailbox_requirement = "unknown";
    bool version_overrides_1_0 = false;
    bool version_overrides_1_1 = false;
    bool version_overrides_nested = false;
    int message_read_command_count = 0;
    std::string message_read_control_id = "unknown";
    std::string message_read_action = "unknown";
    bool pinning_declared = false;
    std::string taskpane_resource = "unknown";
    int appointment_attendee_command_count = 0;
    int appointment_organizer_command_count = 0;
    std::vector<std::string> duplicate_command_ids;
    std::vector<std::string> issues;  // in the order found

    // The report's keys in the order above.
    nlohmann::ordered_json to_json() const;
};

// Reads and checks the manifest. Never throws: an unreadable, oversized, declaration-carrying
// or malformed file gives "valid_xml" false and the one unparsable issue.
ManifestReport inspect_manifest(const std::filesystem::path& manifest_path);

}  // namespace qv::outlook_addin_diagnostics
