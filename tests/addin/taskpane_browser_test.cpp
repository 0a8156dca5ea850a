// The task pane in headless Chromium against the real bridge server: the pane is served by the
// HTTPS listener with a generated certificate, shows the cases from the database and saves time
// through the plain listener; the test then reads the database.
#include <QCoreApplication>
#include <QProcess>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/bridge_server.h"
#include "bridge/email_bridge.h"
#include "bridge/outlook_endpoints.h"
#include "bridge/runtime_report.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "common/database.h"
#include "outlook/outlook_certificate.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;
using namespace qv::testing;

TEST(TaskpaneBrowser, ShowsTheCasesAndSavesTimeForTheSelectedEmail) {
    const fs::path script = fs::path(QV_ADDIN_TEST_DIR) / "taskpane_e2e.mjs";
    // Both checks stop the test with a setup hint instead of letting the node script fail later.
    ASSERT_TRUE(fs::exists(fs::path(QV_ADDIN_TEST_DIR) / "node_modules" / "playwright-core"))
        << "run scripts/install-deps.sh: it installs the browser test's npm package";
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "run scripts/install-deps.sh: it installs chromium";

    TempDir dir;
    // APPDATA points at the temporary directory, and the database and certificate go in the data
    // folder under it.
    ScopedEnv appdata("APPDATA", dir.path().string());
    const fs::path data = dir.path() / "Pellamon";
    fs::create_directories(data);
    {
        auto db = qv::db::open_connection(data / "pellamon.db");
        qv::schema::initialize_database(*db);
        // Two cases are inserted; the assertions below expect the saved entry on "Smith v. Jones".
        db->exec("INSERT INTO cases (name) VALUES ('Smith v. Jones'), ('Acme Holdings')");
    }
    // The HTTPS listener serves the pane with this generated certificate and key.
    const auto files = qv::outlook_certificate::ensure_valid_certificate(data);

    qv::SystemClock clock;
    qv::app_log::Logger logger;
    qv::bridge::RateBuckets buckets(clock);
    qv::bridge::EmailBridge email_bridge;
    qv::bridge::RuntimeReportStore reports;
    // The zero ports are not used by the test; the real ports are read back through bridge_port
    // and outlook_addin_port and passed to the script.
    qv::bridge::BridgeServer server({data / "pellamon.db", "127.0.0.1", 0, 0}, logger, buckets.rate_events);
    qv::bridge::OutlookRouteContext routes{email_bridge, reports, clock, fs::path(QV_ADDIN_FOLDER)};
    qv::bridge::register_outlook_routes(server.application(), routes);
    server.start_bridge_server();
    ASSERT_TRUE(server.start_outlook_addin_server([&files]() {
        return qv::bridge::CertificateFiles{files.certificate_path, files.key_path};
    }));

    // QV_PANE_SCREENSHOT keeps the picture of the saved pane for a look by hand.
    const QString shot = qEnvironmentVariableIsEmpty("QV_PANE_SCREENSHOT")
                             ? QString::fromStdString((dir.path() / "pane.png").string())
                             : qEnvironmentVariable("QV_PANE_SCREENSHOT");
    QProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    // Arguments to the script: the HTTPS port, the plain port and the screenshot path.
    node.start("node", {QString::fromStdString(script.string()), QString::number(server.outlook_addin_port()),
                        QString::number(server.bridge_port()), shot});
    // The requests are answered on the server's own threads while the browser runs.
    ASSERT_TRUE(node.waitForFinished(120000));
    const std::string output = node.readAll().toStdString();
    // Channels are merged, so on failure the script's stdout and stderr both appear in the
    // message.
    ASSERT_EQ(node.exitCode(), 0) << output;
    EXPECT_TRUE(fs::exists(shot.toStdString()));

    SQLite::Database db((data / "pellamon.db").string());
    SQLite::Statement entry(db, "SELECT c.name, t.type, t.hours, t.memo, t.outlook_entry_id FROM time_entries t "
                                "JOIN cases c ON c.id = t.case_id");
    // The join requires the entry to be linked to a case. This step proves at least one entry
    // exists, and the later step proves there is exactly one.
    ASSERT_TRUE(entry.executeStep()) << output;
    EXPECT_EQ(entry.getColumn(0).getString(), "Smith v. Jones");
    EXPECT_EQ(entry.getColumn(1).getString(), "Email");
    EXPECT_DOUBLE_EQ(entry.getColumn(2).getDouble(), 1.25);
    EXPECT_EQ(entry.getColumn(3).getString(), "Reviewed the deposition schedule");
    EXPECT_EQ(entry.getColumn(4).getString(), "AAMkAGI2TG93AAA=");
    EXPECT_FALSE(entry.executeStep()) << "one entry";
    // Saving time for the email also marks exactly one email communication as billed.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM communications WHERE source = 'email' AND billing_status = 'billed'")
                  .getInt(),
              1);
}
