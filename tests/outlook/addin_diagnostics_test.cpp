// The combined add-in diagnostics record and the texts the Help menu shows, with and without a
// runtime report from the task pane.
#include "outlook/outlook_addin_diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "bridge/runtime_report.h"
#include "platform/registry_reader.h"
#include "support/temp_app_data.h"
#include "updates/fake_command_runner.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
namespace diag = outlook_addin_diagnostics;
using nlohmann::json;
using nlohmann::ordered_json;

json office365_report() {
    return {{"office_ready", true},
            {"item_changed_registered", true},
            {"mailbox_1_5", true},
            {"desktop_build_match", true},
            {"pinning_declared", true},
            {"account_type", "office365"},
            {"surface", "Message Read"},
            {"current_mode", "read"},
            {"command_surface", "MessageReadCommandSurface"},
            {"pin_visibility", "not_visible"},
            {"host_name", "Outlook"},
            {"host_version", "16.0.17928.20114"},
            {"manifest_version", "2.0.8.0"},
            {"taskpane_build", "4.0.0-20260812"}};
}

// Every certificate check passes except the three the tests choose: trust, listener state, and
// reachability of both health and task pane.
ordered_json certificate_status(bool trusted, bool running, bool reachable) {
    return {{"certificate_generated", true},
            {"certificate_owned", true},
            {"certificate_expired", false},
            {"certificate_key_match", true},
            {"certificate_usage_valid", true},
            {"thumbprint", "AB"},
            {"valid", true},
            {"certificate_trusted", trusted},
            {"listener_running", running},
            {"health_reachable", reachable},
            {"taskpane_reachable", reachable},
            {"manifest_version", "2.0.9.0"}};
}

// No registry data, and a tasklist answer whose CSV rows name olk.exe and outlook.exe. The record
// therefore reports both New and Classic Outlook as active. The empty third field gives no local
// directory.
ordered_json environment() {
    platform::UnavailableRegistryReader registry;
    RecordingCommandRunner commands;
    // The two rows are separated by "\r\n", as tasklist CSV output lines are.
    commands.answer = finished(
        0, "\"olk.exe\",\"1\",\"Console\",\"1\",\"1 K\"\r\n\"outlook.exe\",\"2\",\"C\",\"1\",\"1 K\"");
    return diag::outlook_environment({&registry, &commands, {}, "Windows 10 (build 10.0.19045)"});
}

// Splits on newlines with getline: "a\n\nb" gives {"a", "", "b"}. A trailing newline adds no empty
// last element, so the counted size is the number of printed lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Parses the shipped manifest once and keeps it in a function-local static shared by every test in
// this file.
const diag::ManifestReport& shipped() {
    static const diag::ManifestReport report =
        diag::inspect_manifest(fs::path(QV_ADDIN_DIR) / "manifest.xml");
    return report;
}

// An empty report store stands for a task pane that never reported. Every runtime field must show
// its placeholder, and the key order must be the one the Help text relies on.
TEST(AddinDiagnostics, RecordWithoutRuntimeReport) {
    bridge::RuntimeReportStore store;
    const auto record = diag::addin_diagnostics_record(shipped(), certificate_status(false, false, false),
                                                       environment(), store.snapshot());

    // Collecting the keys into a list makes the comparison check their order as well as which keys
    // exist.
    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"certificate_trusted",
                                              "listener_healthy",
                                              "taskpane_reachable",
                                              "manifest_version",
                                              "installed_manifest_version",
                                              "expected_manifest_version",
                                              "taskpane_build",
                                              "pinning_declared",
                                              "manifest_permission",
                                              "runtime_reported_at",
                                              "runtime_office_ready",
                                              "runtime_item_changed",
                                              "runtime_host",
                                              "runtime_host_version",
                                              "runtime_account_type",
                                              "runtime_surface",
                                              "runtime_mode",
                                              "runtime_mailbox_1_5",
                                              "runtime_taskpane_build",
                                              "runtime_build_match",
                                              "runtime_pin_visibility",
                                              "runtime_command_surface",
                                              "pinning_classification",
                                              "client_category",
                                              "desktop_version",
                                              "office_bitness",
                                              "update_channel",
                                              "microsoft_365_product",
                                              "windows_version",
                                              "pinning_capability",
                                              "active_client",
                                              "mailbox_account_type",
                                              "mailbox_requirement_1_5",
                                              "current_surface",
                                              "recommended_next_action"}));
    EXPECT_EQ(record["certificate_trusted"], false);
    EXPECT_EQ(record["listener_healthy"], false);
    // The shipped manifest version comes from the certificate status. The installed one exists
    // only in a runtime report, hence "not reported" here.
    EXPECT_EQ(record["manifest_version"], "2.0.9.0");
    EXPECT_EQ(record["installed_manifest_version"], "not reported");
    EXPECT_EQ(record["expected_manifest_version"], "2.0.9.0");
    EXPECT_EQ(record["taskpane_build"], "4.0.0-20260812");
    EXPECT_EQ(record["pinning_declared"], true);
    EXPECT_EQ(record["manifest_permission"], "ReadItem");
    EXPECT_EQ(record["runtime_reported_at"], "Never");
    EXPECT_EQ(record["runtime_office_ready"], false);
    EXPECT_EQ(record["runtime_host"], "not reported");
    EXPECT_EQ(record["runtime_pin_visibility"], "not_reported");
    EXPECT_EQ(record["runtime_command_surface"], "not reported");
    // With no runtime report the pinning capability cannot be judged, so the classification stays
    // unknown.
    EXPECT_EQ(record["pinning_classification"], "PINNING_CAPABILITY_UNKNOWN");
    EXPECT_EQ(record["active_client"], "New Outlook for Windows and Classic Outlook for Windows");
    EXPECT_EQ(record["recommended_next_action"],
              "Open the current Quorvane task pane on a saved email so runtime diagnostics can report.");
}

TEST(AddinDiagnostics, RecordAndTextWithRuntimeReport) {
    bridge::RuntimeReportStore store;
    // The report goes through the same sanitising a posted report would. The reported flag and
    // timestamp are added afterwards and stored with it.
    json stored = bridge::sanitize_runtime_report(office365_report());
    stored["reported"] = true;
    stored["reported_at"] = "2026-12-15T09:30:05";
    store.replace(stored);

    const auto record = diag::addin_diagnostics_record(shipped(), certificate_status(true, true, true),
                                                       environment(), store.snapshot());
    EXPECT_EQ(record["installed_manifest_version"], "2.0.8.0");
    EXPECT_EQ(record["runtime_reported_at"], "2026-12-15T09:30:05");
    EXPECT_EQ(record["runtime_item_changed"], true);
    EXPECT_EQ(record["runtime_pin_visibility"], "not_visible");
    // An old manifest outranks the invisible pin.
    EXPECT_EQ(record["pinning_classification"], "PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED");

    const auto text = lines(diag::diagnostics_text(record));
    // 37 lines: nine status lines, a blank, eleven environment lines, a blank, twelve runtime
    // lines, a blank, then the heading and the text of the recommended action.
    ASSERT_EQ(text.size(), 37u);
    const std::vector<std::string> expected = {
        "Local certificate trusted: Yes",
        "Local listener healthy: Yes",
        "Task pane reachable: Yes",
        "Shipped manifest version: 2.0.9.0",
        "Installed manifest version: 2.0.8.0",
        "Expected manifest version: 2.0.9.0",
        "Expected task-pane build: 4.0.0-20260812",
        "Pinning declared: Yes",
        "Manifest permission: ReadItem",
        "",
        "Installed client category: Outlook installation not detected",
        "Active Outlook client: New Outlook for Windows and Classic Outlook for Windows",
        "Outlook desktop version: unknown",
        "Office bitness: unknown",
        "Microsoft 365 product: unknown",
        "Update channel: unknown",
        "Windows: Windows 10 (build 10.0.19045)",
        "Mailbox/account category: not detectable without inspecting mailbox identity; not collected",
        "Mailbox 1.5: reported only inside the active Outlook task pane",
        "Current surface: reported only inside the active Outlook task pane",
        "Pinning capability: unknown",
        "",
        "Active task-pane report: 2026-12-15T09:30:05",
        "Office ready: Yes",
        "ItemChanged registered: Yes",
        "Active host: Outlook 16.0.17928.20114",
        "Account category: office365",
        "Surface / mode: Message Read / read",
        "Mailbox 1.5: Yes",
        "Loaded task-pane build: 4.0.0-20260812",
        "Build match: Yes",
        "Command surface: MessageReadCommandSurface",
        "Pin visibility: not_visible",
        "Classification: PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED",
        "",
        "Recommended next action:",
        "Remove the old custom add-in, close Outlook completely, reopen it, and sideload the exact manifest "
        "shown by Help > Repair Outlook Add-in Installation.",
    };
    EXPECT_EQ(text, expected);
}

// Wrong-typed values fall back to their missing-value defaults: 1 is not a boolean, so
// office_ready reads false. 7 is not text, so the host is "not reported", and a null timestamp
// gives "Never". With reported set but no surface, the classification is unsupported surface
// rather than the unknown seen with no report.
TEST(AddinDiagnostics, WrongTypedRuntimeValuesReadAsMissing) {
    // The store only ever holds sanitised reports; a damaged copy still reads safely.
    const json runtime = {
        {"reported", true}, {"office_ready", 1}, {"host_name", 7}, {"reported_at", nullptr}};
    const auto record = diag::addin_diagnostics_record(shipped(), certificate_status(false, false, false),
                                                       environment(), runtime);
    EXPECT_EQ(record["runtime_office_ready"], false);
    EXPECT_EQ(record["runtime_host"], "not reported");
    EXPECT_EQ(record["runtime_reported_at"], "Never");
    EXPECT_EQ(record["pinning_classification"], "PINNING_UNSUPPORTED_SURFACE");
}

// Judging by these cases, the first flag says whether process detection worked, the third marks
// New Outlook and the second Classic Outlook. A value-initialised struct reads as unavailable.
TEST(AddinDiagnostics, InstallationGuideState) {
    diag::OutlookProcesses both{true, true, true};
    diag::OutlookProcesses none{true, false, false};
    diag::OutlookProcesses unavailable{};
    diag::OutlookProcesses new_only{true, false, true};
    EXPECT_EQ(diag::outlook_process_state(both), "Classic Outlook, New Outlook");
    EXPECT_EQ(diag::outlook_process_state(new_only), "New Outlook");
    EXPECT_EQ(diag::outlook_process_state(none), "No Outlook process detected");
    EXPECT_EQ(diag::outlook_process_state(unavailable), "Outlook process state unavailable");
}

}  // namespace
}  // namespace qv::testing
