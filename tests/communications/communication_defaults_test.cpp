/*
 * Tests the communication defaults: four default hours, two minimum hours and two
 * use-actual-duration switches. They are validated and rounded from loose JSON, loaded from and
 * saved to a file in the data folder, and used by resolve_default_hours to propose hours for a
 * communication type. Validation guards each path: loading falls back to the built-ins on any
 * invalid value, saving refuses before writing, and resolving refuses invalid settings.
 */
#include "communications/communication_defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/errors.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::communication_defaults;
using namespace qv::testing;
using nlohmann::json;
using qv::workflow_validation::NumericInput;

namespace {

// Copies the built-ins and applies one change, so each case names only the field it alters.
CommunicationDefaults with(void (*change)(CommunicationDefaults&)) {
    CommunicationDefaults settings = COMMUNICATION_DEFAULTS;
    change(settings);
    return settings;
}

// Returns the ValidationError message, or an empty string when the value passes, so a value that
// wrongly passes fails against the expected message.
std::string validation_message(const json& settings) {
    try {
        validate_communication_defaults(settings);
    } catch (const qv::ValidationError& e) {
        return e.what();
    }
    return "";
}

// The exact bytes for the built-ins: keys sorted, a two-space indent, no trailing newline, and the
// zero meeting minimum written as 0.0.
const char* const BUILT_IN_FILE =
    "{\n"
    "  \"call_default_hours\": 0.1,\n"
    "  \"call_minimum_hours\": 0.1,\n"
    "  \"call_use_actual_duration\": true,\n"
    "  \"email_default_hours\": 0.1,\n"
    "  \"meeting_default_hours\": 0.1,\n"
    "  \"meeting_minimum_hours\": 0.0,\n"
    "  \"meeting_use_actual_duration\": true,\n"
    "  \"text_default_hours\": 0.1\n"
    "}";

}  // namespace

class CommunicationDefaultsTest : public AppDataTest {
protected:
    fs::path file() const { return app_data() / "communication_defaults.json"; }
};

TEST(CommunicationDefaultsValidation, AcceptsNumbersNumericTextAndBooleansAsHours) {
    struct Case {
        json input;
        CommunicationDefaults expected;
    };
    const std::vector<Case> cases = {
        {json::object(), COMMUNICATION_DEFAULTS},
        {{{"email_default_hours", "0.5"}}, with([](auto& s) { s.email_default_hours = 0.5; })},
        {{{"email_default_hours", " 1.25 "}}, with([](auto& s) { s.email_default_hours = 1.25; })},
        {{{"call_default_hours", true}}, with([](auto& s) { s.call_default_hours = 1.0; })},
        {{{"call_minimum_hours", false}}, with([](auto& s) { s.call_minimum_hours = 0.0; })},
        {{{"text_default_hours", 0.125}}, with([](auto& s) { s.text_default_hours = 0.13; })},
        {{{"text_default_hours", 2.675}}, with([](auto& s) { s.text_default_hours = 2.68; })},
        {{{"email_default_hours", 0.1000000001}}, COMMUNICATION_DEFAULTS},
        {{{"meeting_minimum_hours", 24}}, with([](auto& s) { s.meeting_minimum_hours = 24.0; })},
        {{{"meeting_default_hours", "1e1"}}, with([](auto& s) { s.meeting_default_hours = 10.0; })},
        {{{"call_use_actual_duration", false}, {"meeting_use_actual_duration", false}},
         with([](auto& s) { s.call_use_actual_duration = s.meeting_use_actual_duration = false; })},
        {{{"unknown_key", "anything"}, {"call_default_hours", 0.3}},
         with([](auto& s) { s.call_default_hours = 0.3; })},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_communication_defaults(c.input), c.expected) << c.input.dump();
    }
}

// Hours must be finite numbers from 0 to 24 inclusive, a decimal comma, nan and inf are not
// numeric, and the switches take only JSON booleans. In the last two cases the switch error wins
// over an hours error, and text_default_hours is checked before meeting_minimum_hours, so only the
// first broken rule is reported.
TEST(CommunicationDefaultsValidation, ReportsTheFirstBrokenRule) {
    struct Case {
        json input;
        const char* message;
    };
    const std::vector<Case> cases = {
        {json::array(), "Communication defaults must be a settings object."},
        {json("text"), "Communication defaults must be a settings object."},
        {json(nullptr), "Communication defaults must be a settings object."},
        {{{"email_default_hours", 25}}, "email_default_hours must be between 0 and 24 hours."},
        {{{"meeting_minimum_hours", 24.001}}, "meeting_minimum_hours must be between 0 and 24 hours."},
        {{{"call_default_hours", -0.01}}, "call_default_hours must be between 0 and 24 hours."},
        {{{"call_minimum_hours", "abc"}}, "call_minimum_hours must be numeric."},
        {{{"call_minimum_hours", "1,5"}}, "call_minimum_hours must be numeric."},
        {{{"call_minimum_hours", "nan"}}, "call_minimum_hours must be numeric."},
        {{{"call_minimum_hours", "inf"}}, "call_minimum_hours must be numeric."},
        {{{"text_default_hours", nullptr}}, "text_default_hours must be numeric."},
        {{{"text_default_hours", json::array({1})}}, "text_default_hours must be numeric."},
        {{{"call_use_actual_duration", "true"}}, "call_use_actual_duration must be true or false."},
        {{{"meeting_use_actual_duration", 1}}, "meeting_use_actual_duration must be true or false."},
        // Switches are checked before hours, and hours in their fixed order.
        {{{"email_default_hours", 25}, {"meeting_use_actual_duration", "no"}},
         "meeting_use_actual_duration must be true or false."},
        {{{"meeting_minimum_hours", "x"}, {"text_default_hours", 30}},
         "text_default_hours must be between 0 and 24 hours."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validation_message(c.input), c.message) << c.input.dump();
    }
    // The struct overload validates too, and a NaN set directly in the struct is refused.
    CommunicationDefaults broken = COMMUNICATION_DEFAULTS;
    broken.call_default_hours = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(validate_communication_defaults(broken), qv::ValidationError);
}

// Converting from JSON runs the same validation, so an out-of-range value throws instead of
// producing a struct.
TEST(CommunicationDefaultsValidation, JsonFormHasExactlyTheEightKeys) {
    json value = COMMUNICATION_DEFAULTS;
    EXPECT_EQ(value.size(), 8u);
    EXPECT_EQ(value.get<CommunicationDefaults>(), COMMUNICATION_DEFAULTS);
    EXPECT_THROW((void)json({{"email_default_hours", 99}}).get<CommunicationDefaults>(), qv::ValidationError);
}

TEST_F(CommunicationDefaultsTest, FileLivesInTheDataFolder) {
    EXPECT_EQ(get_communication_defaults_file(), file());
    EXPECT_TRUE(fs::is_directory(app_data()));
}

// A file that is missing, cut short, empty, not an object or holding any invalid value gives the
// built-ins whole. One bad key also discards the valid text_default_hours beside it. Only a fully
// valid file changes the result, and loading never rewrites the file, as the byte check after each
// case shows.
TEST_F(CommunicationDefaultsTest, LoadFallsBackToBuiltInsWithoutTouchingTheFile) {
    EXPECT_EQ(load_communication_defaults(), COMMUNICATION_DEFAULTS);
    EXPECT_FALSE(fs::exists(file()));

    struct Case {
        const char* content;
        CommunicationDefaults expected;
    };
    const std::vector<Case> cases = {
        {R"({"email_default_hours": "0.5"})", with([](auto& s) { s.email_default_hours = 0.5; })},
        {R"({"email_default_hours": 25})", COMMUNICATION_DEFAULTS},
        {R"({"meeting_default_hours": 24.5, "text_default_hours": 0.2})", COMMUNICATION_DEFAULTS},
        {R"({"call_use_actual_duration": "yes"})", COMMUNICATION_DEFAULTS},
        {R"([0.5])", COMMUNICATION_DEFAULTS},
        {R"({"email_default_hours": )", COMMUNICATION_DEFAULTS},
        {"", COMMUNICATION_DEFAULTS},
    };
    for (const Case& c : cases) {
        write_file(file(), c.content);
        EXPECT_EQ(load_communication_defaults(), c.expected) << c.content;
        EXPECT_EQ(read_file(file()), c.content);
    }
    fs::remove(file());
    fs::create_directories(file());  // a folder in place of the file cannot be read
    EXPECT_EQ(load_communication_defaults(), COMMUNICATION_DEFAULTS);
}

// Saving the empty object writes the built-ins. Saving also normalises: the string 0.25 becomes a
// number, 2.675 is rounded to 2.68, 0.1000000001 is written as 0.1 and the unknown key is dropped.
// text_default_hours sorts last, so its line ends in a newline rather than a comma.
TEST_F(CommunicationDefaultsTest, SaveWritesTheNormalisedFileAtomically) {
    EXPECT_EQ(save_communication_defaults(json::object()), COMMUNICATION_DEFAULTS);
    EXPECT_EQ(read_file(file()), BUILT_IN_FILE);

    CommunicationDefaults saved = save_communication_defaults(json{{"email_default_hours", "0.25"},
                                                                   {"text_default_hours", 0.1000000001},
                                                                   {"meeting_minimum_hours", 2.675},
                                                                   {"extra", 1}});
    EXPECT_EQ(saved.email_default_hours, 0.25);
    EXPECT_EQ(saved.meeting_minimum_hours, 2.68);
    std::string written = read_file(file());
    EXPECT_NE(written.find("\"email_default_hours\": 0.25,"), std::string::npos) << written;
    EXPECT_NE(written.find("\"text_default_hours\": 0.1\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\"meeting_minimum_hours\": 2.68,"), std::string::npos) << written;
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_FALSE(fs::exists(app_data() / "communication_defaults.tmp"));
    EXPECT_EQ(load_communication_defaults(), saved);

    // Saving a struct also rounds: 0.333 is stored and returned as 0.33.
    CommunicationDefaults from_struct = COMMUNICATION_DEFAULTS;
    from_struct.call_use_actual_duration = false;
    from_struct.call_default_hours = 0.333;
    EXPECT_EQ(save_communication_defaults(from_struct).call_default_hours, 0.33);
    EXPECT_EQ(load_communication_defaults().call_use_actual_duration, false);
}

// A value that fails validation throws before the file is touched, and a failed write of valid
// settings throws FileError. In both cases the earlier bytes remain.
TEST_F(CommunicationDefaultsTest, FailedSavesLeaveTheOldFile) {
    save_communication_defaults(json{{"email_default_hours", 0.5}});
    const std::string before = read_file(file());

    EXPECT_THROW(save_communication_defaults(json{{"email_default_hours", 30}}), qv::ValidationError);
    EXPECT_EQ(read_file(file()), before);

    // A non-empty folder where the temporary file goes makes the write fail.
    fs::create_directories(app_data() / "communication_defaults.tmp" / "occupied");
    EXPECT_THROW(save_communication_defaults(COMMUNICATION_DEFAULTS), qv::FileError);
    EXPECT_EQ(read_file(file()), before);
}

// Types match without regard to case or surrounding spaces: Phone Call and Call for calls, Meeting
// and Calendar for meetings, and Email, Text and SMS for the others. For calls and meetings with
// the switch on, a usable duration is rounded to two decimals and raised to the minimum. Missing,
// empty, non-numeric, NaN and negative durations give 0.1, and there is no upper limit, so 48
// stays 48. Email and text always give their default.
TEST(CommunicationDefaultsResolve, ProposesHoursPerType) {
    const CommunicationDefaults built_in = COMMUNICATION_DEFAULTS;
    // no_actual turns both switches off and sets its own meeting default, so in its cases the
    // default replaces the duration: a 2.0-hour meeting gives 0.75.
    const CommunicationDefaults no_actual = with([](auto& s) {
        s.call_use_actual_duration = false;
        s.meeting_use_actual_duration = false;
        s.meeting_default_hours = 0.75;
    });
    // distinct moves the email and text defaults away from 0.1 and gives meetings a 0.5 minimum,
    // so Meeting at 0.05 rises to 0.5.
    const CommunicationDefaults distinct = with([](auto& s) {
        s.email_default_hours = 0.2;
        s.text_default_hours = 0.3;
        s.meeting_minimum_hours = 0.5;
    });
    struct Case {
        const char* type;
        NumericInput duration;
        const CommunicationDefaults* settings;
        double expected;
    };
    const std::vector<Case> cases = {
        {"Phone Call", 1.333, &built_in, 1.33},
        {" phone call ", std::string("1.333"), &built_in, 1.33},
        {"Phone Call", 1.333, &no_actual, 0.1},
        {"Call", 0.05, &built_in, 0.1},  // call minimum
        {"call", std::monostate{}, &built_in, 0.1},
        {"Call", std::string(""), &built_in, 0.1},
        {"Call", std::string("soon"), &built_in, 0.1},
        {"Call", std::string("NaN"), &built_in, 0.1},
        {"Call", -1.0, &built_in, 0.1},
        {"Call", 0.125, &built_in, 0.13},
        {"Call", true, &built_in, 1.0},
        {"Call", std::int64_t{3}, &built_in, 3.0},
        {"Meeting", std::monostate{}, &built_in, 0.1},
        {"Meeting", 0.05, &built_in, 0.05},  // no meeting minimum by default
        {"Meeting", 0.05, &distinct, 0.5},
        {"CALENDAR", 1.5, &built_in, 1.5},
        {"Meeting", 48.0, &built_in, 48.0},  // no upper bound here
        {"Meeting", 2.0, &no_actual, 0.75},
        {"Email", 5.0, &built_in, 0.1},
        {"Email", 5.0, &distinct, 0.2},
        {" EMAIL ", std::monostate{}, &distinct, 0.2},
        {"Text", 5.0, &distinct, 0.3},
        {"SMS", std::monostate{}, &distinct, 0.3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_default_hours(c.type, c.duration, *c.settings), c.expected) << c.type;
    }
}

// Types without a default are refused with the type exactly as passed, spaces included; phonecall
// without a space is unknown. The settings are validated too, so an email default of 30 is refused
// with the range message.
TEST(CommunicationDefaultsResolve, RefusesTypesWithoutDefaultAndInvalidSettings) {
    for (const char* type : {"Other", " other ", "", "note", "phonecall"}) {
        try {
            resolve_default_hours(type, std::monostate{}, COMMUNICATION_DEFAULTS);
            ADD_FAILURE() << type;
        } catch (const qv::ValidationError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("No communication default exists for: ") + type);
        }
    }
    CommunicationDefaults invalid = COMMUNICATION_DEFAULTS;
    invalid.email_default_hours = 30;
    try {
        resolve_default_hours("Email", std::monostate{}, invalid);
        ADD_FAILURE();
    } catch (const qv::ValidationError& e) {
        EXPECT_STREQ(e.what(), "email_default_hours must be between 0 and 24 hours.");
    }
}

TEST_F(CommunicationDefaultsTest, ResolveReadsTheSavedSettingsEachTime) {
    EXPECT_EQ(resolve_default_hours("Call"), 0.1);
    write_file(file(), R"({"call_default_hours": 0.4, "call_minimum_hours": 0})");
    EXPECT_EQ(resolve_default_hours("Call"), 0.4);
    EXPECT_EQ(resolve_default_hours("Call", 0.02), 0.02);
    write_file(file(), R"({"call_default_hours": "many"})");
    EXPECT_EQ(resolve_default_hours("Call"), 0.1);
}
