// The installer's signer check with recorded PowerShell outputs, and with the real runner on a
// system that has no PowerShell: it must fail closed.
#include "updates/authenticode.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "fake_command_runner.h"
#include "platform/command_runner.h"

using namespace qv::updates;
using namespace qv::testing;

namespace {

// The approved signer used by the cases: 64 characters in mixed case.
const std::string SIGNER = std::string(32, 'a') + std::string(32, 'B');

// Folds the three outcomes into one string: "verified", "false", or the UpdateError message, so
// each case needs one comparison. The path holds a space and an accented letter.
std::string verify(qv::platform::CommandRunner& runner, const std::string& expected = SIGNER) {
    try {
        return verify_windows_authenticode(
                   runner, "C:\\Users\\Ana Lúcia\\AppData\\Temp\\QuorvaneUpdate-5.1.0.exe", expected)
                   ? "verified"
                   : "false";
    } catch (const qv::UpdateError& e) {
        return e.what();
    }
}

}  // namespace

TEST(Authenticode, JudgesRecordedOutputs) {
    // Differs from SIGNER only in the case of its first 32 characters, so the first row shows the
    // signer comparison ignores case, while "status in other case" shows the status comparison
    // does not.
    const std::string upper = std::string(32, 'A') + std::string(32, 'B');
    struct Case {
        const char* label;
        qv::platform::CommandResult answer;
        const char* expected;
    };
    // A timeout with exit code -1 and no output must read as "could not run", not as a bad
    // signature.
    qv::platform::CommandResult timed_out = finished(-1, "");
    timed_out.timed_out = true;
    // Three outcomes: a signer that is empty, non-text or different is a publisher mismatch; a
    // status other than exactly Valid, or a non-zero exit even with valid output, is an invalid
    // signature; output that is missing, not JSON or not an object, a timeout or a process that
    // never started means verification could not run.
    const std::vector<Case> cases = {
        {"valid, signer in upper case",
         finished(0, "{\"status\":\"Valid\",\"sha256\":\"" + upper + "\"}\r\n"), "verified"},
        {"other signer", finished(0, "{\"status\":\"Valid\",\"sha256\":\"" + std::string(64, 'C') + "\"}"),
         "Installer publisher does not match the approved signer."},
        {"no signer certificate", finished(0, R"({"status":"Valid","sha256":""})"),
         "Installer publisher does not match the approved signer."},
        {"signer not text", finished(0, R"({"status":"Valid","sha256":5})"),
         "Installer publisher does not match the approved signer."},
        {"not signed", finished(0, R"({"status":"NotSigned","sha256":""})"),
         "Installer Authenticode signature is invalid."},
        {"hash mismatch", finished(0, "{\"status\":\"HashMismatch\",\"sha256\":\"" + upper + "\"}"),
         "Installer Authenticode signature is invalid."},
        {"status in other case", finished(0, "{\"status\":\"valid\",\"sha256\":\"" + upper + "\"}"),
         "Installer Authenticode signature is invalid."},
        {"non-zero exit", finished(1, "{\"status\":\"Valid\",\"sha256\":\"" + upper + "\"}"),
         "Installer Authenticode signature is invalid."},
        {"not JSON", finished(0, "Get-AuthenticodeSignature : Cannot find path"),
         "Installer signature verification could not run."},
        {"JSON but not an object", finished(0, "[\"Valid\"]"),
         "Installer signature verification could not run."},
        {"no output", finished(0, ""), "Installer signature verification could not run."},
        {"timed out", timed_out, "Installer signature verification could not run."},
        {"cannot start", qv::platform::CommandResult{}, "Installer signature verification could not run."},
    };
    for (const Case& c : cases) {
        // A fresh runner for each case keeps recorded calls and answers from carrying over.
        RecordingCommandRunner runner;
        runner.answer = c.answer;
        EXPECT_EQ(verify(runner), c.expected) << c.label;
    }
}

TEST(Authenticode, HandsThePathThroughTheEnvironmentToPowerShellByFullPath) {
    RecordingCommandRunner runner;
    runner.answer = finished(0, "{\"status\":\"Valid\",\"sha256\":\"" + SIGNER + "\"}");
    ASSERT_EQ(verify(runner), "verified");
    ASSERT_EQ(runner.calls.size(), 1u);
    const RunCall& call = runner.calls[0];
    // Only the suffix is checked: PowerShell is run by a full path, not looked up by name.
    EXPECT_TRUE(call.program.ends_with("\\WindowsPowerShell\\v1.0\\powershell.exe")) << call.program;
    ASSERT_EQ(call.arguments.size(), 4u);
    EXPECT_EQ(call.arguments[0], "-NoProfile");
    EXPECT_EQ(call.arguments[1], "-NonInteractive");
    EXPECT_EQ(call.arguments[2], "-Command");
    // The script is the last argument and names no path: the path arrives as $args[0] from the
    // environment, so no quoting of it can change the script.
    EXPECT_NE(call.arguments[3].find("Get-AuthenticodeSignature -LiteralPath $args[0]"), std::string::npos);
    EXPECT_TRUE(call.arguments[3].ends_with("} $env:QUORVANE_UPDATE_INSTALLER"));
    // The installer path's text never appears in the script, so nothing in the path can change the
    // command.
    EXPECT_EQ(call.arguments[3].find("Ana"), std::string::npos);
    ASSERT_EQ(call.environment.size(), 1u);
    EXPECT_EQ(call.environment[0].first, "QUORVANE_UPDATE_INSTALLER");
    // The environment value carries the path with its space and accented letter intact.
    EXPECT_NE(call.environment[0].second.find("Ana Lúcia"), std::string::npos);
    EXPECT_EQ(call.timeout, std::chrono::seconds(20));
}

TEST(Authenticode, FailsClosedWithoutASignerOrWithoutPowerShell) {
    RecordingCommandRunner runner;
    runner.answer = finished(0, "{\"status\":\"Valid\",\"sha256\":\"" + SIGNER + "\"}");
    // A blank or whitespace-only signer is rejected before anything runs, which the empty call
    // list confirms.
    EXPECT_EQ(verify(runner, ""), "The approved Windows signer is not configured.");
    EXPECT_EQ(verify(runner, "  "), "The approved Windows signer is not configured.");
    EXPECT_TRUE(runner.calls.empty());

    // This system has no Windows PowerShell: the real runner cannot start it.
    qv::platform::ProcessCommandRunner real;
    // With the real runner the launch fails, and that must end as "could not run", never as
    // verified.
    EXPECT_EQ(verify(real), "Installer signature verification could not run.");
}
