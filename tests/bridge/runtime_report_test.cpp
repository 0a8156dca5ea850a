// The task pane's runtime report: which reports are accepted, how a stored report is
// classified, the next action of each classification, and the store shared across threads.
#include "bridge/runtime_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"

namespace qv::bridge {
namespace {

using nlohmann::json;

// Every check accepts this report as built. Its fourteen keys are the exact set the sanitizer
// wants, and its manifest_version and taskpane_build equal the versions later passed to
// classify_pinning. Each case changes only the fields it studies, so a refusal or classification
// can be traced to one rule.
json valid_report() {
    return {{"office_ready", true},
            {"item_changed_registered", false},
            {"mailbox_1_5", true},
            {"desktop_build_match", true},
            {"pinning_declared", true},
            {"account_type", "office365"},
            {"surface", "Message Read"},
            {"current_mode", "read"},
            {"command_surface", "MessageReadCommandSurface"},
            {"pin_visibility", "visible"},
            {"host_name", "Outlook"},
            {"host_version", "16.0.17928.20114"},
            {"manifest_version", "2.0.9.0"},
            {"taskpane_build", "4.0.0-20260812"}};
}

// The report is taken by value, so the caller's copy is untouched. json::update overwrites keys
// that exist and adds new ones, but it cannot remove a key, which is why the missing-field cases
// call erase instead.
json with(json report, const json& changes) {
    report.update(changes);
    return report;
}

// Reduces an outcome to one comparable string: the ValidationError message on refusal, or
// "accepted" otherwise. Any other exception type is not caught and fails the test.
std::string refusal(const json& payload) {
    try {
        sanitize_runtime_report(payload);
    } catch (const ValidationError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(SanitizeRuntimeReport, AcceptsExactReportsUnchanged) {
    // Surrounding spaces survive and a 64-character host_version passes, so an accepted report
    // comes back exactly as given, neither trimmed nor rewritten.
    const json padded =
        with(valid_report(), {{"host_name", "  Outlook  "}, {"host_version", std::string(64, '9')}});
    EXPECT_EQ(sanitize_runtime_report(padded), padded);
    // Limits count characters, not bytes.
    std::string accented;
    // Eighty two-byte characters (160 bytes) are accepted. Adding one ASCII character makes 81
    // characters and is refused, like 81 'x' below, so host_name allows at most 80 characters
    // whatever their byte width.
    for (int i = 0; i < 80; ++i) {
        accented += "\xC3\xA9";
    }
    EXPECT_EQ(refusal(with(valid_report(), {{"host_name", accented}})), "accepted");
    EXPECT_EQ(refusal(with(valid_report(), {{"host_name", accented + "e"}})), "host_name is invalid.");
}

TEST(SanitizeRuntimeReport, RefusesWithTheFirstBrokenRule) {
    // A fifteenth key and a missing key both give the generic fields message, so the set of keys
    // must match exactly before any single field is judged.
    json extra = valid_report();
    extra["fifteenth"] = true;
    json missing = valid_report();
    missing.erase("taskpane_build");
    struct Case {
        json payload;
        std::string message;
    };
    // Where a case breaks two fields, the message names the one checked first. mailbox_1_5 is
    // reported ahead of pinning_declared, and surface ahead of pin_visibility. Category values are
    // case sensitive ("Office365", "Visible"), and empty text is refused. Limits shown are 80
    // characters for host_name, 32 for manifest_version and 64 for taskpane_build, and tab, DEL
    // and newline count as invalid characters.
    const std::vector<Case> cases = {
        {json::array(), "Runtime diagnostic fields are invalid."},
        {"text", "Runtime diagnostic fields are invalid."},
        {extra, "Runtime diagnostic fields are invalid."},
        {missing, "Runtime diagnostic fields are invalid."},
        {with(valid_report(), {{"office_ready", 1}}), "office_ready must be boolean."},
        {with(valid_report(), {{"pinning_declared", "true"}, {"mailbox_1_5", nullptr}}),
         "mailbox_1_5 must be boolean."},
        // Booleans are checked before categories.
        {with(valid_report(), {{"account_type", "gmail2"}, {"desktop_build_match", 0}}),
         "desktop_build_match must be boolean."},
        {with(valid_report(), {{"account_type", "Office365"}}), "account_type is invalid."},
        {with(valid_report(), {{"surface", "Message Compose"}, {"pin_visibility", "hidden"}}),
         "surface is invalid."},
        {with(valid_report(), {{"current_mode", 1}}), "current_mode is invalid."},
        {with(valid_report(), {{"command_surface", ""}}), "command_surface is invalid."},
        {with(valid_report(), {{"pin_visibility", "Visible"}}), "pin_visibility is invalid."},
        {with(valid_report(), {{"host_name", std::string(81, 'x')}}), "host_name is invalid."},
        {with(valid_report(), {{"host_name", ""}}), "host_name is invalid."},
        {with(valid_report(), {{"host_version", 16}}), "host_version is invalid."},
        {with(valid_report(), {{"manifest_version", std::string(33, '1')}}), "manifest_version is invalid."},
        {with(valid_report(), {{"taskpane_build", std::string(65, 'b')}}), "taskpane_build is invalid."},
        {with(valid_report(), {{"host_name", "Out\tlook"}}), "host_name contains invalid characters."},
        {with(valid_report(), {{"host_version", "16\x7f"}}), "host_version contains invalid characters."},
        {with(valid_report(), {{"taskpane_build", std::string("4.0\n")}}),
         "taskpane_build contains invalid characters."},
        // Length is judged before characters.
        {with(valid_report(), {{"host_name", std::string(81, '\x01')}}), "host_name is invalid."},
    };
    for (const auto& c : cases) {
        // Dumping the payload into the trace shows which case failed, since several share a
        // message.
        SCOPED_TRACE(c.payload.dump());
        EXPECT_EQ(refusal(c.payload), c.message);
    }
}

json reported(const json& changes = json::object()) {
    // Adds the reported flag and time stamp a stored record carries. The changes are applied
    // afterwards, so a case can override reported itself.
    json record = with(valid_report(), {{"reported", true}, {"reported_at", "2026-09-10T12:00:00"}});
    return with(record, changes);
}

TEST(ClassifyPinning, FirstMatchingRuleDecides) {
    json without_surface = reported();
    without_surface.erase("surface");
    json without_account = reported();
    without_account.erase("account_type");
    struct Case {
        const char* what;
        json runtime;
        std::string_view expected;
    };
    // From top to bottom: a report that is not an object or not a boolean true reported gives
    // UNKNOWN. gmail or outlookCom gives unsupported account even on an unsupported surface. Any
    // surface other than Message Read, or none, gives unsupported surface. No Mailbox 1.5 gives
    // unsupported client. A manifest or build differing from the expected ones, or a desktop build
    // mismatch, gives old manifest, even with the pin hidden. Undeclared pinning or another
    // command surface gives command mismatch. A not_visible pin comes next. An unknown or missing
    // account with all else in order stays UNKNOWN.
    const std::vector<Case> cases = {
        {"not an object", json::array(), PINNING_CAPABILITY_UNKNOWN},
        {"never reported", json{{"reported", false}, {"reported_at", "Never"}}, PINNING_CAPABILITY_UNKNOWN},
        {"reported as text", reported({{"reported", "true"}}), PINNING_CAPABILITY_UNKNOWN},
        {"gmail on Message Read", reported({{"account_type", "gmail"}}), PINNING_UNSUPPORTED_ACCOUNT},
        {"outlook.com on appointment",
         reported({{"account_type", "outlookCom"}, {"surface", "Appointment Read"}}),
         PINNING_UNSUPPORTED_ACCOUNT},
        {"office365 on appointment", reported({{"surface", "Appointment Read"}}),
         PINNING_UNSUPPORTED_SURFACE},
        {"surface missing", without_surface, PINNING_UNSUPPORTED_SURFACE},
        {"no mailbox 1.5", reported({{"mailbox_1_5", false}}), PINNING_UNSUPPORTED_CLIENT},
        {"old manifest, pin hidden",
         reported({{"manifest_version", "2.0.8.0"}, {"pin_visibility", "not_visible"}}),
         PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED},
        {"other build", reported({{"taskpane_build", "3.9.0"}}), PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED},
        {"desktop build mismatch", reported({{"desktop_build_match", false}}),
         PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED},
        {"pinning not declared", reported({{"pinning_declared", false}}),
         PINNING_SUPPORTED_BUT_COMMAND_MISMATCH},
        {"other command surface", reported({{"command_surface", "unknown"}}),
         PINNING_SUPPORTED_BUT_COMMAND_MISMATCH},
        {"pin not visible", reported({{"pin_visibility", "not_visible"}}),
         PINNING_SUPPORTED_BUT_UI_NOT_VISIBLE},
        {"unknown account, otherwise perfect", reported({{"account_type", "unknown"}}),
         PINNING_CAPABILITY_UNKNOWN},
        {"account missing", without_account, PINNING_CAPABILITY_UNKNOWN},
        {"pin not reported", reported({{"pin_visibility", "not_reported"}}), PINNING_SUPPORTED_AND_DECLARED},
        {"enterprise", reported({{"account_type", "enterprise"}}), PINNING_SUPPORTED_AND_DECLARED},
        {"office365", reported(), PINNING_SUPPORTED_AND_DECLARED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected versions match valid_report, so only the fields each case changes can move
        // the result.
        EXPECT_EQ(classify_pinning(c.runtime, "2.0.9.0", "4.0.0-20260812"), c.expected);
    }
    // The expected versions are the caller's.
    EXPECT_EQ(classify_pinning(reported(), "2.1.0.0", "4.0.0-20260812"),
              PINNING_SUPPORTED_BUT_OLD_MANIFEST_LOADED);
}

TEST(PinningNextAction, EachClassificationHasItsOwnAction) {
    std::set<std::string> actions;
    // Collecting the action texts in a set and comparing sizes proves that no two classifications
    // share an action.
    for (std::string_view classification : PINNING_CLASSIFICATIONS) {
        actions.insert(pinning_next_action(classification));
    }
    EXPECT_EQ(actions.size(), PINNING_CLASSIFICATIONS.size());
    EXPECT_EQ(pinning_next_action(PINNING_UNSUPPORTED_CLIENT),
              "Update to a supported Outlook client that reports Mailbox 1.5.");
    EXPECT_TRUE(pinning_next_action(PINNING_UNSUPPORTED_ACCOUNT)
                    .starts_with("Use a supported Microsoft 365 work/school or Exchange mailbox. "));
    // An unrecognised classification, the empty string included, gets the action of
    // PINNING_CAPABILITY_UNKNOWN.
    EXPECT_EQ(pinning_next_action("SOMETHING_ELSE"), pinning_next_action(PINNING_CAPABILITY_UNKNOWN));
    EXPECT_EQ(pinning_next_action(""),
              "Open the current Quorvane task pane on a saved email so runtime diagnostics can report.");
}

TEST(RuntimeReportStore, StartsUnreportedAndIsReplacedWhole) {
    RuntimeReportStore store;
    // A store that was never given a report returns this fixed never-reported record rather than
    // an empty object.
    EXPECT_EQ(store.snapshot(), (json{{"reported", false}, {"reported_at", "Never"}}));

    const json first = reported();
    const json second = reported({{"host_name", "Other host"}, {"surface", "Other"}});
    store.replace(first);
    EXPECT_EQ(store.snapshot(), first);

    // Readers on other threads only ever see one whole report or the other.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            // Readers spin until the writer finishes. Any snapshot equal to neither report means a
            // replace was seen half done.
            while (!stop) {
                const json seen = store.snapshot();
                if (seen != first && seen != second) {
                    ++torn;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Alternating 2000 times between the two reports gives the readers many chances to catch a
        // replace in progress.
        store.replace(i % 2 == 0 ? second : first);
    }
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    // torn is atomic because three readers may increment it at once.
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace qv::bridge
