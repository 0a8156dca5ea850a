/*
 * Tests the letterhead validator, serializer and parsers, and the settings file that holds a
 * letterhead. Small json builders make one valid line and a version-1 letterhead around it, and
 * changed swaps one key. As a result, each refusal case differs from a valid value in one place.
 * refusal turns a ValidationError into its message, or "accepted", so cases compare as plain
 * strings. The settings tests run in a temporary app-data folder. They check that loading falls
 * back to defaults, that legacy plain-text headings are converted and rewritten, and that refused
 * saves leave the existing file untouched.
 */
#include "invoicing/invoice_letterhead.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/errors.h"
#include "invoicing/invoice_settings.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::invoice_letterhead;
using namespace qv::invoice_settings;
using nlohmann::json;
using qv::testing::AppDataTest;
using qv::testing::read_file;
using qv::testing::write_file;

namespace {

// A line with all seven fields the validator requires, each within range, so any single change
// exercises exactly one rule.
json line(const std::string& text = "Smith & Co") {
    return {{"text", text},       {"alignment", "left"}, {"bold", false},     {"italic", false},
            {"underline", false}, {"font_size", 12},     {"spacing_after", 2}};
}

json letterhead_with(const json& one_line) {
    return {{"version", 1}, {"lines", json::array({one_line})}};
}

// Takes the value by copy and returns it changed, so calls can nest to alter two keys without
// touching the original.
json changed(json value, const std::string& key, json replacement) {
    value[key] = std::move(replacement);
    return value;
}

// Only ValidationError is caught; any other exception escapes and fails the test.
std::string refusal(const json& value) {
    try {
        validate_invoice_letterhead(value);
    } catch (const qv::ValidationError& e) {
        return e.what();
    }
    return "accepted";
}

}  // namespace

TEST(InvoiceLetterhead, RefusesBrokenRulesWithTheFirstRulesMessage) {
    json without_key = line();
    without_key.erase("underline");
    json extra_key = line();
    extra_key["colour"] = "red";
    const std::string too_long(151, 'x');
    // 150 two-byte characters make 300 bytes, so accepting this text shows that the 150 limit
    // counts characters, not bytes.
    const std::string longest_umlauts = [] {
        std::string text;
        for (int i = 0; i < 150; ++i)
            text += "\xC3\x84";  // Ä: two bytes, one character
        return text;
    }();
    struct Case {
        json value;
        std::string message;
    };
    // Each case breaks one rule, or two where it checks which rule's message comes first. Spacing
    // false with font size 99 reports spacing, so type checks run before range checks. Version
    // true counts as unsupported rather than as 1.
    const std::vector<Case> cases = {
        {json::array(), "Letterhead must use the supported structured format."},
        {{{"version", 1}}, "Letterhead must use the supported structured format."},
        {{{"version", 1}, {"lines", json::array({line()})}, {"extra", 1}},
         "Letterhead must use the supported structured format."},
        {{{"version", 2}, {"lines", json::array({line()})}}, "This letterhead version is not supported."},
        {{{"version", true}, {"lines", json::array({line()})}}, "This letterhead version is not supported."},
        {{{"version", 1}, {"lines", json::array()}}, "Letterhead must contain 1 to 12 lines."},
        {{{"version", 1}, {"lines", json(13, line())}}, "Letterhead must contain 1 to 12 lines."},
        {{{"version", 1}, {"lines", "one line"}}, "Letterhead must contain 1 to 12 lines."},
        {letterhead_with(without_key), "A letterhead line contains unsupported or missing fields."},
        {letterhead_with(extra_key), "A letterhead line contains unsupported or missing fields."},
        {letterhead_with("text"), "A letterhead line contains unsupported or missing fields."},
        {letterhead_with(changed(line(), "alignment", "justify")),
         "Letterhead alignment must be left, center, or right."},
        {letterhead_with(changed(line(), "bold", 1)), "Letterhead bold must be true or false."},
        {letterhead_with(changed(line(), "italic", "yes")), "Letterhead italic must be true or false."},
        {letterhead_with(changed(line(), "underline", nullptr)),
         "Letterhead underline must be true or false."},
        {letterhead_with(changed(line(), "font_size", true)), "Letterhead font size must be numeric."},
        {letterhead_with(changed(line(), "font_size", "12")), "Letterhead font size must be numeric."},
        {letterhead_with(changed(changed(line(), "spacing_after", false), "font_size", 99)),
         "Letterhead spacing must be numeric."},
        {letterhead_with(changed(line(), "font_size", 7.99)),
         "Letterhead font size must be from 8 to 28 points."},
        {letterhead_with(changed(line(), "font_size", 28.01)),
         "Letterhead font size must be from 8 to 28 points."},
        {letterhead_with(changed(line(), "spacing_after", -0.01)),
         "Letterhead spacing must be from 0 to 24 points."},
        {letterhead_with(changed(line(), "text", 5)), "Letterhead line text must be plain text."},
        {letterhead_with(changed(line(), "text", std::string("\xFF\xFE"))),
         "Letterhead line text must be plain text."},
        {letterhead_with(line(too_long)), "Each letterhead line is limited to 150 characters."},
        {letterhead_with(line("Tab\there")), "Letterhead lines cannot contain control characters."},
        {letterhead_with(line("Delete\x7F")), "Letterhead lines cannot contain control characters."},
        {letterhead_with(line(longest_umlauts)), "accepted"},
        {letterhead_with(line("")), "accepted"},
    };
    // The dumped value is printed on failure to show which case broke.
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.value), c.message) << c.value.dump();
    }
}

TEST(InvoiceLetterhead, RoundsSizesToOneDecimalAndKeepsTheRest) {
    // 10.25 rounds to 10.3, while 24 and 28, the upper limits for spacing and size, pass
    // unchanged.
    json value =
        letterhead_with(changed(changed(line("Ärzte & Partner"), "font_size", 10.25), "spacing_after", 24));
    value["lines"].push_back(changed(line("second"), "font_size", 28));
    const Letterhead letterhead = validate_invoice_letterhead(value);
    ASSERT_EQ(letterhead.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(letterhead.lines[0].font_size, 10.3);
    EXPECT_DOUBLE_EQ(letterhead.lines[0].spacing_after, 24.0);
    EXPECT_EQ(letterhead.lines[0].text, "Ärzte & Partner");
    EXPECT_EQ(letterhead.lines[0].alignment, "left");
    EXPECT_DOUBLE_EQ(letterhead.lines[1].font_size, 28.0);
}

TEST(InvoiceLetterhead, SerialisesTheDefaultCompactlyWithSortedKeysAndDecimalSizes) {
    // Keys are sorted alphabetically, there is no whitespace, and sizes always carry a decimal
    // point (16.0, not 16), so the stored string is stable.
    EXPECT_EQ(serialize_letterhead(default_invoice_letterhead()),
              R"({"lines":[{"alignment":"center","bold":true,"font_size":16.0,"italic":false,)"
              R"("spacing_after":4.0,"text":"Professional Legal Services","underline":false},)"
              R"({"alignment":"center","bold":false,"font_size":11.0,"italic":false,"spacing_after":2.0,)"
              R"("text":"Invoice","underline":false}],"version":1})");
    Letterhead firm = default_invoice_letterhead();
    // Non-ASCII letters and angle brackets must appear literally in the output, and parsing the
    // string back must give an equal letterhead.
    firm.lines[0].text = "Ärzte & Partner <Co>";
    const std::string serialised = serialize_letterhead(firm);
    EXPECT_NE(serialised.find(R"("text":"Ärzte & Partner <Co>")"), std::string::npos) << serialised;
    EXPECT_EQ(parse_letterhead(std::string_view(serialised)), firm);
}

TEST(InvoiceLetterhead, ConvertsPlainTextHeadings) {
    // A CRLF pair ends one line rather than two. Every resulting line is centred, unstyled, 12
    // points, with 2 points of spacing after.
    const Letterhead converted =
        legacy_heading_to_letterhead(std::string_view("Smith & Co\r\nMain Street 1"));
    ASSERT_EQ(converted.lines.size(), 2u);
    for (const LetterheadLine& l : converted.lines) {
        EXPECT_EQ(l.alignment, "center");
        EXPECT_FALSE(l.bold || l.italic || l.underline);
        EXPECT_DOUBLE_EQ(l.font_size, 12.0);
        EXPECT_DOUBLE_EQ(l.spacing_after, 2.0);
    }
    EXPECT_EQ(converted.lines[0].text, "Smith & Co");
    EXPECT_EQ(converted.lines[1].text, "Main Street 1");

    // A bare CR, an LF and an empty line between two LFs each count, so "a\rb\n\nc" gives a, b, an
    // empty line and c. Empty input still gives one line.
    EXPECT_EQ(legacy_heading_to_letterhead(std::string_view("a\rb\n\nc")).lines.size(), 4u);
    EXPECT_EQ(legacy_heading_to_letterhead(std::string_view("")).lines.size(), 1u);

    struct Refused {
        json value;
        std::string message;
    };
    // Thirteen lines, numbered 0 to 12 and joined by LF with no trailing newline.
    std::string thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen += (i ? "\n" : "") + std::to_string(i);
    const std::vector<Refused> refused = {
        {json(12), "Legacy invoice heading must be text."},
        {json(thirteen), "Legacy heading exceeds the 12-line limit."},
        {json("a\tb"), "Letterhead lines cannot contain control characters."},
        {json(std::string(151, 'y')), "Each letterhead line is limited to 150 characters."},
    };
    // A call that returns normally counts as a failure. Each refusal must carry its own message,
    // and the per-line rules match those of the structured validator.
    for (const Refused& r : refused) {
        try {
            legacy_heading_to_letterhead(r.value);
            ADD_FAILURE() << "accepted " << r.value.dump();
        } catch (const qv::ValidationError& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
}

TEST(InvoiceLetterhead, ParsesObjectsJsonTextAndPlainText) {
    const json object = letterhead_with(line("Firm"));
    EXPECT_EQ(parse_letterhead(object).lines[0].text, "Firm");
    EXPECT_EQ(parse_letterhead(json(object.dump())).lines[0].alignment, "left");
    // JSON that is not an object is a plain-text heading, read from the same text.
    EXPECT_EQ(parse_letterhead(std::string_view("42")).lines[0].text, "42");
    EXPECT_EQ(parse_letterhead(std::string_view("\"quoted\"")).lines[0].text, "\"quoted\"");
    EXPECT_EQ(parse_letterhead(std::string_view("[1, 2]")).lines[0].text, "[1, 2]");
    EXPECT_EQ(parse_letterhead(std::string_view("Smith & Co")).lines[0].alignment, "center");
    // An object is validated as a letterhead and never falls back to plain text, so a broken one
    // throws. A json number passed directly is refused as well.
    EXPECT_THROW(parse_letterhead(std::string_view(R"({"version": 1})")), qv::ValidationError);
    EXPECT_THROW(parse_letterhead(json(3)), qv::ValidationError);
    // Hostile nesting is refused without recursing through it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(parse_letterhead(std::string_view(deep)), qv::ValidationError);
    // Here the deep array sits inside an object, so an object at the top level does not let the
    // nesting through either.
    const std::string deep_object = "{\"a\":" + std::string(50000, '[') + std::string(50000, ']') + "}";
    EXPECT_THROW(parse_letterhead(std::string_view(deep_object)), qv::ValidationError);
}

class InvoiceSettingsTest : public AppDataTest {
protected:
    fs::path file() const { return app_data() / "invoice_settings.json"; }
};

TEST_F(InvoiceSettingsTest, LoadsDefaultsForMissingUnreadableOrInvalidFiles) {
    // No file, text that is not JSON, a non-object, and an unsupported letterhead version all load
    // as default settings rather than throwing.
    EXPECT_EQ(load_invoice_settings(), InvoiceSettings{});
    for (const char* content :
         {"not json", "[1]", R"({"invoice_letterhead": {"version": 3, "lines": []}})"}) {
        write_file(file(), content);
        EXPECT_EQ(load_invoice_settings(), InvoiceSettings{}) << content;
    }
    fs::remove(file());
    fs::create_directories(file());  // a directory where the file belongs cannot be read
    EXPECT_EQ(load_invoice_settings(), InvoiceSettings{});
}

TEST_F(InvoiceSettingsTest, ValidatesSettingsObjects) {
    EXPECT_THROW(validate_invoice_settings(json::array()), qv::ValidationError);
    // An empty object is valid and means defaults. Unknown keys such as "x" are ignored, and a
    // legacy heading is converted line by line.
    EXPECT_EQ(validate_invoice_settings(json::object()), InvoiceSettings{});
    const InvoiceSettings legacy =
        validate_invoice_settings({{"default_invoice_heading", "Firm\nStreet"}, {"x", 1}});
    EXPECT_EQ(legacy.invoice_letterhead.lines.size(), 2u);
    // The structured letterhead wins over an older heading kept beside it.
    const InvoiceSettings both = validate_invoice_settings(
        {{"default_invoice_heading", "Old"}, {"invoice_letterhead", letterhead_with(line("New"))}});
    EXPECT_EQ(both.invoice_letterhead.lines[0].text, "New");
}

TEST_F(InvoiceSettingsTest, RewritesALegacyFileInTheStructuredForm) {
    write_file(file(), R"({"default_invoice_heading": "Ärzte & Partner\r\nMain Street 1"})");
    // Normalizing rewrites the file. The legacy key is dropped, the heading becomes structured
    // lines, the output is indented by two spaces with decimal sizes, and no temporary file
    // remains.
    normalize_invoice_settings_file();
    const std::string written = read_file(file());
    EXPECT_EQ(written.find("default_invoice_heading"), std::string::npos);
    EXPECT_NE(written.find("\"text\": \"Ärzte & Partner\""), std::string::npos) << written;
    EXPECT_NE(written.find("\"font_size\": 12.0"), std::string::npos) << written;
    EXPECT_NE(written.find("\n  \"invoice_letterhead\": {\n    \"lines\": ["), std::string::npos) << written;
    EXPECT_EQ(load_invoice_settings().invoice_letterhead.lines[1].text, "Main Street 1");
    EXPECT_FALSE(fs::exists(app_data() / "invoice_settings.tmp"));
}

TEST_F(InvoiceSettingsTest, RefusedSavesLeaveTheFileAsItWas) {
    // Saving validates before writing: font size 40 is out of range, so the throw leaves the file
    // exactly as it was.
    save_invoice_settings(InvoiceSettings{});
    const std::string before = read_file(file());
    json broken = settings_to_json(InvoiceSettings{});
    broken["invoice_letterhead"]["lines"][0]["font_size"] = 40;
    EXPECT_THROW(save_invoice_settings(broken), qv::ValidationError);
    EXPECT_EQ(read_file(file()), before);
    // A directory at the temporary name makes the write fail; the settings file survives.
    fs::create_directories(app_data() / "invoice_settings.tmp" / "blocker");
    InvoiceSettings other;
    other.invoice_letterhead.lines[0].text = "Other";
    // A failed write is reported as FileError, not ValidationError.
    EXPECT_THROW(save_invoice_settings(other), qv::FileError);
    EXPECT_EQ(read_file(file()), before);
}
