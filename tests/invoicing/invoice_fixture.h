#pragma once
// A database file with the schema, a case and helpers to store time entries the way earlier
// releases and the bridge may have stored them, plus snapshots of a folder's files for checking
// that a failed invoice left nothing behind.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/clock.h"
#include "records/cases.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace qv::testing {

// Local midnight of a calendar date, as the system clock would report it.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour = 0, int minute = 0,
                                                 int second = 0);

// Every file under `root` (relative path -> content); directories as "<dir>".
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& root);

// Every row of the invoice tables and the invoice links of the entries, as text.
std::string billing_rows(SQLite::Database& db);

class InvoiceDatabaseTest : public ::testing::Test {
protected:
    InvoiceDatabaseTest();

    long long add_case(const std::string& name, const std::string& client = "Client");
    // `hours_sql` is an SQL literal, so tests choose the storage class: 1.5, '1,5', 'abc', NULL.
    long long add_entry(long long case_id, const std::string& date, const std::string& hours_sql,
                        const std::string& memo = "Work");
    cases::CaseRecord case_record(long long case_id);
    std::filesystem::path invoice_root() const { return dir.path() / "Invoices"; }
    int count(const std::string& sql) { return db->execAndGet(sql).getInt(); }

    TempDir dir;
    std::unique_ptr<SQLite::Database> db;
    ManualClock clock;
};

}  // namespace qv::testing
