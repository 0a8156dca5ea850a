/*
 * Collects facts about the running environment and packages them as privacy-limited ZIP files for
 * support. The facts are the OS name, CPU architecture, compiler and standard-library versions,
 * the SQLite and other linked library versions, and phone pairing counts. export_diagnostic_report
 * and create_support_package each copy the caller's JSON, add environment fields to the copy and
 * pass named members to write_zip. write_zip builds the archive under a temporary name beside the
 * destination, restricts it to the owner, then renames it into place. temporary_for supplies that
 * sibling name and is also used by write_text_atomic, so both writers follow one naming rule.
 */
#include "support/diagnostics.h"

#include <curl/curl.h>
#include <hpdf.h>
#include <openssl/crypto.h>
#include <qrencode.h>
#include <sqlite3.h>
#include <zip.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QSysInfo>
#include <chrono>
#include <ctime>
#include <map>

#include "common/errors.h"
#include "common/json_file.h"
#include "common/local_time.h"
#include "common/path_text.h"
#include "platform/owner_only_file.h"
#include "support/zip_io.h"

#ifndef QV_HTTPLIB_VERSION
#define QV_HTTPLIB_VERSION "not installed"
#endif

namespace qv::diagnostics {

using nlohmann::json;

namespace {

// Inserts ".tmp" before the last extension: "report.zip" becomes "report.tmp.zip", "a.b.zip"
// becomes "a.b.tmp.zip", and a name without a dot such as "report" becomes "report.tmp". The
// result stays in the destination's directory, so the final rename never leaves that directory.
fs::path temporary_for(const fs::path& destination) {
    std::string name = path_text::to_utf8(destination.filename());
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    return destination.parent_path() / path_text::from_utf8(name + ".tmp" + extension);
}

// Writes the members into a temporary archive beside the destination and moves it into place;
// the temporary file never survives.
void write_zip(const fs::path& destination, const std::vector<std::pair<std::string, std::string>>& members) {
    // A failure to create the parent directory is not reported here; ec only absorbs it.
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    const fs::path temporary = temporary_for(destination);
    try {
        {
            zip_io::Writer writer(temporary);
            for (const auto& [name, bytes] : members) {
                writer.add_bytes(name, bytes);
            }
            writer.close();
        }
        // Permissions are narrowed while the file still has its temporary name, so the destination
        // name only ever refers to an owner-restricted file.
        platform::restrict_to_owner(temporary);
        fs::rename(temporary, destination);
    } catch (const fs::filesystem_error&) {
        fs::remove(temporary, ec);
        throw FileError("The file could not be written.");
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
}

}  // namespace

std::string build_date(const fs::path& program) {
    std::error_code ec;
    const auto modified = fs::last_write_time(program, ec);
    if (ec) {
        return "unknown";
    }
    // The file-clock timestamp goes through system_clock to time_t and then to local calendar
    // time; "YYYY-MM-DD" is 10 characters plus the terminator, well within 16.
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modified)));
    const std::tm local = local_calendar_time(t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string runtime_version() {
    // The C++ edition comes from __cplusplus, e.g. 202002 / 100 = 2020, % 100 = 20, giving
    // "C++20".
    return "GCC " + std::string(__VERSION__) + ", libstdc++ " + std::to_string(__GLIBCXX__) + ", C++" +
           std::to_string(__cplusplus / 100 % 100);
}

std::string os_description() {
    return QSysInfo::prettyProductName().toStdString();
}

// Qt's names are mapped to the Windows spellings; any other name is only upper-cased, e.g.
// "riscv64" gives "RISCV64".
std::string architecture() {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == "x86_64") {
        return "AMD64";
    }
    if (cpu == "arm64") {
        return "ARM64";
    }
    if (cpu == "i386") {
        return "X86";
    }
    return cpu.toUpper().toStdString();
}

std::string sqlite_version() {
    return sqlite3_libversion();
}

json dependency_versions(const std::vector<std::string>& names) {
    // libcurl is loaded on first use; without it there is no version to report.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    const std::map<std::string, std::string> known = {
        {"cpp-httplib", QV_HTTPLIB_VERSION},
        {"openssl", OpenSSL_version(OPENSSL_VERSION_STRING)},
        {"libcurl", curl != nullptr ? curl->version : "unavailable"},
        {"libzip", zip_libzip_version()},
        {"qt6", qVersion()},
        {"libqrencode", QRcode_APIVersionString()},
        {"libharu", HPDF_GetVersion()},
        {"sqlite", sqlite3_libversion()},
    };
    // Every requested name gets a key, even an unknown one; a name requested twice ends up as one
    // key.
    json out = json::object();
    for (const auto& name : names) {
        const auto it = known.find(name);
        out[name] = it == known.end() ? "not installed" : it->second;
    }
    return out;
}

// "sqlite" is left out of this default list; the exporters report it separately as sqlite_version.
json dependency_versions() {
    return dependency_versions(
        {"cpp-httplib", "openssl", "libcurl", "libzip", "qt6", "libqrencode", "libharu"});
}

json pairing_status(SQLite::Database& db) {
    // The zeros are preset so a failed query leaves a valid result; if only the second query
    // throws, the paired count is kept and the active count stays 0.
    json out{{"paired_device_count", 0}, {"active_device_count", 0}};
    try {
        SQLite::Statement paired(db, "SELECT COUNT(*) FROM mobile_sync_devices");
        paired.executeStep();
        out["paired_device_count"] = paired.getColumn(0).getInt64();
        SQLite::Statement active(
            db, "SELECT COUNT(*) FROM mobile_sync_devices WHERE status = 'active' AND revoked_at IS NULL");
        active.executeStep();
        out["active_device_count"] = active.getColumn(0).getInt64();
    } catch (const SQLite::Exception&) {
        // No device table in this database: nothing is paired.
    }
    return out;
}

fs::path export_diagnostic_report(const fs::path& destination, const json& report) {
    json copy = report;
    // These assignments overwrite any keys of the same name in the caller's report; dump(2)
    // indents by two spaces.
    copy["os"] = os_description();
    copy[RUNTIME_VERSION_KEY] = runtime_version();
    copy["sqlite_version"] = sqlite_version();
    copy["dependency_versions"] = dependency_versions();
    write_zip(destination, {{DIAGNOSTIC_REPORT_MEMBER, copy.dump(2) + "\n"}});
    return destination;
}

fs::path create_support_package(const fs::path& destination, const json& summary,
                                const std::vector<std::string>& sanitized_logs) {
    json copy = summary;
    // The key is "windows_version" whatever the platform, filled from os_description.
    copy["windows_version"] = os_description();
    copy["architecture"] = architecture();
    copy[RUNTIME_VERSION_KEY] = runtime_version();
    copy["sqlite_version"] = sqlite_version();
    std::string log;
    // Lines are joined with "\n" between them and no trailing newline; an empty vector yields an
    // empty log member.
    for (std::size_t i = 0; i < sanitized_logs.size(); ++i) {
        log += (i == 0 ? "" : "\n") + sanitized_logs[i];
    }
    write_zip(destination, {{SUPPORT_REPORT_MEMBER, copy.dump(2) + "\n"},
                            {SUPPORT_LOG_MEMBER, log},
                            {SUPPORT_README_MEMBER, SUPPORT_README}});
    return destination;
}

std::string feedback_template(const std::string& version, const std::string& build) {
    return "# Quorvane Feedback\n\nVersion: " + version + "\nBuild: " + build +
           "\n\n## Steps to reproduce\n\n\n## Expected behavior\n\n\n## Actual behavior\n\n\n## "
           "Frequency\n\n\n"
           "## Screenshots attached\n\n- [ ] Yes\n- [ ] No\n\n## Support Package attached\n\n- [ ] Yes\n- [ "
           "] No\n\n"
           "## Additional notes\n\n";
}

void write_text_atomic(const fs::path& destination, const std::string& bytes) {
    json_file::write_bytes_atomic(destination, bytes, temporary_for(destination));
}

}  // namespace qv::diagnostics
