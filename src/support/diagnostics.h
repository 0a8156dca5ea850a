#pragma once
// The privacy-limited artefacts handed to support: the diagnostic report (one JSON file in a
// ZIP), the support package (summary, sanitised recent log lines and a README in a ZIP) and the
// feedback template. None of them holds the database, invoices, communication content, secrets,
// the host or user name or the data-folder path.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace SQLite {
class Database;
}

namespace qv::diagnostics {

namespace fs = std::filesystem;

inline constexpr const char* DIAGNOSTIC_REPORT_MEMBER = "diagnostic_report.json";
inline constexpr const char* SUPPORT_REPORT_MEMBER = "support_report.json";
inline constexpr const char* SUPPORT_LOG_MEMBER = "logs/recent_sanitized.log";
inline constexpr const char* SUPPORT_README_MEMBER = "README.txt";
inline constexpr const char* SUPPORT_README =
    "Privacy-limited support information. No database, invoice, communication content, or credentials are "
    "included.\n";
// The key under which the language runtime's version is written.
inline constexpr const char* RUNTIME_VERSION_KEY = "cpp_runtime_version";

// The local calendar date (YYYY-MM-DD) of the program file's last modification; "unknown" when
// it cannot be read.
std::string build_date(const fs::path& program);
// Compiler and standard library the program was built with.
std::string runtime_version();
// The operating system's product name and version, e.g. "Debian GNU/Linux 12 (bookworm)".
std::string os_description();
// The processor architecture in the Windows spelling ("AMD64", "ARM64", "X86").
std::string architecture();
std::string sqlite_version();

// The libraries the application is built on, by package name, with the version each reports
// about itself; "not installed" for one that is absent from this build.
nlohmann::json dependency_versions(const std::vector<std::string>& names);
nlohmann::json dependency_versions();

// Paired and active phones; zeros when the table is empty or missing.
nlohmann::json pairing_status(SQLite::Database& db);

// Adds os, the runtime version, sqlite_version and dependency_versions to a copy of `report`
// and writes the ZIP atomically. Returns the destination. Throws FileError.
fs::path export_diagnostic_report(const fs::path& destination, const nlohmann::json& report);

// Adds windows_version, architecture, the runtime version and sqlite_version to a copy of the
// summary and writes the three-member ZIP atomically. Throws FileError.
fs::path create_support_package(const fs::path& destination, const nlohmann::json& summary,
                                const std::vector<std::string>& sanitized_logs);

std::string feedback_template(const std::string& version, const std::string& build);

// Writes `bytes` to a temporary file beside the destination and moves it into place.
void write_text_atomic(const fs::path& destination, const std::string& bytes);

}  // namespace qv::diagnostics
