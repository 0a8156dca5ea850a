#pragma once
// Verification of a downloaded installer's Authenticode signer through Windows PowerShell. On
// a system where PowerShell cannot be started the check fails, so nothing unverified is ever
// launched there.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {
class CommandRunner;
}

namespace qv::updates {

inline constexpr std::chrono::seconds AUTHENTICODE_TIMEOUT{20};
// The environment variable that carries the installer's path to the verification script.
inline constexpr std::string_view INSTALLER_PATH_VARIABLE = "QUORVANE_UPDATE_INSTALLER";

// Windows PowerShell by its full path in the system directory (never looked up on PATH).
std::string powershell_program();

// The arguments given to PowerShell: the script reads the installer path as its first argument,
// which the command line hands over from the environment variable above.
std::vector<std::string> authenticode_arguments();

// True when the installer carries a valid signature whose signer certificate has the SHA-256
// `expected_certificate_sha256` (any letter case); UpdateError otherwise.
bool verify_windows_authenticode(platform::CommandRunner& runner, const std::filesystem::path& installer,
                                 std::string_view expected_certificate_sha256);

}  // namespace qv::updates
