// A bridge server for load tests: seeds a data folder with 1,000 cases and some logged e-mails,
// then serves the Outlook routes on 127.0.0.1 until killed.
//
//   bench_bridge_server DATA_ROOT PORT
#include <QCoreApplication>
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bridge/bridge_server.h"
#include "bridge/email_bridge.h"
#include "bridge/outlook_endpoints.h"
#include "bridge/runtime_report.h"
#include "common/app_log.h"
#include "common/app_paths.h"
#include "common/clock.h"
#include "common/database.h"
#include "records/schema.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_bridge_server DATA_ROOT PORT\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // The data folder is DATA_ROOT/Pellamon, created with any missing parents.
    const fs::path data = fs::path(argv[1]) / "Pellamon";
    fs::create_directories(data);
    {
        auto db = qv::db::open_connection(data / "pellamon.db");
        qv::schema::initialize_database(*db);
        // Seeds only while fewer than 1,000 cases exist, so a restart on the same folder reuses
        // the rows already there.
        if (db->execAndGet("SELECT COUNT(*) FROM cases").getInt() < 1000) {
            qv::db::Transaction tx(*db);
            SQLite::Statement add(*db, "INSERT INTO cases (name, client_name) VALUES (?, ?)");
            for (int i = 0; i < 1000; ++i) {
                add.bind(1, "Matter " + std::to_string(i));
                add.bind(2, "Client " + std::to_string(i));
                add.exec();
                // Resetting lets the one prepared statement be bound and run again for the next
                // case.
                add.reset();
            }
            SQLite::Statement entry(*db, "INSERT INTO time_entries (case_id, type, date, hours, memo, sender) "
                                         "VALUES (?, 'Email', '03-14-2026', 0.1, 'm', 'client@example.com')");
            // The 50 e-mail entries go to case ids 1 through 50, with their date, hours, memo and
            // sender fixed in the SQL.
            for (int i = 1; i <= 50; ++i) {
                entry.bind(1, i);
                entry.exec();
                entry.reset();
            }
            tx.commit();
        }
    }
    qv::SystemClock clock;
    qv::app_log::Logger logger;
    logger.configure_rotating_logging(data);
    qv::bridge::RateBuckets buckets(clock);
    qv::bridge::EmailBridge email_bridge;
    qv::bridge::RuntimeReportStore reports;
    // The server is given the database path, loopback host and the PORT argument, and shares the
    // logger and the rate buckets' events.
    qv::bridge::BridgeServer server({data / "pellamon.db", "127.0.0.1", std::atoi(argv[2]), 0}, logger,
                                    buckets.rate_events);
    qv::bridge::OutlookRouteContext routes{email_bridge, reports, clock, qv::app_paths::get_outlook_addin_directory()};
    // The Outlook routes are registered on the server's application before it starts, so the first
    // request already finds them.
    qv::bridge::register_outlook_routes(server.application(), routes);
    server.start_bridge_server();
    // bridge_port() reports the port the started server is on.
    std::printf("listening on 127.0.0.1:%d\n", server.bridge_port());
    // Flushing makes the line reach a load-test driver reading the pipe at once rather than when
    // the buffer fills.
    std::fflush(stdout);
    // The Qt event loop keeps the process serving until it is killed.
    return app.exec();
}
