/*
 * Sets up a fresh database for the intake tests: it opens a database file in the temporary
 * app-data folder, creates the schema, and offers helpers that add cases, queue items through the
 * receiver's own insert and read one value back with SQL. The db member is set up by its
 * initializer, so it already exists when the constructor body creates the schema.
 */
#pragma once
// A fresh data folder and database with cases, and phone items queued the way the receiver
// queues them.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "common/database.h"
#include "common/errors.h"
#include "mobile/intake/mobile_intake.h"
#include "mobile/items/mobile_sync_items.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace qv::testing {

// Runs the action and returns the message of an Error it throws, or "(nothing thrown)"; exceptions
// of any other type pass through to the caller.
template <typename Error, typename Action>
std::string failure_of(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

class MobileIntakeTest : public AppDataTest {
protected:
    MobileIntakeTest() { schema::initialize_database(*db); }

    long long add_case(const std::string& name) {
        cases::CaseRecord record;
        record.name = name;
        return cases::insert_case(*db, record);
    }

    // Queues an item through the receiver's insert; returns its row id.
    long long queue(const nlohmann::json& item) {
        const mobile_sync_items::MobileIntakeInsert result =
            mobile_sync_items::bridge_create_mobile_intake_item(*db, item);
        EXPECT_TRUE(result.inserted) << item.dump();
        return result.row_id.value_or(0);
    }

    long long count(const std::string& sql) { return db->execAndGet(sql).getInt64(); }

    std::string text(const std::string& sql) {
        SQLite::Column column = db->execAndGet(sql);
        return column.isNull() ? "<null>" : column.getString();
    }

    std::filesystem::path db_file() const { return app_data() / "pellamon.db"; }

    // The folder is created first so that the connection can make its file inside it.
    std::unique_ptr<SQLite::Database> db = [this] {
        std::filesystem::create_directories(app_data());
        return db::open_connection(db_file());
    }();
};

}  // namespace qv::testing
