// The Outlook environment on recorded registry values and recorded tasklist answers: channel
// names, the build check, the running clients and the record built from them.
#include "outlook/outlook_environment.h"

#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/registry_reader.h"
#include "support/temp_app_data.h"
#include "updates/fake_command_runner.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
namespace diag = outlook_addin_diagnostics;

// Answers with recorded values for the Click-to-Run key only, and records what was asked.
class RecordedRegistry final : public platform::RegistryReader {
public:
    std::optional<platform::RegistryValues> click_to_run;  // nullopt: the key is missing
    std::vector<std::string> keys;
    std::vector<std::string> names;

    std::optional<platform::RegistryValues> read_values(
        platform::RegistryHive hive, const std::string& key,
        const std::vector<std::string>& value_names) override {
        // Fails the test without stopping it if any hive other than LocalMachine is asked for, so
        // every read the environment makes must target that hive.
        EXPECT_EQ(hive, platform::RegistryHive::LocalMachine);
        // Logged before the missing-key check, so a read is recorded even when it answers nullopt;
        // `names` below is overwritten on each call and keeps only the latest request.
        keys.push_back(key);
        names = value_names;
        // A missing map stands for an absent key, which is not the same as an empty map: "New
        // Outlook only" passes an empty map to model a present key holding none of the asked-for
        // values.
        if (!click_to_run) {
            return std::nullopt;
        }
        platform::RegistryValues found;
        // Copies only the requested names that the map holds; asking for VersionToReport and
        // Platform against a map with just VersionToReport yields a one-entry result, which is how
        // "some values missing" is modelled.
        for (const auto& name : value_names) {
            if (auto it = click_to_run->find(name); it != click_to_run->end()) {
                found.insert(*it);
            }
        }
        return found;
    }
};

// Rows in the form tasklist prints with /FO CSV /NH, with no header line: an unrelated process,
// the classic image in upper case and the new client in lower case, so matching has to ignore
// case.
const char* const TASKLIST_BOTH =
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
    "\"OUTLOOK.EXE\",\"4120\",\"Console\",\"1\",\"212,480 K\"\r\n"
    "\"olk.exe\",\"9804\",\"Console\",\"1\",\"98,112 K\"\r\n";

// The cases show that the name comes from the trailing identifier whatever host or prefix precedes
// it, that upper-case hex matches too, that an unlisted identifier or an empty value gives "Other
// Office update channel", and that the literal "unknown" passes through unchanged.
TEST(OutlookEnvironment, FriendlyChannelNames) {
    const struct {
        const char* value;
        const char* name;
    } cases[] = {
        {"http://officecdn.microsoft.com/pr/7ffbc6bf-bc32-4f92-8982-f9dd17fd3114", "Current Channel"},
        {"http://officecdn.microsoft.com/pr/492350F6-3A01-4F97-B9C0-C7C6DDF67D60",
         "Current Channel (Preview)"},
        {"55336b82-a18d-4dd6-b5f6-9e5095c314a6", "Monthly Enterprise Channel"},
        {"https://x/7d7f6f40-245f-48ac-bf75-3b9cd3e13e10", "Semi-Annual Enterprise Channel"},
        {"https://x/b8f9b850-328d-4355-9145-c59439a0c4cf", "Semi-Annual Enterprise Channel (Preview)"},
        {"http://officecdn.microsoft.com/pr/5440fd1f-7ecb-4221-8110-145efaa6372f",
         "Other Office update channel"},
        {"", "Other Office update channel"},
        {"unknown", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diag::friendly_update_channel(c.value), c.name) << c.value;
    }
}

// The result is tri-state: true at or above 16.0.7668.2000, false for a well-formed 16.0 build
// below it, and nullopt when the string cannot be judged. For example, 7668 ties and then 1999 <
// 2000 gives false, while 7669 wins on the third part whatever the fourth.
TEST(OutlookEnvironment, BuildCheckIsStrictAndNeverThrows) {
    const struct {
        const char* version;
        std::optional<bool> pins;
    } cases[] = {
        {"16.0.17928.20114", true},
        {"16.0.7668.2000", true},
        {"16.0.7668.1999", false},
        {"16.0.7667.99999", false},
        {"16.0.7669.0", true},
        {"016.0.7668.2000", true},
        {"16.0.7668.2000.1", true},
        {"16.0.99999999999999999999999999.1", true},
        {"16.0.7668.99999999999999999999999999", true},
        {"99999999999999999999999999.0.7668.2000", std::nullopt},
        {"15.0.1.1", std::nullopt},
        {"16.0.17928", std::nullopt},
        {"16.0.x.1", std::nullopt},
        {"16.0.+7668.2000", std::nullopt},
        {" 16.0.7668.2000", std::nullopt},
        {"16..7668.2000", std::nullopt},
        {"16.0.7668.2000 ", std::nullopt},
        {"16.0.\xd9\xa7\xd9\xa6\xd9\xa6\xd9\xa8.2000", std::nullopt},  // Arabic-Indic digits
        {"unknown", std::nullopt},
        {"", std::nullopt},
    };
    // Comparing whole optionals keeps false and nullopt apart, so an undecidable build cannot pass
    // as unsupported.
    for (const auto& c : cases) {
        EXPECT_EQ(diag::build_supports_pinning(c.version), c.pins) << c.version;
    }
}

// `listed` says whether a usable tasklist answer came back, and the other two flags say whether
// each image appears. Names match whole and ignore case, so "myoutlook.exe" and "volk.exe" count
// as neither. An INFO line is still a listing, while a runner that cannot start counts as no
// listing.
TEST(OutlookEnvironment, RunningClientsFromTasklist) {
    const struct {
        const char* name;
        platform::CommandResult answer;
        bool listed;
        bool classic;
        bool new_outlook;
    } cases[] = {
        {"both, any case", finished(0, TASKLIST_BOTH), true, true, true},
        {"classic only", finished(0, "\"outlook.exe\",\"1\",\"Console\",\"1\",\"1 K\"\r\n"), true, true,
         false},
        {"image names are matched whole",
         finished(0,
                  "\"myoutlook.exe\",\"1\",\"Console\",\"1\",\"1 K\"\r\n\"volk.exe\",\"2\",\"C\",\"1\",\"1 "
                  "K\"\r\n"),
         true, false, false},
        {"none", finished(0, "INFO: No tasks are running which match the specified criteria.\r\n"), true,
         false, false},
        {"cannot start", platform::CommandResult{}, false, false, false},
        {"timed out",
         [] {
             // Exit code -1 with the full listing, so the case shows that the timeout flag alone
             // is enough for the output to be ignored.
             platform::CommandResult r = finished(-1, TASKLIST_BOTH);
             r.timed_out = true;
             return r;
         }(),
         false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runner for each case, so `calls` holds only the single call made by this case.
        RecordingCommandRunner runner;
        runner.answer = c.answer;
        const auto processes = diag::running_outlook_processes(runner);
        EXPECT_EQ(processes.listed, c.listed);
        EXPECT_EQ(processes.classic, c.classic);
        EXPECT_EQ(processes.new_outlook, c.new_outlook);
        // ASSERT stops the case here so the indexing below never runs on an empty call list.
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_EQ(runner.calls[0].program, "C:\\Windows\\System32\\tasklist.exe");
        EXPECT_EQ(runner.calls[0].arguments, (std::vector<std::string>{"/FO", "CSV", "/NH"}));
        EXPECT_EQ(runner.calls[0].timeout, std::chrono::seconds(10));
    }
}

TEST(OutlookEnvironment, RecordFromRecordedRegistryAndTasklist) {
    // Used as a full URL value, so the record maps it through the same channel naming tested
    // above.
    const std::string current_channel =
        "http://officecdn.microsoft.com/pr/7ffbc6bf-bc32-4f92-8982-f9dd17fd3114";
    // The cases show that a ProductReleaseIds list containing o365ProPlusRetail gives "yes" while
    // ProPlus2019Volume gives "unknown". A build that cannot be judged gives "unknown" pinning. An
    // old classic build beside the New Outlook package still reports pinning as supported. Both
    // clients running list New Outlook first. A final tasklist row without CRLF is still read.
    const struct {
        const char* name;
        std::optional<platform::RegistryValues> click_to_run;
        bool new_outlook_folder;
        const char* tasklist;             // null: tasklist cannot start
        nlohmann::ordered_json expected;  // the keys that differ between cases
    } cases[] = {
        {"nothing installed, no registry",
         std::nullopt,
         false,
         nullptr,
         {{"client_category", "Outlook installation not detected"},
          {"desktop_version", "unknown"},
          {"office_bitness", "unknown"},
          {"update_channel", "unknown"},
          {"microsoft_365_product", "unknown"},
          {"pinning_capability", "unknown"},
          {"active_client", "No running Outlook client detected"}}},
        {"current Microsoft 365 build",
         platform::RegistryValues{{"VersionToReport", "16.0.17928.20114"},
                                  {"Platform", "x64"},
                                  {"UpdateChannel", current_channel},
                                  {"ProductReleaseIds", "o365ProPlusRetail,ProjectProRetail"}},
         false,
         "\"OUTLOOK.EXE\",\"4120\",\"Console\",\"1\",\"212,480 K\"\r\n",
         {{"client_category", "Classic Outlook for Windows"},
          {"desktop_version", "16.0.17928.20114"},
          {"office_bitness", "x64"},
          {"update_channel", "Current Channel"},
          {"microsoft_365_product", "yes"},
          {"pinning_capability", diag::CAPABILITY_SUPPORTED},
          {"active_client", "Classic Outlook for Windows"}}},
        {"old build, some values missing",
         platform::RegistryValues{{"VersionToReport", "16.0.7668.1999"},
                                  {"ProductReleaseIds", "ProPlus2019Volume"}},
         false,
         "",
         {{"client_category", "Classic Outlook for Windows"},
          {"desktop_version", "16.0.7668.1999"},
          {"office_bitness", "unknown"},
          {"update_channel", "unknown"},
          {"microsoft_365_product", "unknown"},
          {"pinning_capability", diag::CAPABILITY_UNSUPPORTED},
          {"active_client", "No running Outlook client detected"}}},
        {"undecided build",
         platform::RegistryValues{{"VersionToReport", "15.0.1.1"}, {"UpdateChannel", "Broad"}},
         false,
         nullptr,
         {{"client_category", "Classic Outlook for Windows"},
          {"desktop_version", "15.0.1.1"},
          {"office_bitness", "unknown"},
          {"update_channel", "Other Office update channel"},
          {"microsoft_365_product", "unknown"},
          {"pinning_capability", "unknown"},
          {"active_client", "No running Outlook client detected"}}},
        {"old classic build beside New Outlook, both running",
         platform::RegistryValues{{"VersionToReport", "16.0.7668.1999"}},
         true,
         TASKLIST_BOTH,
         {{"client_category", "Classic Outlook for Windows and New Outlook for Windows"},
          {"desktop_version", "16.0.7668.1999"},
          {"office_bitness", "unknown"},
          {"update_channel", "unknown"},
          {"microsoft_365_product", "unknown"},
          {"pinning_capability", diag::CAPABILITY_SUPPORTED},
          {"active_client", "New Outlook for Windows and Classic Outlook for Windows"}}},
        {"New Outlook only",
         platform::RegistryValues{},
         true,
         "\"olk.exe\",\"9804\",\"Console\",\"1\",\"9 K\"",
         {{"client_category", "New Outlook for Windows"},
          {"desktop_version", "unknown"},
          {"office_bitness", "unknown"},
          {"update_channel", "unknown"},
          {"microsoft_365_product", "unknown"},
          {"pinning_capability", diag::CAPABILITY_SUPPORTED},
          {"active_client", "New Outlook for Windows"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the local app-data root, under which the package folder is looked for.
        TempDir local;
        if (c.new_outlook_folder) {
            // Only this exact package folder name counts as New Outlook being installed, as the
            // else branch below checks.
            fs::create_directories(local.path() / "Packages" / diag::NEW_OUTLOOK_PACKAGE);
        } else {
            // A similarly named package is not New Outlook.
            fs::create_directories(local.path() / "Packages" / "Microsoft.OutlookForWindows_other");
        }
        RecordedRegistry registry;
        registry.click_to_run = c.click_to_run;
        RecordingCommandRunner commands;
        if (c.tasklist != nullptr) {
            // With no answer set, the runner keeps a default result, the same as the "cannot
            // start" case in the test above.
            commands.answer = finished(0, c.tasklist);
        }
        // The Windows text is passed through unchanged into windows_version, which is why the
        // expected record below adds it verbatim.
        const auto record =
            diag::outlook_environment({&registry, &commands, local.path(), "Windows 11 (build 10.0.26100)"});

        // Copied so the fixed keys shared by every case can be added without changing the case
        // table.
        nlohmann::ordered_json expected = c.expected;
        expected["windows_version"] = "Windows 11 (build 10.0.26100)";
        expected["mailbox_account_type"] =
            "not detectable without inspecting mailbox identity; not collected";
        expected["mailbox_requirement_1_5"] = "reported only inside the active Outlook task pane";
        expected["current_surface"] = "reported only inside the active Outlook task pane";
        // ordered_json keeps insertion order, so comparing key lists checks the record's field
        // order as well as its contents.
        const std::vector<std::string> order = {
            "client_category",       "desktop_version",         "office_bitness",     "update_channel",
            "microsoft_365_product", "windows_version",         "pinning_capability", "active_client",
            "mailbox_account_type",  "mailbox_requirement_1_5", "current_surface"};
        std::vector<std::string> keys;
        for (const auto& item : record.items()) {
            keys.push_back(item.key());
            // operator[] on the non-const copy inserts null for a key it lacks, so an unexpected
            // record key fails this comparison as well as the order check.
            EXPECT_EQ(item.value(), expected[item.key()]) << item.key();
        }
        EXPECT_EQ(keys, order);
        // Exactly one read of the Click-to-Run configuration key per record, even when that key is
        // missing.
        EXPECT_EQ(registry.keys,
                  std::vector<std::string>{"SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration"});
        EXPECT_EQ(registry.names, (std::vector<std::string>{"VersionToReport", "Platform", "UpdateChannel",
                                                            "ProductReleaseIds"}));
    }
}

// Uses the real registry reader and process runner, so only answers that hold on a machine without
// an installed client are asserted.
TEST(OutlookEnvironment, ThisSystemAnswersUnknown) {
    // No registry and no tasklist here: the record says so instead of failing.
    auto registry = platform::create_registry_reader();
    platform::ProcessCommandRunner commands;
    TempDir local;
    const auto record =
        diag::outlook_environment({registry.get(), &commands, local.path(), diag::windows_version_text()});
    EXPECT_EQ(record["client_category"], "Outlook installation not detected");
    EXPECT_EQ(record["pinning_capability"], "unknown");
    EXPECT_EQ(record["active_client"], "No running Outlook client detected");
    // Only the shape is checked, because the version text depends on the host.
    const std::string windows = record["windows_version"];
    EXPECT_NE(windows.find(" (build "), std::string::npos) << windows;
    EXPECT_EQ(windows.back(), ')');
}

}  // namespace
}  // namespace qv::testing
