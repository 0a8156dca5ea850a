/*
 * Checks the installation identity service against files in a temporary folder. The first call
 * writes a four-key record and a lock file, and a valid record is loaded as stored. A record of
 * another version makes the service throw and leaves the file alone. Malformed records are moved
 * aside to installation_identity.invalid.json and replaced with a new identity.
 * validate_identity_record gives one exact message per fault, and six probe processes racing in
 * one empty folder must end with a single identifier. valid_record is the baseline, and each case
 * changes one key of it.
 */
#include "support/identity.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "common/errors.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace qv::testing;
namespace id = qv::identity;

namespace {

// A lowercase UUID whose version digit is 4 and whose variant digit is 9; the invalid cases below
// change exactly those positions.
constexpr const char* VALID_ID = "3f2a9c1e-7b4d-4e21-9a55-0c8d7e6f5a4b";

// Exactly four keys make a valid record, so the cases can make it invalid by adding a key or by
// removing one.
json valid_record() {
    return json{{"created_at", "2026-08-12T10:11:12.123456Z"},
                {"format", "pellamon-installation-identity"},
                {"installation_id", VALID_ID},
                {"version", 1}};
}

class IdentityTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file() const { return dir.path() / "installation_identity.json"; }
};

}  // namespace

// The identifier must match the lowercase UUIDv4 pattern and the timestamp must end in Z. The lock
// file must hold a single zero byte, no temporary file may be left behind, and the record's
// permission bits must be owner read and write only.
TEST_F(IdentityTest, FirstCallCreatesTheFileAndTheLock) {
    auto service = id::create_identity_service(dir.path());
    auto identity = service->get_or_create();
    json record = json::parse(read_file(file()));
    EXPECT_EQ(record.size(), 4u);
    EXPECT_EQ(record["format"], "pellamon-installation-identity");
    EXPECT_EQ(record["version"], 1);
    EXPECT_EQ(record["installation_id"], identity.installation_id);
    EXPECT_TRUE(std::regex_match(identity.installation_id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    const std::string created = record["created_at"];
    EXPECT_EQ(created.back(), 'Z');
    EXPECT_EQ(read_file(dir.path() / "installation_identity.lock"), std::string(1, '\0'));
    EXPECT_FALSE(fs::exists(dir.path() / "installation_identity.tmp"));
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The same service answers again without the file.
    fs::remove(file());
    // The identifier comes back unchanged after the file is deleted, and no file is recreated, so
    // a service answers from what it already loaded.
    EXPECT_EQ(service->get_or_create().installation_id, identity.installation_id);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(IdentityTest, ExistingFileIsLoaded) {
    write_file(file(), valid_record().dump(2));
    auto identity = id::create_identity_service(dir.path())->get_or_create();
    EXPECT_EQ(identity.installation_id, VALID_ID);
    // format_utc keeps the six fractional digits given, and masked_id keeps the first group and
    // its hyphen followed by an ellipsis.
    EXPECT_EQ(id::format_utc(identity.created_at), "2026-08-12T10:11:12.123456Z");
    EXPECT_EQ(identity.masked_id(), "3f2a9c1e-\u2026");
}

// Version 2 is well formed but unsupported, so IdentityVersionError is thrown, the file stays
// byte-identical and nothing is quarantined.
TEST_F(IdentityTest, OtherVersionStopsWithoutChangingAnything) {
    json record = valid_record();
    record["version"] = 2;
    write_file(file(), record.dump());
    auto service = id::create_identity_service(dir.path());
    EXPECT_THROW(service->get_or_create(), qv::IdentityVersionError);
    EXPECT_EQ(read_file(file()), record.dump());
    EXPECT_FALSE(fs::exists(dir.path() / "installation_identity.invalid.json"));
}

// For each case the bad record's bytes must land unchanged in installation_identity.invalid.json,
// and a new identifier must be generated and stored. The quarantine file is overwritten on every
// pass, so each case checks its own copy. Text that is not JSON at all is quarantined the same
// way.
TEST_F(IdentityTest, InvalidFilesAreQuarantinedAndReplaced) {
    struct Case {
        const char* why;
        std::function<void(json&)> change;
    };
    const Case cases[] = {
        {"version as text", [](json& r) { r["version"] = "1"; }},
        {"version as boolean", [](json& r) { r["version"] = true; }},
        {"extra key", [](json& r) { r["extra"] = 1; }},
        {"missing key", [](json& r) { r.erase("format"); }},
        {"other format", [](json& r) { r["format"] = "something-else"; }},
        {"UUID version 1", [](json& r) { r["installation_id"] = "3f2a9c1e-7b4d-1e21-9a55-0c8d7e6f5a4b"; }},
        {"wrong variant", [](json& r) { r["installation_id"] = "3f2a9c1e-7b4d-4e21-1a55-0c8d7e6f5a4b"; }},
        {"not a UUID", [](json& r) { r["installation_id"] = "hello"; }},
        {"time without zone", [](json& r) { r["created_at"] = "2026-08-12T10:11:12"; }},
        {"empty time", [](json& r) { r["created_at"] = ""; }},
        {"not a time", [](json& r) { r["created_at"] = "yesterday"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        json record = valid_record();
        c.change(record);
        write_file(file(), record.dump());
        auto identity = id::create_identity_service(dir.path())->get_or_create();
        EXPECT_NE(identity.installation_id, VALID_ID);
        EXPECT_EQ(read_file(dir.path() / "installation_identity.invalid.json"), record.dump());
        EXPECT_EQ(json::parse(read_file(file()))["installation_id"], identity.installation_id);
    }
    write_file(file(), "{not json");
    id::create_identity_service(dir.path())->get_or_create();
    EXPECT_EQ(read_file(dir.path() / "installation_identity.invalid.json"), "{not json");
}

// Each change must make validate_identity_record throw an IdentityError with exactly this text. A
// non-integer version such as 1.5 is "invalid", while another integer such as 3 is "not
// supported".
TEST_F(IdentityTest, ValidationMessages) {
    const std::pair<std::function<void(json&)>, const char*> cases[] = {
        {[](json& r) { r["extra"] = 1; }, "Identity state has an invalid structure."},
        {[](json& r) { r["format"] = 5; }, "Identity state has an invalid format."},
        {[](json& r) { r["version"] = 1.5; }, "Identity version is invalid."},
        {[](json& r) { r["version"] = 3; }, "Identity version is not supported by this build."},
        {[](json& r) { r["installation_id"] = "3f2a9c1e-7b4d-1e21-9a55-0c8d7e6f5a4b"; },
         "Installation identifier must be an RFC 4122 UUIDv4."},
        {[](json& r) { r["created_at"] = 5; }, "Identity creation timestamp is invalid."},
        {[](json& r) { r["created_at"] = "2026-08-12T10:11:12"; }, "Identity creation timestamp must include a timezone."},
    };
    for (const auto& [change, message] : cases) {
        json record = valid_record();
        change(record);
        try {
            id::validate_identity_record(record);
            ADD_FAILURE() << message;
        } catch (const qv::IdentityError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // Accepted input is normalized: the uppercase identifier comes back lowercase, and the +02:00
    // time becomes the same instant in UTC with a Z suffix. No fractional digits are printed when
    // none were given.
    auto accepted = id::validate_identity_record(json{{"created_at", "2026-08-12T12:11:12+02:00"},
                                                      {"format", "pellamon-installation-identity"},
                                                      {"installation_id", "3F2A9C1E-7B4D-4E21-9A55-0C8D7E6F5A4B"},
                                                      {"version", 1}});
    EXPECT_EQ(accepted.installation_id, VALID_ID);
    EXPECT_EQ(id::format_utc(accepted.created_at), "2026-08-12T10:11:12Z");
}

// Six copies of the program named by QV_IDENTITY_PROBE start together on the empty folder. Each
// must exit 0 and print the same identifier, which must also be the stored one, and nothing may be
// quarantined, so concurrent first calls may not each write their own record.
TEST_F(IdentityTest, ProcessesStartingAtOnceAgreeOnOneIdentifier) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < 6; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QV_IDENTITY_PROBE, QStringList{QString::fromStdString(dir.path().string())});
        processes.push_back(std::move(process));
    }
    std::set<std::string> ids;
    for (auto& process : processes) {
        // Each process gets up to 30 seconds. A nonzero exit shows the error type name the probe
        // prints to standard error.
        ASSERT_TRUE(process->waitForFinished(30000));
        ASSERT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
        ids.insert(process->readAllStandardOutput().trimmed().toStdString());
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(json::parse(read_file(file()))["installation_id"], *ids.begin());
    EXPECT_FALSE(fs::exists(dir.path() / "installation_identity.invalid.json"));
}
