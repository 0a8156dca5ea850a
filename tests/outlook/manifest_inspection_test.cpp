// Inspection of the add-in manifest: the shipped file, a table of broken variants of it (one per
// rule), and files that must never be parsed (declarations, entities, UTF-16 that hides them,
// oversized files).
#include "outlook/outlook_manifest_inspection.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QString>
#include <chrono>
#include <tuple>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_app_data.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
namespace diag = outlook_addin_diagnostics;

// The tests start from the add-in manifest in the directory given by QV_ADDIN_DIR; the edits below
// search for exact substrings of it, including its whitespace.
const fs::path SHIPPED = fs::path(QV_ADDIN_DIR) / "manifest.xml";

std::string shipped_text() {
    return read_file(SHIPPED);
}

// The shipped manifest with `from` replaced by `to` (exactly once; the test fails otherwise).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // When the text is missing the expectation fails and the text is returned unchanged, so the
    // case still runs and reports its other differences.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        // The second search starts one past the first match, so any later occurrence counts as
        // ambiguous and is left unreplaced.
        EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "ambiguous: " << from;
        text.replace(at, from.size(), to);
    }
    return text;
}

// The 1.1 branch of the shipped manifest, from its start tag to its end tag.
std::string branch_1_1(const std::string& text) {
    // The branch is found by its namespace, and it ends at the first </VersionOverrides> after its
    // start tag, so it must not itself contain another VersionOverrides end tag.
    const auto begin = text.find(
        "<VersionOverrides xmlns=\"http://schemas.microsoft.com/office/mailappversionoverrides/1.1\"");
    const std::string close = "</VersionOverrides>";
    const auto end = text.find(close, begin);
    return text.substr(begin, end + close.size() - begin);
}

// Because it goes through replaced, the removed part must occur exactly once.
std::string without(const std::string& text, const std::string& part) {
    return replaced(text, part, "");
}

// The Message Read extension point of the 1.1 branch (the first one after the branch starts).
std::string message_read_point(const std::string& text) {
    // Searching inside the 1.1 branch skips any MessageReadCommandSurface point of the 1.0 branch;
    // the point ends at the first </ExtensionPoint> after it.
    const std::string branch = branch_1_1(text);
    const auto begin = branch.find("<ExtensionPoint xsi:type=\"MessageReadCommandSurface\">");
    const std::string close = "</ExtensionPoint>";
    const auto end = branch.find(close, begin);
    return branch.substr(begin, end + close.size() - begin);
}

// Edits only the 1.1 branch and then puts the edited copy in place of the original, so matching
// text in the 1.0 branch stays untouched; both the branch and the edited text must occur once.
std::string in_branch_1_1(const std::string& text, const std::string& from, const std::string& to) {
    const std::string branch = branch_1_1(text);
    return replaced(text, branch, replaced(branch, from, to));
}

// Widens each ASCII byte to two bytes, low byte first; for example "<a" becomes '<', 0, 'a', 0,
// optionally preceded by FF FE, the little-endian byte-order mark.
std::string utf16le(const std::string& ascii, bool bom) {
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Zero byte first and no byte-order mark, so the reader must detect big-endian from the content
// alone.
std::string utf16be(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += '\0';
        out += c;
    }
    return out;
}

// Appends a comment filled with 'x' so the result is exactly size bytes; for example 100 bytes
// padded to 120 gets 120 - 100 - 4 - 3 = 13 x. The size must be at least text.size() + 7.
std::string padded_to(std::string text, std::size_t size) {
    const std::string open = "<!--", close = "-->";
    text += open + std::string(size - text.size() - open.size() - close.size(), 'x') + close;
    return text;
}

// Every case of a test writes the same manifest.xml in one TempDir, so each write replaces the
// previous content.
diag::ManifestReport inspect_text(const TempDir& dir, const std::string& content) {
    const fs::path file = dir.path() / "manifest.xml";
    write_file(file, content);
    return diag::inspect_manifest(file);
}

// The shipped file passes every rule; these values are the baseline that each broken variant below
// departs from.
TEST(ManifestInspection, ShippedManifestInspectsClean) {
    const auto report = diag::inspect_manifest(SHIPPED);
    EXPECT_TRUE(report.issues.empty()) << nlohmann::json(report.issues).dump();
    EXPECT_TRUE(report.valid_xml);
    EXPECT_TRUE(report.pinning_declared);
    EXPECT_EQ(report.manifest_version, "2.0.9.0");
    EXPECT_EQ(report.permission, "ReadItem");
    EXPECT_EQ(report.addin_id, "47265df2-6a14-43e7-84e5-a94e10168806");
    EXPECT_EQ(report.root_namespace, diag::OFFICE_APP_NAMESPACE);
    EXPECT_EQ(report.mailbox_requirement, "1.5");
    EXPECT_TRUE(report.version_overrides_1_0);
    EXPECT_TRUE(report.version_overrides_1_1);
    EXPECT_TRUE(report.version_overrides_nested);
    EXPECT_EQ(report.message_read_command_count, 1);
    EXPECT_EQ(report.message_read_control_id, "MsgReadOpenPaneButton");
    EXPECT_EQ(report.message_read_action, "ShowTaskpane");
    EXPECT_EQ(report.taskpane_resource,
              "https://127.0.0.1:5056/taskpane.html?manifest=2.0.9.0&build=4.0.0-20260812"
              "&command=MessageReadCommandSurface&pinning=declared");
    EXPECT_EQ(report.appointment_attendee_command_count, 1);
    EXPECT_EQ(report.appointment_organizer_command_count, 1);
    EXPECT_TRUE(report.duplicate_command_ids.empty());

    // The expected keys are not in alphabetical order, so this holds only if to_json keeps
    // insertion order, as nlohmann::ordered_json does.
    const auto json = report.to_json();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "valid_xml", "manifest_version", "permission", "addin_id", "root_namespace",
                        "mailbox_requirement", "version_overrides_1_0", "version_overrides_1_1",
                        "version_overrides_nested", "message_read_command_count", "message_read_control_id",
                        "message_read_action", "pinning_declared", "taskpane_resource",
                        "appointment_attendee_command_count", "appointment_organizer_command_count",
                        "duplicate_command_ids", "issues"}));
}

// edit turns the shipped text into the variant, issues lists the expected issues in exact order,
// and check, when set, tests further report fields.
struct BrokenCase {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    std::vector<std::string> issues;
    std::function<void(const diag::ManifestReport&)> check = {};
};

TEST(ManifestInspection, EachRuleReportsItsIssueInOrder) {
    // Ends with the closing quote, so the concatenations below supply only the opening quote.
    const std::string v1_0 = "http://schemas.microsoft.com/office/mailappversionoverrides\"";
    const std::vector<BrokenCase> cases = {
        {"root in another namespace",
         [](const std::string& t) {
             return replaced(t, "xmlns=\"http://schemas.microsoft.com/office/appforoffice/1.1\"",
                             "xmlns=\"http://schemas.microsoft.com/office/appforoffice/1.0\"");
         },
         {diag::ISSUE_ROOT_NAMESPACE},
         [](const diag::ManifestReport& r) {
             // The root namespace is reported as found even when it is wrong, and the rest of the
             // inspection goes on, so pinning is still seen.
             EXPECT_EQ(r.root_namespace, "http://schemas.microsoft.com/office/appforoffice/1.0");
             EXPECT_TRUE(r.pinning_declared);
         }},
        {"root without a namespace",
         [](const std::string& t) {
             return replaced(t, "xmlns=\"http://schemas.microsoft.com/office/appforoffice/1.1\"", "");
         },
         {diag::ISSUE_ROOT_NAMESPACE},
         [](const diag::ManifestReport& r) {
             EXPECT_EQ(r.root_namespace, "");
             // Id, Version and Permissions are found by local name in any namespace.
             EXPECT_EQ(r.manifest_version, "2.0.9.0");
         }},
        {"no 1.1 branch: nothing about commands",
         [](const std::string& t) { return without(t, branch_1_1(t)); },
         {diag::ISSUE_BRANCH_1_1},
         [](const diag::ManifestReport& r) {
             // Without the 1.1 branch no commands are counted and the mailbox requirement reads
             // "unknown", yet the only issue is the missing branch.
             EXPECT_TRUE(r.version_overrides_1_0);
             EXPECT_FALSE(r.version_overrides_1_1);
             EXPECT_EQ(r.message_read_command_count, 0);
             EXPECT_EQ(r.mailbox_requirement, "unknown");
         }},
        {"doubled 1.1 branch",
         [](const std::string& t) {
             const std::string branch = branch_1_1(t);
             // Two 1.1 branches give the same single issue as none.
             return replaced(t, branch, branch + branch);
         },
         {diag::ISSUE_BRANCH_1_1}},
        {"1.1 branch beside the 1.0 branch instead of inside it",
         [](const std::string& t) {
             const std::string branch = branch_1_1(t);
             // Moving the 1.1 branch to just before the root end tag makes it a sibling of the 1.0
             // branch; commands and pinning are still read there, so only nesting is reported.
             return replaced(without(t, branch), "</OfficeApp>", branch + "</OfficeApp>");
         },
         {diag::ISSUE_NOT_NESTED},
         [](const diag::ManifestReport& r) {
             EXPECT_FALSE(r.version_overrides_nested);
             EXPECT_TRUE(r.pinning_declared);
             EXPECT_EQ(r.message_read_command_count, 1);
         }},
        {"no 1.0 branch (wrong type)",
         [](const std::string& t) {
             // With its type changed, the outer branch no longer counts as 1.0, so the 1.1 branch
             // has no 1.0 parent and both issues appear.
             return replaced(t, "xsi:type=\"VersionOverridesV1_0\"", "xsi:type=\"VersionOverridesV1_9\"");
         },
         {diag::ISSUE_BRANCH_1_0, diag::ISSUE_NOT_NESTED},
         [](const diag::ManifestReport& r) { EXPECT_FALSE(r.version_overrides_1_0); }},
        {"doubled 1.0 branch",
         [&v1_0](const std::string& t) {
             // An empty 1.0 branch added at the root end makes two 1.0 branches; nesting is
             // reported as well, even though the 1.1 branch still sits inside the first one.
             return replaced(
                 t, "</OfficeApp>",
                 "<VersionOverrides xmlns=\"" + v1_0 + " xsi:type=\"VersionOverridesV1_0\"/></OfficeApp>");
         },
         {diag::ISSUE_BRANCH_1_0, diag::ISSUE_NOT_NESTED}},
        {"1.1 branch in the 1.0 namespace",
         [](const std::string& t) {
             // The namespace loses only its version suffix; the xsi:type still says V1_1, yet the
             // branch is not accepted.
             return replaced(t, "mailappversionoverrides/1.1\" xsi:type=\"VersionOverridesV1_1\"",
                             "mailappversionoverrides\" xsi:type=\"VersionOverridesV1_1\"");
         },
         {diag::ISSUE_BRANCH_1_1}},
        {"no SupportsPinning",
         [](const std::string& t) { return in_branch_1_1(t, "<SupportsPinning>true</SupportsPinning>", ""); },
         {diag::ISSUE_NOT_PINNABLE},
         [](const diag::ManifestReport& r) {
             EXPECT_FALSE(r.pinning_declared);
             EXPECT_EQ(r.message_read_action, "ShowTaskpane");
         }},
        {"SupportsPinning false",
         [](const std::string& t) {
             return in_branch_1_1(t, "<SupportsPinning>true</SupportsPinning>",
                                  "<SupportsPinning>false</SupportsPinning>");
         },
         {diag::ISSUE_NOT_PINNABLE}},
        {"SupportsPinning in the 1.0 namespace",
         [&v1_0](const std::string& t) {
             // The default namespace declared on the element puts it in the 1.0 namespace, so its
             // local name matches but it does not count.
             return in_branch_1_1(t, "<SupportsPinning>true</SupportsPinning>",
                                  "<SupportsPinning xmlns=\"" + v1_0 + ">true</SupportsPinning>");
         },
         {diag::ISSUE_NOT_PINNABLE}},
        {"SupportsPinning upper case with blanks still pins",
         [](const std::string& t) {
             // The value is matched without regard to case, with spaces and a newline around it.
             return in_branch_1_1(t, "<SupportsPinning>true</SupportsPinning>",
                                  "<SupportsPinning>  TRUE\n</SupportsPinning>");
         },
         {},
         [](const diag::ManifestReport& r) { EXPECT_TRUE(r.pinning_declared); }},
        {"action pointing at another page",
         [](const std::string& t) {
             // The match includes the following SupportsPinning line, so only the source location
             // of the pinnable action changes; its indentation must match the shipped file
             // exactly.
             return replaced(
                 t, "<SourceLocation resid=\"Taskpane.Url\"/>\n                      <SupportsPinning>",
                 "<SourceLocation resid=\"Taskpane.Meeting.Url\"/>\n                      <SupportsPinning>");
         },
         {diag::ISSUE_NOT_PINNABLE}},
        {"two Message Read commands",
         [](const std::string& t) {
             // 21 is the length of "MsgReadOpenPaneButton", so the copy gets a distinct id and
             // adds no duplicate; the report still names the first control, and pinning is also
             // reported.
             const std::string point = message_read_point(t);
             std::string second = point;
             second.replace(second.find("MsgReadOpenPaneButton"), 21, "MsgReadSecondButton");
             return in_branch_1_1(t, point, point + second);
         },
         {diag::ISSUE_MESSAGE_READ_COUNT, diag::ISSUE_NOT_PINNABLE},
         [](const diag::ManifestReport& r) {
             EXPECT_EQ(r.message_read_command_count, 2);
             EXPECT_EQ(r.message_read_control_id, "MsgReadOpenPaneButton");
         }},
        {"no Message Read command",
         [](const std::string& t) { return in_branch_1_1(t, message_read_point(t), ""); },
         {diag::ISSUE_MESSAGE_READ_COUNT, diag::ISSUE_NOT_PINNABLE},
         [](const diag::ManifestReport& r) {
             EXPECT_EQ(r.message_read_control_id, "unknown");
             EXPECT_EQ(r.message_read_action, "unknown");
         }},
        {"permission raised",
         [](const std::string& t) {
             return replaced(t, "<Permissions>ReadItem</Permissions>",
                             "<Permissions>ReadWriteMailbox</Permissions>");
         },
         {diag::ISSUE_PERMISSION},
         [](const diag::ManifestReport& r) { EXPECT_EQ(r.permission, "ReadWriteMailbox"); }},
        {"organizer command missing",
         [](const std::string& t) {
             // With the extension type renamed, the organizer surface counts zero commands.
             return in_branch_1_1(t, "<ExtensionPoint xsi:type=\"AppointmentOrganizerCommandSurface\">",
                                  "<ExtensionPoint xsi:type=\"AppointmentOrganizerCommandSurfaceOld\">");
         },
         {diag::ISSUE_APPOINTMENT_COMMANDS},
         [](const diag::ManifestReport& r) { EXPECT_EQ(r.appointment_organizer_command_count, 0); }},
        {"a command id used three times is listed once",
         [](const std::string& t) {
             // Two other controls are renamed to the Message Read id, giving three uses that are
             // listed once.
             return in_branch_1_1(
                 in_branch_1_1(t, "id=\"ApptAttendeeOpenPaneButton\"", "id=\"MsgReadOpenPaneButton\""),
                 "id=\"ApptOrganizerOpenPaneButton\"", "id=\"MsgReadOpenPaneButton\"");
         },
         {diag::ISSUE_DUPLICATE_IDS},
         [](const diag::ManifestReport& r) {
             EXPECT_EQ(r.duplicate_command_ids, std::vector<std::string>{"MsgReadOpenPaneButton"});
         }},
        {"duplicates are sorted",
         [](const std::string& t) {
             // The organizer id becomes the attendee id and the Message Read point is doubled,
             // giving two duplicates; they are reported in sorted order.
             const std::string point = message_read_point(t);
             return in_branch_1_1(
                 in_branch_1_1(t, "id=\"ApptOrganizerOpenPaneButton\"", "id=\"ApptAttendeeOpenPaneButton\""),
                 point, point + point);
         },
         {diag::ISSUE_MESSAGE_READ_COUNT, diag::ISSUE_NOT_PINNABLE, diag::ISSUE_DUPLICATE_IDS},
         [](const diag::ManifestReport& r) {
             EXPECT_EQ(r.duplicate_command_ids,
                       (std::vector<std::string>{"ApptAttendeeOpenPaneButton", "MsgReadOpenPaneButton"}));
         }},
        {"everything wrong at once keeps the order",
         [](const std::string& t) {
             // An empty Permissions element reads as "unknown" and is reported as a permission
             // issue.
             std::string out = replaced(t, "<Permissions>ReadItem</Permissions>", "<Permissions/>");
             out = replaced(out, "xmlns=\"http://schemas.microsoft.com/office/appforoffice/1.1\"",
                            "xmlns=\"urn:other\"");
             const std::string branch = branch_1_1(out);
             // The edits are made in a different order from the expected issues, which shows that
             // issues follow a fixed rule order rather than the order of the edits.
             out = replaced(without(out, branch), "</OfficeApp>", branch + "</OfficeApp>");
             return in_branch_1_1(in_branch_1_1(out, "<SupportsPinning>true</SupportsPinning>", ""),
                                  "id=\"ApptOrganizerOpenPaneButton\"", "id=\"MsgReadOpenPaneButton\"");
         },
         {diag::ISSUE_ROOT_NAMESPACE, diag::ISSUE_NOT_NESTED, diag::ISSUE_NOT_PINNABLE,
          diag::ISSUE_PERMISSION, diag::ISSUE_DUPLICATE_IDS},
         [](const diag::ManifestReport& r) { EXPECT_EQ(r.permission, "unknown"); }},
    };
    // Every case edits the same shipped text, and every edit must still be well-formed XML,
    // because valid_xml is expected true.
    const std::string shipped = shipped_text();
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = inspect_text(dir, c.edit(shipped));
        EXPECT_TRUE(report.valid_xml);
        EXPECT_EQ(report.issues, c.issues);
        if (c.check) {
            c.check(report);
        }
    }
}

TEST(ManifestInspection, RefusedFilesAreUnparsable) {
    const std::string shipped = shipped_text();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string utf16_declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    // With no internal subset, even a bare DOCTYPE is refused.
    const std::string with_doctype = replaced(shipped, declaration, declaration + "\n<!DOCTYPE OfficeApp>");
    // The entity is declared in the internal subset and used in Version, so an expansion would
    // still yield the right version; the file is refused all the same.
    const std::string with_entity = replaced(
        replaced(shipped, declaration, declaration + "\n<!DOCTYPE OfficeApp [<!ENTITY v \"2.0.9.0\">]>"),
        "<Version>2.0.9.0</Version>", "<Version>&v;</Version>");
    // The declaration says UTF-16 and is then widened, so the DTD shows only after decoding; the
    // last three cases need the refusal to happen on the decoded text.
    const std::string utf16_doctype = replaced(with_doctype, declaration, utf16_declaration);
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"document type declaration", with_doctype},
        {"lower-case document type", replaced(shipped, declaration, declaration + "\n<!doctype OfficeApp>")},
        {"entity declaration", with_entity},
        {"undeclared entity reference",
         replaced(shipped, "<Version>2.0.9.0</Version>", "<Version>&v;</Version>")},
        {"UTF-16LE with byte-order mark and a DTD", utf16le(utf16_doctype, true)},
        {"UTF-16LE without byte-order mark and a DTD", utf16le(utf16_doctype, false)},
        {"UTF-16BE without byte-order mark and a DTD", utf16be(utf16_doctype)},
        {"524289 bytes", padded_to(shipped, diag::MAX_MANIFEST_BYTES + 1)},
        {"not well-formed", shipped.substr(0, shipped.size() / 2)},
        {"empty", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = inspect_text(dir, c.content);
        EXPECT_FALSE(report.valid_xml);
        // Refused files report no fields: the version reads "unknown" and pinning is false.
        EXPECT_EQ(report.manifest_version, "unknown");
        EXPECT_FALSE(report.pinning_declared);
        EXPECT_EQ(report.issues, std::vector<std::string>{diag::ISSUE_UNPARSABLE});
    }
    // A missing file is reported the same way as an unparsable one.
    const auto missing = diag::inspect_manifest(dir.path() / "absent.xml");
    EXPECT_FALSE(missing.valid_xml);
    EXPECT_EQ(missing.issues, std::vector<std::string>{diag::ISSUE_UNPARSABLE});
}

TEST(ManifestInspection, AcceptedEdgeFilesAreInspected) {
    const std::string shipped = shipped_text();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The same widening as the refused UTF-16 cases, but without a DTD, so these must parse and
    // pass every rule.
    const std::string utf16 = replaced(shipped, declaration, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"exactly 524288 bytes", padded_to(shipped, diag::MAX_MANIFEST_BYTES)},
        {"UTF-16LE with byte-order mark", utf16le(utf16, true)},
        {"UTF-16BE", utf16be(utf16)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = inspect_text(dir, c.content);
        EXPECT_TRUE(report.valid_xml);
        EXPECT_TRUE(report.issues.empty()) << nlohmann::json(report.issues).dump();
        EXPECT_TRUE(report.pinning_declared);
    }
}

// Peak resident memory of this process so far, in kilobytes.
long peak_kilobytes() {
    // ru_maxrss only grows, so a difference shows how far a call raised the peak above any earlier
    // peak; a call that stays under an earlier peak reads 0.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ManifestInspection, HostileShapesWithinTheSizeLimitAreRefusedQuicklyAndSmall) {
    // Just under the size limit each, built from elements with attributes: nested deep, and flat
    // but numerous. Neither is a manifest; both are refused without the time and memory of
    // keeping every attribute of every element.
    const std::string attributes = " id=\"Control.Id.0001\" DefaultValue=\"https://127.0.0.1:5056/x\" "
                                   "resid=\"Taskpane.Url\" other=\"a\"";
    std::string nested;
    std::string closing;
    // Each step adds one open tag and its "</a>", and the loop stops while the finished document
    // still fits below 490 KiB; the nesting depth is therefore roughly that size divided by one
    // tag pair.
    while (nested.size() + closing.size() + attributes.size() + 16 < 490 * 1024) {
        nested += "<a" + attributes + ">";
        closing += "</a>";
    }
    nested += closing;
    std::string flat = "<OfficeApp>";
    // Each Control element is 23 bytes, so about 490 × 1024 / 23 ≈ 21,800 siblings under one root.
    while (flat.size() + 64 < 490 * 1024) {
        flat += "<Control id=\"c\" q=\"1\"/>";
    }
    flat += "</OfficeApp>";
    // A tree of a realistic depth with a few thousand elements is still read.
    std::string items;
    // 3000 items of 13 bytes add 39,000 bytes to the shipped file, nested only two levels below
    // the root.
    for (int i = 0; i < 3000; ++i) {
        items += "<Item a=\"1\"/>";
    }
    const std::string wide = replaced(shipped_text(), "</OfficeApp>", "<Extra>" + items + "</Extra></OfficeApp>");
    TempDir dir;
    for (const auto& [name, content, parsed] :
         {std::tuple{"nested", nested, false}, std::tuple{"flat", flat, false}, std::tuple{"wide", wide, true}}) {
        SCOPED_TRACE(name);
        // Keeps each input under the size limit, so a refusal comes from its shape and not from
        // its size.
        ASSERT_LE(content.size(), diag::MAX_MANIFEST_BYTES);
        const long before = peak_kilobytes();
        const auto started = std::chrono::steady_clock::now();
        const auto report = inspect_text(dir, content);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(report.valid_xml, parsed);
        if (!parsed) {
            EXPECT_EQ(report.issues, std::vector<std::string>{diag::ISSUE_UNPARSABLE});
        } else {
            EXPECT_TRUE(report.issues.empty()) << nlohmann::json(report.issues).dump();
        }
        // Loose bounds: the fault took many seconds and more than a gigabyte.
        EXPECT_LT(seconds, 5.0);
        // 256L × 1024 kilobytes is 256 MiB of peak growth.
        EXPECT_LT(peak_kilobytes() - before, 256L * 1024);
    }
}

}  // namespace
}  // namespace qv::testing
