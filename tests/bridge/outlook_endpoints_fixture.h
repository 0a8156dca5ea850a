/*
 * Each test gets a fresh database with the schema, an add-in folder of small pane files plus a
 * file outside it, and a BridgeServer with the Outlook routes registered and started. The post and
 * get helpers open a new httplib client per call and turn the result into an Answer, which keeps
 * both the raw body and the parsed JSON. EmailBridge signals are recorded into vectors, and tests
 * call deliver_signals to pump the Qt event queue before checking them. A ManualClock fixed at
 * NOW_SECONDS feeds the logger, the rate buckets and the routes, so dates written by the endpoints
 * can be compared with today().
 */
#pragma once
// The task pane's endpoints on a real loopback server with the application's own routes, and a
// real HTTP client to call them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>

#include <SQLiteCpp/Statement.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bridge/bridge_server.h"
#include "bridge/email_bridge.h"
#include "bridge/outlook_endpoints.h"
#include "bridge/runtime_report.h"
#include "common/app_log.h"
#include "common/clock.h"
#include "common/database.h"
#include "communications/communication_defaults.h"
#include "communications/communication_framework.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace qv::bridge::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using qv::testing::write_file;

// Error text expected whenever an endpoint answers 500, for example when a field has the wrong
// JSON type.
inline constexpr const char* GENERIC_500 = "The request could not be completed.";

// Reply as the tests see it. status stays 0 when no response came, and body is a discarded JSON
// value whenever raw is not JSON, as with the pane files.
struct Answer {
    int status = 0;
    json body;
    std::string raw;
    std::string content_type;
};

// Runtime report in which every check passes. It carries 14 fields, and the tests make invalid or
// other-account reports by erasing or changing one of them.
inline json perfect_report() {
    return {{"office_ready", true},
            {"item_changed_registered", true},
            {"mailbox_1_5", true},
            {"desktop_build_match", true},
            {"pinning_declared", true},
            {"account_type", "office365"},
            {"surface", "Message Read"},
            {"current_mode", "read"},
            {"command_surface", "MessageReadCommandSurface"},
            {"pin_visibility", "visible"},
            {"host_name", "Outlook"},
            {"host_version", "16.0.17928.20114"},
            {"manifest_version", "2.0.9.0"},
            {"taskpane_build", "4.0.0-20260812"}};
}

class OutlookEndpointsTest : public qv::testing::AppDataTest {
protected:
    // The inner block closes its connection once the schema is in place, before the server opens
    // its own.
    void SetUp() override {
        {
            auto db = db::open_connection(database_file());
            schema::initialize_database(*db);
        }
        fs::create_directories(addin_folder() / "assets");
        fs::create_directories(addin_folder() / "taskpane");
        write_file(addin_folder() / "taskpane.html", "<html>pane</html>");
        write_file(addin_folder() / "taskpane.js", "console.log('pane');");
        write_file(addin_folder() / "taskpane.css", "body { margin: 0; }");
        write_file(addin_folder() / "assets" / "icon.png", "PNG-BYTES");
        write_file(addin_folder() / "taskpane" / "view.js", "console.log('view');");
        // Sits in the root beside the add-in folder, as the target of the paths that try to climb
        // out of it.
        write_file(root() / "outside.txt", "outside");

        BridgeServerConfig config;
        config.database_file = database_file();
        // Port 0 leaves the choice to the server, and clients read the port actually used from
        // bridge_port().
        config.http_port = 0;
        server_ = std::make_unique<BridgeServer>(config, logger_, buckets_.rate_events);
        // Routes are registered on the application before the server starts.
        register_outlook_routes(server_->application(), routes_);
        server_->start_bridge_server();

        // The lambdas only append to vectors, which tests read after deliver_signals.
        QObject::connect(&email_bridge_, &EmailBridge::email_time_saved,
                         [this](qint64 case_id) { saved_cases_.push_back(case_id); });
        QObject::connect(&email_bridge_, &EmailBridge::email_received,
                         [this](const QString& sender, const QString& entry_id, const QString& subject) {
                             received_.emplace_back(sender.toStdString(), entry_id.toStdString());
                             received_subjects_.push_back(subject.toStdString());
                         });
    }

    fs::path database_file() const { return root() / "bridge.db"; }
    fs::path addin_folder() const { return root() / "OutlookAddInStatic"; }

    // Always sends the application/json content type, even for the raw non-JSON bodies some tests
    // post.
    Answer post(const std::string& path, const std::string& body) {
        httplib::Client client("127.0.0.1", server_->bridge_port());
        auto result = client.Post(path, body, "application/json");
        return to_answer(result);
    }
    Answer post(const std::string& path, const json& body) { return post(path, body.dump()); }

    Answer get(const std::string& path) {
        httplib::Client client("127.0.0.1", server_->bridge_port());
        return to_answer(client.Get(path));
    }

    // A missing result fails the test but still returns a default Answer, so callers carry on with
    // status 0.
    static Answer to_answer(const httplib::Result& result) {
        if (!result) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        Answer answer{result->status, json(), result->body, result->get_header_value("Content-Type")};
        // The false argument makes parse return a discarded value instead of throwing, so non-JSON
        // pages still give an Answer.
        answer.body = json::parse(result->body, nullptr, false);
        return answer;
    }

    // Returns the new case id, which tests use in request bodies and in expected suggestions.
    long long add_case(const std::string& name) {
        auto db = connection();
        cases::CaseRecord record;
        record.name = name;
        return cases::insert_case(*db, record);
    }

    // Writes an Email entry with a fixed date and 0.5 hours straight through SQL. An empty
    // entry_id is stored as NULL, so such rows never match an already-logged lookup. These rows
    // are what the suggested-case counts are built from.
    void add_entry(long long case_id, const std::string& sender, const std::string& entry_id = "") {
        auto db = connection();
        SQLite::Statement insert(
            *db,
            "INSERT INTO time_entries (case_id, type, date, hours, sender, outlook_entry_id) "
            "VALUES (?, 'Email', '01-02-2026', 0.5, ?, ?)");
        insert.bind(1, static_cast<std::int64_t>(case_id));
        insert.bind(2, sender);
        if (entry_id.empty()) {
            insert.bind(3);
        } else {
            insert.bind(3, entry_id);
        }
        insert.exec();
    }

    // Opens a new connection on each call, so the caller owns it and reads what the server has
    // committed so far.
    std::unique_ptr<SQLite::Database> connection() const { return db::open_connection(database_file()); }

    // table is pasted into the SQL, which lets callers pass a WHERE clause along with the table
    // name.
    long long count(const std::string& table) const {
        auto db = connection();
        return db->execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
    }

    void deliver_signals() { QCoreApplication::processEvents(); }

    // Uses the manual clock's fixed instant in local time and the MM-dd-yyyy form the save
    // endpoints write.
    std::string today() const {
        return QDateTime::fromSecsSinceEpoch(NOW_SECONDS).date().toString("MM-dd-yyyy").toStdString();
    }

    static constexpr qint64 NOW_SECONDS = 1'789'000'000;  // 2026-09-10, mid-day UTC
    // Must stay declared above logger_, buckets_ and routes_, which are built from it, because
    // members initialize in declaration order.
    ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(NOW_SECONDS))};
    app_log::Logger logger_{clock_};
    RateBuckets buckets_{clock_};
    EmailBridge email_bridge_;
    RuntimeReportStore reports_;
    // addin_folder() relies on root() from the base class, which is already constructed when this
    // member initializes.
    OutlookRouteContext routes_{email_bridge_, reports_, clock_, addin_folder()};
    std::unique_ptr<BridgeServer> server_;
    std::vector<qint64> saved_cases_;
    std::vector<std::pair<std::string, std::string>> received_;
    std::vector<std::string> received_subjects_;
};

// Checks the error envelope: the status, a JSON content type, ok set to false (a missing ok
// defaults to true and fails), and the exact error text.
inline void expect_failure(const Answer& answer, int status, const std::string& message) {
    EXPECT_EQ(answer.status, status) << answer.raw;
    EXPECT_EQ(answer.content_type, "application/json");
    ASSERT_TRUE(answer.body.is_object()) << answer.raw;
    EXPECT_EQ(answer.body.value("ok", true), false);
    EXPECT_EQ(answer.body.value("error", ""), message);
}

}  // namespace qv::bridge::testing
