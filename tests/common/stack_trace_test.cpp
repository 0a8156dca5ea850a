/*
 * Checks that names taken from stack frames are cut down to the bare function name, and that a
 * thrown qv error carries the stack of the function that threw it.
 */
#include "common/stack_trace.h"

#include <gtest/gtest.h>

#include "common/errors.h"

// The bare name drops namespaces, the return type, template arguments, parameters and const, but
// keeps operator() whole.
TEST(PlainFunctionName, ReducesDemangledNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"qv::records::edit_time_entry(long, QWidget*)", "edit_time_entry"},
        {"main", "main"},
        {"void qv::detail::apply<int>(int const&)", "apply"},
        {"qv::MainWindow::operator()(int) const", "operator()"},
        {"std::function<void ()>::operator()() const", "operator()"},
        {"qv::(anonymous namespace)::helper()", "helper"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(qv::plain_function_name(input), expected) << input;
    }
}

namespace {
// noinline keeps this function as its own frame, so it can be the first resolved frame.
[[gnu::noinline]] void throwing_function_for_test() { throw qv::ValidationError("x"); }
}  // namespace

TEST(StackTrace, ErrorsCaptureTheThrowingFunction) {
    try {
        throwing_function_for_test();
        FAIL();
    } catch (const qv::Error& e) {
        auto frames = qv::resolve_stack(e.stack());
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().function, "throwing_function_for_test");
        EXPECT_NE(frames.front().file.find("stack_trace_test.cpp"), std::string::npos);
        EXPECT_GT(frames.front().line, 0);
        EXPECT_STREQ(e.type_name(), "ValidationError");
    }
}
