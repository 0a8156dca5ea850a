#include "platform/command_runner.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

using namespace std::chrono_literals;

TEST(CommandRunner, PassesArgumentsWithoutAShell) {
    qv::platform::ProcessCommandRunner runner;
    // A shell would expand the variable and split the words; an argument list must not.
    auto result = runner.run("printf", {"%s|", "$HOME", "two words"}, 5s);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "$HOME|two words|");
}

TEST(CommandRunner, ReportsExitCodesTimeOutsAndMissingPrograms) {
    qv::platform::ProcessCommandRunner runner;
    auto failed = runner.run("sh", {"-c", "echo oops >&2; exit 3"}, 5s);
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exit_code, 3);
    EXPECT_EQ(failed.error_output, "oops\n");

    auto slow = runner.run("sleep", {"10"}, 200ms);
    EXPECT_TRUE(slow.started);
    EXPECT_TRUE(slow.timed_out);
    EXPECT_EQ(slow.exit_code, -1);

    auto missing = runner.run("/nonexistent/program", {}, 1s);
    EXPECT_FALSE(missing.started);
}

TEST(CommandRunner, HandsEnvironmentAdditionsToTheChildOnly) {
    qv::platform::ProcessCommandRunner runner;
    // The value reaches the child untouched, spaces and quotes included, and not this process.
    auto result = runner.run_with_environment("sh", {"-c", "printf '%s' \"$QV_RUNNER_PROBE\""},
                                              {{"QV_RUNNER_PROBE", "C:\\Temp\\It's here.exe"}}, 5s);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.output, "C:\\Temp\\It's here.exe");
    EXPECT_EQ(qgetenv("QV_RUNNER_PROBE"), QByteArray());
}
