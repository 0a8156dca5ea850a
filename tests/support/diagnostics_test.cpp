#include "support/diagnostics.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "backup_test_data.h"
#include "common/app_log.h"
#include "common/database.h"
#include "common/errors.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
namespace dg = qv::diagnostics;

namespace {

std::string zip_listing(const fs::path& archive) {
    return run_command("unzip -Z1 '" + archive.string() + "'");
}
std::string member(const fs::path& archive, const std::string& name) {
    return run_command("unzip -p '" + archive.string() + "' '" + name + "'");
}

}  // namespace

TEST(Diagnostics, SupportPackageHoldsExactlyThreeDeflatedMembersAndOnlyRedactedLogLines) {
    TempDir dir;
    const fs::path logs = dir.path() / "Logs";
    fs::create_directories(logs);
    {
        qv::app_log::Logger logger;
        logger.attach_rotating_file(logs / "application.log");
        for (int i = 0; i < 60; ++i) {
            logger.warning("Line " + std::to_string(i) +
                           " from jane.doe@example.com call +1 555 123 4567 password=hunter2");
        }
    }
    const auto lines = qv::app_log::recent_sanitized_errors(logs);
    ASSERT_EQ(lines.size(), 50u);
    const fs::path package = dir.path() / "out" / "package.zip";
    dg::create_support_package(package, json{{"application_name", "Quorvane"}}, lines);

    EXPECT_EQ(zip_listing(package), "support_report.json\nlogs/recent_sanitized.log\nREADME.txt\n");
    EXPECT_EQ(run_command("zipinfo '" + package.string() + "' | grep -c ' defN '"), "3\n");
    EXPECT_EQ(
        member(package, "README.txt"),
        "Privacy-limited support information. No database, invoice, communication content, or credentials "
        "are included.\n");
    const std::string log = member(package, "logs/recent_sanitized.log");
    EXPECT_NE(log.find("Line 10 "), std::string::npos);
    EXPECT_EQ(log.find("Line 9 "), std::string::npos);  // the last 50 of 60
    for (const char* secret : {"jane.doe@example.com", "555 123 4567", "hunter2"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    int status = 0;
    const json summary = json::parse(run_command(
        "unzip -p '" + package.string() + "' support_report.json | python3 -m json.tool", &status));
    EXPECT_EQ(status, 0);
    for (const char* key : {"windows_version", "architecture", "cpp_runtime_version", "sqlite_version"}) {
        EXPECT_TRUE(summary.contains(key)) << key;
    }
    EXPECT_EQ(run_command("find '" + (dir.path() / "out").string() + "' -type f | wc -l"), "1\n");
    // Like every archive the application writes, it is readable by its owner only.
    EXPECT_EQ(fs::status(package).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Diagnostics, AFailedExportLeavesNoFile) {
    TempDir dir;
    write_file(dir.path() / "blocked", "a file, not a folder");
    EXPECT_THROW(dg::export_diagnostic_report(dir.path() / "blocked" / "report.zip", json::object()),
                 qv::Error);
    fs::create_directory(dir.path() / "target.zip");  // a folder where the archive should go
    EXPECT_THROW(dg::export_diagnostic_report(dir.path() / "target.zip", json::object()), qv::Error);
    EXPECT_FALSE(fs::exists(dir.path() / "target.tmp.zip"));
}

TEST(Diagnostics, ReportAddsTheRuntimeAndLibraryVersions) {
    TempDir dir;
    const fs::path report = dir.path() / "report.zip";
    dg::export_diagnostic_report(report, json{{"application_name", "Quorvane"}});
    EXPECT_EQ(zip_listing(report), "diagnostic_report.json\n");
    const json content = json::parse(member(report, "diagnostic_report.json"));
    EXPECT_EQ(content["application_name"], "Quorvane");
    for (const char* name :
         {"cpp-httplib", "openssl", "libcurl", "libzip", "qt6", "libqrencode", "libharu"}) {
        const std::string version = content["dependency_versions"][name];
        EXPECT_FALSE(version.empty()) << name;
        EXPECT_NE(version, "not installed") << name;
    }
    EXPECT_EQ(dg::dependency_versions({"no-such-library"})["no-such-library"], "not installed");
    EXPECT_EQ(content["sqlite_version"], std::string(sqlite3_libversion()));
}

TEST(Diagnostics, PairingCountsWithoutDevices) {
    TempDir dir;
    auto db = qv::db::open_connection(dir.path() / "a.db");
    EXPECT_EQ(dg::pairing_status(*db), (json{{"paired_device_count", 0}, {"active_device_count", 0}}));
}

TEST(Diagnostics, FeedbackTemplateLineByLine) {
    const std::vector<std::string> expected = {"# Quorvane Feedback",
                                               "",
                                               "Version: v5.0",
                                               "Build: 2026-08-12",
                                               "",
                                               "## Steps to reproduce",
                                               "",
                                               "",
                                               "## Expected behavior",
                                               "",
                                               "",
                                               "## Actual behavior",
                                               "",
                                               "",
                                               "## Frequency",
                                               "",
                                               "",
                                               "## Screenshots attached",
                                               "",
                                               "- [ ] Yes",
                                               "- [ ] No",
                                               "",
                                               "## Support Package attached",
                                               "",
                                               "- [ ] Yes",
                                               "- [ ] No",
                                               "",
                                               "## Additional notes",
                                               ""};
    const std::string text = dg::feedback_template("v5.0", "2026-08-12");
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    EXPECT_EQ(start, text.size());
    EXPECT_EQ(lines, expected);
}
