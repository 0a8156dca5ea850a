#pragma once
// What this computer says about Outlook: the Office Click-to-Run installation (version, bitness,
// update channel, products), whether its build can pin the task pane, which Outlook clients are
// installed and running, and the Windows version. Everything comes through the platform layer
// (registry reader, command runner); what cannot be read reads "unknown" or "not detected", and
// nothing here throws.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qv::platform {
class CommandRunner;
class RegistryReader;
}  // namespace qv::platform

namespace qv::outlook_addin_diagnostics {

inline constexpr const char* CLICK_TO_RUN_KEY = "SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration";
inline constexpr const char* NEW_OUTLOOK_PACKAGE = "Microsoft.OutlookForWindows_8wekyb3d8bbwe";
inline constexpr const char* TASKLIST_PROGRAM = "tasklist.exe";
inline constexpr int TASKLIST_TIMEOUT_MS = 10000;

inline constexpr const char* CLASSIC_OUTLOOK = "Classic Outlook for Windows";
inline constexpr const char* NEW_OUTLOOK = "New Outlook for Windows";
inline constexpr const char* CAPABILITY_SUPPORTED =
    "supported on Message Read when Mailbox 1.5 is reported by the active host";
inline constexpr const char* CAPABILITY_UNSUPPORTED = "unsupported by this installed Classic Outlook build";

struct ClickToRun {
    std::string version = "unknown";   // "VersionToReport"
    std::string platform = "unknown";  // "Platform"
    std::string channel = "unknown";   // "UpdateChannel"
    std::string products = "unknown";  // "ProductReleaseIds"
};

// The Click-to-Run configuration under HKEY_LOCAL_MACHINE; all "unknown" without the key.
ClickToRun read_click_to_run(platform::RegistryReader& registry);

// The update channel's name from its identifier anywhere in the (usually URL) value.
std::string friendly_update_channel(std::string_view channel);

// Whether an Office build can pin the task pane: true from 16.x.7668.2000 on, false before,
// nullopt when the version is not at least four pieces of ASCII digits starting with 16.
std::optional<bool> build_supports_pinning(std::string_view version);

// Which Outlook processes run, from `tasklist /FO CSV /NH` (started by its full system path).
struct OutlookProcesses {
    bool listed = false;  // tasklist ran to the end
    bool classic = false;
    bool new_outlook = false;
};
OutlookProcesses running_outlook_processes(platform::CommandRunner& commands);

// What the environment record is read from. The two services are required.
struct EnvironmentSources {
    platform::RegistryReader* registry = nullptr;
    platform::CommandRunner* commands = nullptr;
    std::filesystem::path local_app_data;  // the user's local application data; empty: unknown
    std::string windows_version;           // as windows_version_text() gives it
};

// Operating-system name, release and version: "Windows 10 (build 10.0.19045)".
std::string windows_version_text();

// The environment record, keys in reporting order.
nlohmann::ordered_json outlook_environment(const EnvironmentSources& sources);

}  // namespace qv::outlook_addin_diagnostics
