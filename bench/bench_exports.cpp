// Spreadsheet exports of 100,000 rows, with Google Benchmark: the CSV encoding alone, and the
// Time Entries export end to end (reading the rows by id from the database, encoding, writing
// the file atomically). Both should stay well under a second.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/database.h"
#include "common/json_file.h"
#include "exports/csv_writer.h"
#include "exports/list_exports.h"
#include "records/schema.h"

namespace fs = std::filesystem;

namespace {

// Used for the seeded data, for the rows encoded and for the items-per-second figure, so the two
// benchmarks stay comparable.
constexpr int ROWS = 100000;

// The memos include an embedded double quote, a leading '=', non-ASCII letters and a newline, so
// the encoder meets more than plain text.
const char* const MEMOS[] = {"Discovery schedule and deposition dates", "Settlement offer, \"final\" terms",
                             "=HYPERLINK(\"http://example.com\")",
                             "Müller & Søn: review of the draft\nsecond line", "Filing deadline reminder"};

void BM_EncodeCsv(benchmark::State& state) {
    // The rows are built before the timed loop, so only building the table and encoding it are
    // measured.
    std::vector<std::vector<std::string>> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        rows.push_back({std::to_string(i), "Harper v. State 2024", "12-31-2026", "2026-12-31", "Phone Call",
                        std::to_string(i % 24) + ".25", "Yes", MEMOS[i % 5], "Uninvoiced", "", "L120",
                        "A104"});
    }
    for (auto _ : state) {
        // A new table is made each iteration, so rows never pile up from one iteration to the
        // next.
        qv::csv_export::CsvTable table({"Entry ID", "Case", "Date", "Date (ISO)", "Type", "Hours",
                                        "Hours Valid", "Memo", "Invoice Status", "Invoice Number",
                                        "Task Code", "Activity Code"});
        for (const auto& row : rows) {
            table.add_row(row);
        }
        // The encoded bytes are kept through DoNotOptimize, so the encoding cannot be dropped as
        // unused.
        benchmark::DoNotOptimize(table.bytes().data());
    }
    // The items count is iterations times 100,000, which makes the report show rows per second.
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_EncodeCsv)->Unit(benchmark::kMillisecond);

void BM_ExportTimeEntries(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "qv_bench_exports";
    fs::create_directories(folder);
    const fs::path database = folder / "pellamon.db";
    // The old database is deleted first, so each run starts from exactly 100,000 freshly seeded
    // entries.
    fs::remove(database);
    auto db = qv::db::open_connection(database);
    qv::schema::initialize_database(*db);
    std::vector<long long> ids;
    {
        qv::db::Transaction tx(*db);
        db->exec("INSERT INTO cases (name, client_name) VALUES ('Harper v. State 2024', 'Harper Holdings')");
        SQLite::Statement add(*db,
                              "INSERT INTO time_entries (case_id, type, date, hours, memo, task_code) "
                              "VALUES (1, 'Phone Call', ?, ?, ?, 'L120')");
        for (int i = 0; i < ROWS; ++i) {
            // Dates take the form 0M-DD-2026, with the month from 1 to 9 and the day from 10 to
            // 27; for example, i = 10 gives "02-20-2026".
            add.bind(1, "0" + std::to_string(1 + i % 9) + "-" + std::to_string(10 + i % 18) + "-2026");
            // Hours go from 0.25 to 2.00 in steps of a quarter hour.
            add.bind(2, 0.25 * (1 + i % 8));
            add.bind(3, MEMOS[i % 5]);
            add.exec();
            add.reset();
            // The ids are collected in insert order and handed to the export, which reads its rows
            // by these ids.
            ids.push_back(db->getLastInsertRowid());
        }
        tx.commit();
    }
    const fs::path target = folder / "time-entries.csv";
    for (auto _ : state) {
        // Each iteration runs the whole path: it reads the rows, encodes them, and writes the file
        // through a temporary so it is replaced as a whole.
        const auto table = qv::list_exports::time_entries_csv(*db, ids);
        qv::json_file::write_bytes_atomic(target, table.bytes(), folder / "time-entries.csv.tmp");
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
    // The connection is closed before remove_all deletes the folder that holds its file.
    db.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_ExportTimeEntries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
