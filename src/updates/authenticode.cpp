/*
 * Checks a downloaded installer's Authenticode signature by running Windows PowerShell with a
 * fixed script, then compares the signer certificate's SHA-256 with an expected value. The
 * installer path reaches the script through an environment variable, not as a command-line
 * argument of its own. verify_windows_authenticode runs powershell_program() with
 * authenticode_arguments() and parses the compact JSON the script prints. It throws UpdateError at
 * the first failed step and returns true only when every step passes.
 */
#include "updates/authenticode.h"

#include <nlohmann/json.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/errors.h"
#include "common/path_text.h"
#include "platform/command_runner.h"
#include "updates/update_text.h"

namespace qv::updates {

namespace {

// Prints {"status": ..., "sha256": ...}: the signature status and the SHA-256 of the signer
// certificate's DER bytes in upper-case hexadecimal (empty without a signer).
constexpr const char* SIGNATURE_SCRIPT =
    "$s=Get-AuthenticodeSignature -LiteralPath $args[0];"
    "$h=if($s.SignerCertificate){$a=[Security.Cryptography.SHA256]::Create();"
    "try{[BitConverter]::ToString($a.ComputeHash($s.SignerCertificate.RawData)).Replace('-','')}"
    "finally{$a.Dispose()}}else{''};"
    "@{status=[string]$s.Status;sha256=$h}|ConvertTo-Json -Compress";

}  // namespace

std::string powershell_program() {
#ifdef _WIN32
    wchar_t directory[MAX_PATH];
    const UINT size = GetSystemDirectoryW(directory, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure, and the required size when the buffer is too
    // small, so only a size in between is a complete path. Any other result falls back to the
    // fixed path below.
    if (size > 0 && size < MAX_PATH) {
        return path_text::to_utf8(std::filesystem::path(std::wstring(directory, size)) / "WindowsPowerShell" /
                                  "v1.0" / "powershell.exe");
    }
#endif
    return "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::vector<std::string> authenticode_arguments() {
    // "-Command" takes the rest of the command line as script text, so the path cannot follow it
    // as an argument of its own; the script block gets it from the environment as $args[0].
    return {"-NoProfile", "-NonInteractive", "-Command",
            std::string("& {") + SIGNATURE_SCRIPT + "} $env:" + std::string(INSTALLER_PATH_VARIABLE)};
}

bool verify_windows_authenticode(platform::CommandRunner& runner, const std::filesystem::path& installer,
                                 std::string_view expected_certificate_sha256) {
    // An expected hash that is empty or only whitespace is a configuration error, raised before
    // any process starts.
    if (update_text::trim(expected_certificate_sha256).empty()) {
        throw UpdateError("The approved Windows signer is not configured.");
    }
    std::error_code error;
    // When absolute() fails, the path is handed over as given.
    const std::filesystem::path absolute = std::filesystem::absolute(installer, error);
    const platform::CommandResult result = runner.run_with_environment(
        powershell_program(), authenticode_arguments(),
        {{std::string(INSTALLER_PATH_VARIABLE), path_text::to_utf8(error ? installer : absolute)}},
        std::chrono::duration_cast<std::chrono::milliseconds>(AUTHENTICODE_TIMEOUT));
    std::optional<nlohmann::json> answer;
    // A process that did not start or that timed out leaves `answer` empty, which is treated the
    // same as output that does not parse.
    if (result.started && !result.timed_out) {
        answer = update_text::parse_bounded_json(update_text::trim(result.output));
    }
    if (!answer || !answer->is_object()) {
        throw UpdateError("Installer signature verification could not run.");
    }
    const auto status = answer->find("status");
    // A non-zero exit code, a missing status or any status other than "Valid" all count as an
    // invalid signature.
    if (result.exit_code != 0 || status == answer->end() || *status != "Valid") {
        throw UpdateError("Installer Authenticode signature is invalid.");
    }
    const auto signer = answer->find("sha256");
    // Both hashes are lower-cased and the expected one is trimmed, so "AB12…" matches " ab12… ". A
    // missing or non-string hash, which includes the script's output for a file with no signer,
    // fails the match.
    if (signer == answer->end() || !signer->is_string() ||
        update_text::ascii_lower(signer->get<std::string>()) !=
            update_text::ascii_lower(update_text::trim(expected_certificate_sha256))) {
        throw UpdateError("Installer publisher does not match the approved signer.");
    }
    return true;
}

}  // namespace qv::updates
