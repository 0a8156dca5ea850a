/*
 * Gathers the Outlook add-in's state into one ordered JSON record and renders it, and a
 * reinstallation guide, as text for the Help boxes. get_outlook_addin_diagnostics inspects the
 * shipped manifest and runs the certificate diagnostics with that manifest's version. It also
 * reads the environment and a snapshot of the runtime report, then hands all four to
 * addin_diagnostics_record. diagnostics_text reads the record back by key name, so the keys
 * written here, by outlook_environment and read there must match. A missing key prints "unknown"
 * and a missing flag prints "No".
 */
#include "outlook/outlook_addin_diagnostics.h"

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/runtime_report.h"
#include "common/constants.h"
#include "common/path_text.h"

namespace qv::outlook_addin_diagnostics {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// True only when the key exists and holds a JSON boolean true; a string "true" or the number 1
// reads as false. It is a template so it serves both json and ordered_json records.
template <typename Json>
bool flag(const Json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->template get<bool>();
}

// A missing or non-string value gives the caller's fallback; for example a numeric host_version of
// 16 gives "not reported".
std::string text(const json& record, const char* key, const char* missing) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string(missing);
}

// Unlike text, a present non-string value is dumped as JSON: the number 3 prints "3" and null
// prints "null". Only an absent key gives "unknown".
std::string ordered_text(const ordered_json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end()) {
        return "unknown";
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string yes_no(bool value) {
    return value ? "Yes" : "No";
}

}  // namespace

fs::path manifest_path(const fs::path& addin_directory) {
    return addin_directory / MANIFEST_FILENAME;
}

// Inspects the manifest on every call, so get_outlook_certificate_status reads it separately from
// get_outlook_addin_diagnostics.
std::string get_outlook_manifest_version(const fs::path& addin_directory) {
    return inspect_manifest(manifest_path(addin_directory)).manifest_version;
}

ordered_json get_outlook_certificate_status(const DiagnosticsSources& sources) {
    // The listener flag and endpoint go through DiagnosticsSources' fallbacks: an empty flag
    // function reads as not running, and an empty endpoint function gives default EndpointOptions.
    return outlook_certificate::certificate_diagnostics(
               sources.app_data_directory, sources.listener_running(),
               get_outlook_manifest_version(sources.addin_directory), sources.certificate_services,
               sources.endpoint_options())
        .to_json();
}

ordered_json addin_diagnostics_record(const ManifestReport& manifest, const ordered_json& certificate_status,
                                      const ordered_json& environment, const json& runtime) {
    // The classification receives the runtime value as passed, not the object-only copy below,
    // together with the compiled-in expected manifest version and task-pane build.
    const std::string classification =
        bridge::classify_pinning(runtime, OUTLOOK_MANIFEST_VERSION, OUTLOOK_TASKPANE_BUILD);
    // A runtime value that is not an object, such as null, is read as an empty object, so every
    // runtime field takes its fallback.
    const json report = runtime.is_object() ? runtime : json::object();
    constexpr const char* NOT_REPORTED = "not reported";
    // ordered_json keeps insertion order, so this list is the reporting order. listener_healthy is
    // taken from the certificate record's "listener_running" key. pin_visibility falls back to
    // "not_reported" with an underscore, unlike the other runtime texts.
    ordered_json record = {
        {"certificate_trusted", flag(certificate_status, "certificate_trusted")},
        {"listener_healthy", flag(certificate_status, "listener_running")},
        {"taskpane_reachable", flag(certificate_status, "taskpane_reachable")},
        {"manifest_version", manifest.manifest_version},
        {"installed_manifest_version", text(report, "manifest_version", NOT_REPORTED)},
        {"expected_manifest_version", std::string(OUTLOOK_MANIFEST_VERSION)},
        {"taskpane_build", std::string(OUTLOOK_TASKPANE_BUILD)},
        {"pinning_declared", manifest.pinning_declared},
        {"manifest_permission", manifest.permission},
        {"runtime_reported_at", text(report, "reported_at", "Never")},
        {"runtime_office_ready", flag(report, "office_ready")},
        {"runtime_item_changed", flag(report, "item_changed_registered")},
        {"runtime_host", text(report, "host_name", NOT_REPORTED)},
        {"runtime_host_version", text(report, "host_version", NOT_REPORTED)},
        {"runtime_account_type", text(report, "account_type", NOT_REPORTED)},
        {"runtime_surface", text(report, "surface", NOT_REPORTED)},
        {"runtime_mode", text(report, "current_mode", NOT_REPORTED)},
        {"runtime_mailbox_1_5", flag(report, "mailbox_1_5")},
        {"runtime_taskpane_build", text(report, "taskpane_build", NOT_REPORTED)},
        {"runtime_build_match", flag(report, "desktop_build_match")},
        {"runtime_pin_visibility", text(report, "pin_visibility", "not_reported")},
        {"runtime_command_surface", text(report, "command_surface", NOT_REPORTED)},
        {"pinning_classification", classification},
    };
    // Environment keys are appended after the fixed fields. A key that already exists is
    // overwritten in its earlier position rather than moved.
    for (const auto& [key, value] : environment.items()) {
        record[key] = value;
    }
    // Written after the environment merge, so it stays the final key and an environment value
    // cannot replace it.
    record["recommended_next_action"] = bridge::pinning_next_action(classification);
    return record;
}

ordered_json get_outlook_addin_diagnostics(const DiagnosticsSources& sources) {
    const ManifestReport manifest = inspect_manifest(manifest_path(sources.addin_directory));
    // Reuses the manifest report read just above rather than calling get_outlook_manifest_version,
    // so the manifest is inspected once per call.
    const ordered_json certificate =
        outlook_certificate::certificate_diagnostics(sources.app_data_directory, sources.listener_running(),
                                                     manifest.manifest_version, sources.certificate_services,
                                                     sources.endpoint_options())
            .to_json();
    const ordered_json environment = outlook_environment(sources.environment);
    // Without a store the runtime record holds only reported false and reported_at "Never"; every
    // other runtime field then falls back.
    const json runtime = sources.runtime_reports != nullptr
                             ? sources.runtime_reports->snapshot()
                             : json{{"reported", false}, {"reported_at", "Never"}};
    return addin_diagnostics_record(manifest, certificate, environment, runtime);
}

std::string diagnostics_text(const ordered_json& r) {
    const auto t = [&r](const char* key) { return ordered_text(r, key); };
    const auto b = [&r](const char* key) { return yes_no(flag(r, key)); };
    // Empty strings become blank separator lines. "Mailbox 1.5" appears twice: once as the
    // environment's text value and once as the runtime report's Yes/No flag.
    const std::vector<std::string> lines = {
        "Local certificate trusted: " + b("certificate_trusted"),
        "Local listener healthy: " + b("listener_healthy"),
        "Task pane reachable: " + b("taskpane_reachable"),
        "Shipped manifest version: " + t("manifest_version"),
        "Installed manifest version: " + t("installed_manifest_version"),
        "Expected manifest version: " + t("expected_manifest_version"),
        "Expected task-pane build: " + t("taskpane_build"),
        "Pinning declared: " + b("pinning_declared"),
        "Manifest permission: " + t("manifest_permission"),
        "",
        "Installed client category: " + t("client_category"),
        "Active Outlook client: " + t("active_client"),
        "Outlook desktop version: " + t("desktop_version"),
        "Office bitness: " + t("office_bitness"),
        "Microsoft 365 product: " + t("microsoft_365_product"),
        "Update channel: " + t("update_channel"),
        "Windows: " + t("windows_version"),
        "Mailbox/account category: " + t("mailbox_account_type"),
        "Mailbox 1.5: " + t("mailbox_requirement_1_5"),
        "Current surface: " + t("current_surface"),
        "Pinning capability: " + t("pinning_capability"),
        "",
        "Active task-pane report: " + t("runtime_reported_at"),
        "Office ready: " + b("runtime_office_ready"),
        "ItemChanged registered: " + b("runtime_item_changed"),
        "Active host: " + t("runtime_host") + " " + t("runtime_host_version"),
        "Account category: " + t("runtime_account_type"),
        "Surface / mode: " + t("runtime_surface") + " / " + t("runtime_mode"),
        "Mailbox 1.5: " + b("runtime_mailbox_1_5"),
        "Loaded task-pane build: " + t("runtime_taskpane_build"),
        "Build match: " + b("runtime_build_match"),
        "Command surface: " + t("runtime_command_surface"),
        "Pin visibility: " + t("runtime_pin_visibility"),
        "Classification: " + t("pinning_classification"),
        "",
        "Recommended next action:",
        t("recommended_next_action"),
    };
    std::string out;
    // Joins with a newline between lines and none at the end: the 37 entries give 36 newlines.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += (i == 0 ? "" : "\n") + lines[i];
    }
    return out;
}

std::string outlook_process_state(const OutlookProcesses& processes) {
    // listed false means the process list could not be read, which is kept apart from a list with
    // no Outlook process in it.
    if (!processes.listed) {
        return "Outlook process state unavailable";
    }
    std::vector<std::string> names;
    if (processes.classic) {
        names.emplace_back("Classic Outlook");
    }
    if (processes.new_outlook) {
        names.emplace_back("New Outlook");
    }
    if (names.empty()) {
        return "No Outlook process detected";
    }
    // Classic comes first: both flags give "Classic Outlook, New Outlook", and only the new client
    // gives "New Outlook".
    std::string out;
    for (const auto& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

std::string installation_guide_text(const fs::path& manifest, const std::string& outlook_state,
                                    bool certificate_trusted, bool listener_healthy) {
    // The expected manifest version appears twice, in the header and in step 5. The manifest path
    // is converted to UTF-8 so non-ASCII folders print intact.
    const std::string expected(OUTLOOK_MANIFEST_VERSION);
    return "Expected manifest: " + expected + "\nTask-pane build: " + std::string(OUTLOOK_TASKPANE_BUILD) +
           "\nOutlook state: " + outlook_state +
           "\n\nLocal certificate trusted: " + yes_no(certificate_trusted) +
           "\nHTTPS listener healthy: " + yes_no(listener_healthy) + "\n\n1. Open " + CUSTOM_ADDINS_LINK +
           " and remove the existing Quorvane custom add-in.\n"
           "2. Close every Outlook window and confirm Outlook is no longer running.\n"
           "3. Reopen Outlook and sideload this exact manifest:\n" +
           path_text::to_utf8(manifest) +
           "\n4. Open a saved email in Message Read and choose Capture Time.\n"
           "5. Confirm manifest " +
           expected +
           ", build match Yes, Mailbox 1.5 Yes, and a supported Microsoft 365 work/school account. Mark "
           "whether the title-bar pin is visible.\n"
           "6. Return to Help > Outlook Add-in Diagnostics and follow its classification-specific action.\n\n"
           "Pinning is not declared for appointments or Message Compose. Normal repair does not delete "
           "Office "
           "caches.";
}

}  // namespace qv::outlook_addin_diagnostics
