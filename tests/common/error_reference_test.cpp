/*
 * Tests the helpers that turn an unexpected exception into a log record carrying no message text.
 * safe_identifier cleans names, new_error_reference draws references, and error_type_name names
 * the exception. safe_error_diagnostic builds a one-line record from the reference, operation,
 * class and stack frames. traceback_frames recovers frames from the catching function down to the
 * throw site, and a chain of noinline functions gives these tests a real stack whose names drive
 * the operation inference. record_unexpected_error ties these together and writes to the rotating
 * log, and the tests check that text from the exception message stays out of every record.
 */
#include "common/error_reference.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/app_log.h"
#include "common/errors.h"
#include "support/temp_app_data.h"

namespace {

namespace fs = std::filesystem;
using qv::StackFrame;
using qv::error_reference::safe_error_diagnostic;
using qv::error_reference::safe_identifier;

// Each character other than a letter, digit, '.', '-' or '_' becomes one underscore. A multi-byte
// UTF-8 sequence counts as one character and each stray byte as one. The result is cut to 80
// characters, and an empty input gives the fallback unchanged.
TEST(SafeIdentifier, KeepsOnlyIdentifierCharacters) {
    struct Case {
        std::string value;
        std::string fallback;
        std::string expected;
    };
    const Case cases[] = {
        {"edit_time_entry", "unknown", "edit_time_entry"},
        {"v1.2-rc_3", "unknown", "v1.2-rc_3"},
        {"operator<<", "unknown", "operator__"},
        {"apply<int>", "unknown", "apply_int_"},
        {"a b/c:d", "unknown", "a_b_c_d"},
        {"", "unknown", "unknown"},
        {"", "UNHANDLED_UI", "UNHANDLED_UI"},
        {"caf\xc3\xa9", "unknown", "caf_"},             // one underscore per character
        {"\xe6\x97\xa5\xe6\x9c\xac", "unknown", "__"},  // two three-byte characters
        {"\xf0\x9f\x99\x82!", "unknown", "__"},         // a four-byte character, then "!"
        {"a\xff\xc3z", "unknown", "a__z"},              // stray bytes count one each
        {std::string(100, 'a'), "unknown", std::string(80, 'a')},
        {std::string(100, '<'), "unknown", std::string(80, '_')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_identifier(c.value, c.fallback), c.expected) << c.value;
    }
}

// Each reference must be ERR- followed by eight upper-case hex digits. Twenty draws must give at
// least two distinct values, which checks fresh drawing without demanding uniqueness.
TEST(ErrorReference, IsFreshlyDrawnUpperCaseHex) {
    const std::regex form("ERR-[0-9A-F]{8}");
    std::set<std::string> drawn;
    for (int i = 0; i < 20; ++i) {
        const std::string reference = qv::error_reference::new_error_reference();
        EXPECT_TRUE(std::regex_match(reference, form)) << reference;
        drawn.insert(reference);
    }
    EXPECT_GT(drawn.size(), 1u);
}

// Builds a frame with a default file and line, so each case varies only what it tests.
StackFrame frame(const std::string& function, const std::string& file = "/src/app/main_window.cpp",
                 int line = 10) {
    return StackFrame{function, file, line};
}

// With no frames, both location and frames read unknown.unknown:0.
TEST(SafeErrorDiagnostic, WithoutFramesUsesTheUnknownLocation) {
    EXPECT_EQ(safe_error_diagnostic("ERR-0000ABCD", "UNHANDLED_UI", "ValidationError", {}),
              "Unexpected error ERR-0000ABCD operation=UNHANDLED_UI class=ValidationError "
              "location=unknown.unknown:0 frames=unknown.unknown:0");
}

// Frames are given outermost first. With twelve, the record keeps five frames ending at the
// eighth, f4 to f8, and its location is the last kept frame, f8, not the innermost f12.
TEST(SafeErrorDiagnostic, KeepsTheFourthToEighthOutermostFrames) {
    std::vector<StackFrame> traceback;
    for (int i = 1; i <= 12; ++i) {
        traceback.push_back(frame("f" + std::to_string(i), "/src/m.cpp", i));
    }
    EXPECT_EQ(safe_error_diagnostic("ERR-00000001", "UNHANDLED_UI", "ValidationError", traceback),
              "Unexpected error ERR-00000001 operation=UNHANDLED_UI class=ValidationError location=m.f8:8 "
              "frames=m.f4:4>m.f5:5>m.f6:6>m.f7:7>m.f8:8");

    // Shallower stacks keep their last five frames, or all of them.
    traceback.resize(6);
    // With six frames, the last five, f2 to f6, remain.
    EXPECT_NE(
        safe_error_diagnostic("R", "X", "E", traceback).find(" frames=m.f2:2>m.f3:3>m.f4:4>m.f5:5>m.f6:6"),
        std::string::npos);
    traceback.resize(2);
    // With two frames, both are kept and the location is the innermost, f2.
    EXPECT_NE(safe_error_diagnostic("R", "X", "E", traceback).find(" location=m.f2:2 frames=m.f1:1>m.f2:2"),
              std::string::npos);
}

// A frame is written as module.function:line, where the module is the file's base name minus its
// last extension, with slash or backslash paths alike. A name that is only an extension stays
// whole, and spaces and symbols become underscores. A negative line becomes 0, and empty fields
// become unknown.
TEST(SafeErrorDiagnostic, FormsFramesFromSafeModuleAndFunctionNames) {
    struct Case {
        StackFrame frame;
        std::string expected;
    };
    const Case cases[] = {
        {{"load_case", "/home/dev/src/records/cases.cpp", 42}, "cases.load_case:42"},
        {{"load_case", "C:\\build\\src\\records\\cases.cpp", 42}, "cases.load_case:42"},
        {{"operator<<", "src/ui/my file.h", 7}, "my_file.operator__:7"},
        {{"unpack", "archive.tar.gz", 3}, "archive.tar.unpack:3"},
        {{"f", "/src/.hidden", 1}, ".hidden.f:1"},
        {{"f", "/src/m.cpp", -4}, "m.f:0"},
        {{"", "", 0}, "unknown.unknown:0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_error_diagnostic("ERR-1", "UNHANDLED_UI", "E", {c.frame}),
                  "Unexpected error ERR-1 operation=UNHANDLED_UI class=E location=" + c.expected +
                      " frames=" + c.expected);
    }
}

// Only a default code (UNHANDLED_UI in any letter case, or empty) is replaced by an operation
// inferred from exact known function names in the kept frames. Any other code is cleaned and
// upper-cased, so "hub open" becomes HUB_OPEN. With open_case_workspace outer and refresh_billing
// inner the result is CASE_WORKSPACE_BILLING_OPEN, while the reverse order gives
// CASE_WORKSPACE_OPEN.
TEST(SafeErrorDiagnostic, InfersTheOperationOnlyForTheDefaultCode) {
    struct Case {
        std::vector<std::string> functions;  // outermost first
        std::string given;
        std::string expected;
    };
    // Nine frames put edit_time_entry in the ninth, innermost place, past the eighth frame the
    // record keeps, so it is not seen.
    const std::vector<std::string> deep_edit = {"a", "b", "c", "d", "e", "f", "g", "h", "edit_time_entry"};
    // The known name sits second outermost, before the fourth-to-eighth window, so it is ignored
    // too.
    const std::vector<std::string> early_open = {"a", "open_case_workspace", "c", "d", "e", "f", "g", "h"};
    const Case cases[] = {
        {{"run", "edit_time_entry", "validated_hours"}, "UNHANDLED_UI", "TIME_ENTRY_EDIT"},
        {{"run", "edit_time_entry", "validated_hours"}, "COMMUNICATION_HUB_OPEN", "COMMUNICATION_HUB_OPEN"},
        {{"open_case_workspace", "refresh_billing", "helper"}, "UNHANDLED_UI", "CASE_WORKSPACE_BILLING_OPEN"},
        {{"refresh_billing", "open_case_workspace"}, "UNHANDLED_UI", "CASE_WORKSPACE_OPEN"},
        {{"edit_time_entry"}, "unhandled_ui", "TIME_ENTRY_EDIT"},
        {{"edit_time_entry"}, "", "TIME_ENTRY_EDIT"},
        {{"helper"}, "", "UNHANDLED_UI"},
        {{"helper"}, "hub open", "HUB_OPEN"},
        {{"edit_time_entry_extra"}, "UNHANDLED_UI", "UNHANDLED_UI"},
        // Only the recorded frames count.
        {deep_edit, "UNHANDLED_UI", "UNHANDLED_UI"},
        {early_open, "UNHANDLED_UI", "UNHANDLED_UI"},
    };
    for (const Case& c : cases) {
        std::vector<StackFrame> traceback;
        for (const std::string& f : c.functions) {
            traceback.push_back(frame(f));
        }
        const std::string record = safe_error_diagnostic("ERR-1", c.given, "E", traceback);
        EXPECT_NE(record.find(" operation=" + c.expected + " "), std::string::npos) << record;
    }
}

// The reference and class are cleaned like identifiers. An empty reference becomes unknown, and an
// empty class becomes Exception.
TEST(SafeErrorDiagnostic, SanitisesReferenceAndClass) {
    EXPECT_EQ(safe_error_diagnostic("ERR <1>", "X", "std::runtime_error", {}),
              "Unexpected error ERR__1_ operation=X class=std__runtime_error location=unknown.unknown:0 "
              "frames=unknown.unknown:0");
    EXPECT_EQ(safe_error_diagnostic("", "X", "", {}),
              "Unexpected error unknown operation=X class=Exception location=unknown.unknown:0 "
              "frames=unknown.unknown:0");
}

// Each part is first cut to 80 characters, as the expected text rebuilds, and the joined record is
// then truncated to exactly 1000 characters.
TEST(SafeErrorDiagnostic, CutsLongRecordsAtOneThousandCharacters) {
    const std::string long_name(200, 'n');
    std::vector<StackFrame> traceback(5, StackFrame{long_name, "/src/" + long_name + ".cpp", 123456});
    const std::string record = safe_error_diagnostic(std::string(200, 'R'), "X", long_name, traceback);
    const std::string id(80, 'n');
    const std::string formed = id + "." + id + ":123456";
    const std::string uncut = "Unexpected error " + std::string(80, 'R') + " operation=X class=" + id +
                              " location=" + formed + " frames=" + formed + ">" + formed + ">" + formed +
                              ">" + formed + ">" + formed;
    ASSERT_GT(uncut.size(), 1000u);
    EXPECT_EQ(record, uncut.substr(0, 1000));
}

// The project's own errors and standard exceptions are named by their unqualified class name. An
// exception of non-class type, such as an int, and a null exception pointer both give Exception.
TEST(ErrorTypeName, NamesOurErrorsOtherExceptionsAndUnknownFailures) {
    auto name_of = [](auto&& raise) {
        try {
            raise();
        } catch (...) {
            return qv::error_reference::error_type_name(std::current_exception());
        }
        return std::string("none");
    };
    EXPECT_EQ(name_of([] { throw qv::ValidationError("x"); }), "ValidationError");
    EXPECT_EQ(name_of([] { throw qv::IdentityVersionError("x"); }), "IdentityVersionError");
    EXPECT_EQ(name_of([] { throw std::runtime_error("x"); }), "runtime_error");
    EXPECT_EQ(name_of([] { throw std::out_of_range("x"); }), "out_of_range");
    EXPECT_EQ(name_of([] { throw 42; }), "Exception");
    EXPECT_EQ(qv::error_reference::error_type_name(nullptr), "Exception");
}

// A real failure: operation functions deep in the call chain, caught a few frames up.

[[gnu::noinline]] int validated_hours_for_test(int hours) {
    // Throws from the innermost frame with a message naming a client, which the later records must
    // not contain.
    if (hours > 24) {
        throw qv::ValidationError("Hours 31 for client Jane Roe are too many.");
    }
    return hours;
}

[[gnu::noinline]] int edit_time_entry(int hours) {
    const int result = validated_hours_for_test(hours) + 1;
    asm volatile("" ::: "memory");  // keeps this frame out of tail-call folding
    return result;
}

[[gnu::noinline]] int run_action_for_test(int hours) {
    const int result = edit_time_entry(hours) + 1;
    asm volatile("" ::: "memory");
    return result;
}

// Holds the frames and class name taken inside the catch block, so the tests can check them after
// the stack has unwound.
struct Caught {
    std::vector<StackFrame> traceback;
    std::string type;
};

[[gnu::noinline]] Caught catching_function_for_test(int hours) {
    Caught caught;
    try {
        run_action_for_test(hours);
    } catch (...) {
        // The stack is captured inside the catch block, while the catching function is still live.
        // traceback_frames combines it with whatever stack the exception carries to keep only the
        // frames from this function down to the throw site.
        const qv::RawStack here = qv::capture_stack();
        caught.traceback = qv::error_reference::traceback_frames(std::current_exception(), here);
        caught.type = qv::error_reference::error_type_name(std::current_exception());
    }
    asm volatile("" ::: "memory");
    return caught;
}

// An extra outer caller that must not appear in the traceback.
[[gnu::noinline]] Caught caller_of_catching_function_for_test() {
    Caught caught = catching_function_for_test(31);
    asm volatile("" ::: "memory");
    return caught;
}

// Small handlers (slots, lambdas) are often inlined into their caller; the caller still stays out.
[[gnu::always_inline]] inline Caught inlined_catching_function_for_test(int hours) {
    Caught caught;
    try {
        run_action_for_test(hours);
    } catch (...) {
        const qv::RawStack here = qv::capture_stack();
        caught.traceback = qv::error_reference::traceback_frames(std::current_exception(), here);
        caught.type = qv::error_reference::error_type_name(std::current_exception());
    }
    return caught;
}

// Inlining places that body inside this caller, yet the expected traceback names the inlined
// function and not this one.
[[gnu::noinline]] Caught caller_of_inlined_catching_function_for_test() {
    Caught caught = inlined_catching_function_for_test(31);
    asm volatile("" ::: "memory");
    return caught;
}

// Reduces frames to their function names so whole lists can be compared.
std::vector<std::string> function_names(const std::vector<StackFrame>& frames) {
    std::vector<std::string> names;
    for (const StackFrame& f : frames) {
        names.push_back(f.function);
    }
    return names;
}

TEST(Traceback, InlinedCatchingFunctionStillStartsTheTraceback) {
    const Caught caught = caller_of_inlined_catching_function_for_test();
    const std::vector<std::string> expected = {"inlined_catching_function_for_test", "run_action_for_test",
                                               "edit_time_entry", "validated_hours_for_test"};
    EXPECT_EQ(function_names(caught.traceback), expected);
}

TEST(Traceback, RunsFromTheCatchingFunctionToTheThrowSite) {
    const Caught caught = caller_of_catching_function_for_test();
    // Neither the callers of the catching function nor the error's constructor belong to it.
    const std::vector<std::string> expected = {"catching_function_for_test", "run_action_for_test",
                                               "edit_time_entry", "validated_hours_for_test"};
    EXPECT_EQ(function_names(caught.traceback), expected);
    // Every kept frame must point into this test file with a positive line number.
    for (const StackFrame& f : caught.traceback) {
        EXPECT_NE(f.file.find("error_reference_test.cpp"), std::string::npos) << f.function;
        EXPECT_GT(f.line, 0) << f.function;
    }

    // With the default code, edit_time_entry in the frames yields TIME_ENTRY_EDIT, and the class
    // comes from the caught ValidationError. The client name from the message must be absent.
    const std::string record =
        safe_error_diagnostic("ERR-0123ABCD", "UNHANDLED_UI", caught.type, caught.traceback);
    EXPECT_NE(record.find(" operation=TIME_ENTRY_EDIT class=ValidationError location=error_reference_test."),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("frames=error_reference_test.catching_function_for_test:"), std::string::npos)
        << record;
    EXPECT_EQ(record.find("Jane"), std::string::npos);

    // An explicit code overrides the inference even for the same frames.
    const std::string reported =
        safe_error_diagnostic("ERR-0123ABCD", "COMMUNICATION_HUB_OPEN", caught.type, caught.traceback);
    EXPECT_NE(reported.find(" operation=COMMUNICATION_HUB_OPEN "), std::string::npos) << reported;
}

// A standard exception carries no recorded stack, so no frames are produced. Passing an empty
// RawStack as the exception's stack gives the same empty result.
TEST(Traceback, FailuresWithoutAStackHaveNoFrames) {
    try {
        throw std::runtime_error("x");
    } catch (...) {
        const qv::RawStack here = qv::capture_stack();
        EXPECT_TRUE(qv::error_reference::traceback_frames(std::current_exception(), here).empty());
    }
    EXPECT_TRUE(qv::error_reference::traceback_frames(qv::RawStack{}, qv::capture_stack()).empty());
}

class RecordUnexpectedErrorTest : public qv::testing::AppDataTest {};

// record_unexpected_error draws a reference, builds the record and logs it at ERROR to
// Logs/application.log under the configured folder, then returns the reference for display.
TEST_F(RecordUnexpectedErrorTest, LogsTheRecordUnderTheReturnedReference) {
    qv::app_log::Logger logger;
    logger.configure_rotating_logging(app_data());
    std::string reference;
    try {
        edit_time_entry(30);
    } catch (...) {
        const qv::RawStack here = qv::capture_stack();
        reference = qv::error_reference::record_unexpected_error(logger, std::current_exception(), here);
    }
    EXPECT_TRUE(std::regex_match(reference, std::regex("ERR-[0-9A-F]{8}"))) << reference;

    const std::string log = qv::testing::read_file(app_data() / "Logs" / "application.log");
    // The whole log must match exactly one line: a millisecond timestamp, the level and the
    // record. Any message text or extra line would break the match.
    const std::regex line(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} ERROR Unexpected error " + reference +
        " operation=TIME_ENTRY_EDIT class=ValidationError location=error_reference_test\\.\\S+ "
        "frames=error_reference_test\\.\\S+\n");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
    EXPECT_EQ(log.find("Jane"), std::string::npos);
}

// The user-facing text shows the reference between blank lines, followed by a support hint, with
// no error details.
TEST(UnexpectedErrorText, ShowsTheReferenceAndWhatToDo) {
    EXPECT_EQ(qv::error_reference::unexpected_error_text("ERR-00C0FFEE"),
              "Unexpected Error\n\nReference: ERR-00C0FFEE\n\n"
              "A diagnostic entry has been safely recorded.\n"
              "Use Help > Export Support Package if requested by support.");
}

}  // namespace
