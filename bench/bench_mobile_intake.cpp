// Mobile Intake: the dialog's refresh over 10,000 queued items (query and table fill) and the
// import of a 1,000-item JSON file, with Google Benchmark. Also a seeding tool: with
// "--seed DIR [COUNT]" it queues COUNT phone items (default 40) in DIR/Pellamon/pellamon.db and
// writes DIR/mobile_items.json and DIR/mobile_items.csv for trying the dialog and the import by
// hand (APPDATA=DIR ./run.sh).
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTableWidget>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/database.h"
#include "mobile/intake/mobile_intake_import.h"
#include "mobile/intake/ui/mobile_intake_dialog.h"
#include "mobile/items/mobile_sync_items.h"
#include "records/schema.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"
#include "ui/ui_accessibility.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* const NAMES[] = {"Ann Harper", "Bo Okafor", "Cy Lindqvist",
                             "Di Moreau",  "Ed Tanaka", "Flo Alvarez"};

// A phone item as the companion app sends it; `prefix` keeps files and the queue apart.
json phone_item(int i, const std::string& prefix) {
    // Source cycles with i % 5. Index 0 ("call") and 1 ("sms") are the only kinds that get a
    // contact, number and direction below; indices 2 to 4 get a title instead.
    static const char* const sources[] = {"call", "sms", "note", "photo", "voice_note"};
    const char* source = sources[i % 5];
    char stamp[40];
    // Each timestamp field is derived from i and stays in range: month 1–12, day 1–28 (valid in
    // every month), hour 8–17, minute 0–59. For i = 13 that gives month 2, day 14, hour 11, minute
    // 13.
    std::snprintf(stamp, sizeof stamp, "2026-%02d-%02dT%02d:%02d:00Z", 1 + i % 12, 1 + i % 28, 8 + i % 10,
                  i % 60);
    // The external id is the prefix plus the index. The same i therefore yields distinct ids for
    // queued, imported and CSV items.
    json item = {{"source", source}, {"external_id", prefix + std::to_string(i)}, {"timestamp", stamp}};
    if (i % 5 < 2) {
        item["contact"] = NAMES[i % 6];
        // The suffix runs from 10 to 99, so there are always two digits after "01". For i = 95, 10
        // + 95 % 90 = 15, which gives "+1 555 0115".
        item["phone_number"] = "+1 555 01" + std::to_string(10 + i % 90);
        // Calls and sms items cover both parities of i, so both directions appear.
        item["direction"] = i % 2 == 0 ? "incoming" : "outgoing";
    } else {
        item["title"] = std::string("Site visit ") + std::to_string(i);
    }
    if (i % 5 == 0) {
        // Only call items (i % 5 == 0) get a duration, in quarter steps from 0.25 to 1.0. For i =
        // 5, 0.25 * (1 + 1) = 0.5.
        item["duration"] = 0.25 * (1 + i % 4);
    }
    // Every third item gets a memo. The rest get an empty string rather than no key, so every item
    // has a memo field.
    item["memo"] = i % 3 == 0 ? "Follow up on the lease renewal" : "";
    return item;
}

void seed(SQLite::Database& db, int count) {
    // This runs on every call, before the count check, so the count query also works on a fresh
    // file.
    qv::schema::initialize_database(db);
    // Seeding is skipped once the queue holds at least count rows. The fixture and repeated --seed
    // runs then reuse an existing file instead of adding another batch.
    if (db.execAndGet("SELECT COUNT(*) FROM mobile_intake_queue").getInt() >= count) {
        return;
    }
    // All inserts below are committed together at tx.commit().
    qv::db::Transaction tx(db);
    for (const char* name : {"Harper v. State", "Okafor Holdings", "Moreau Estate"}) {
        // The statement is prepared fresh for each name. OR IGNORE turns a conflicting row into a
        // no-op rather than an error, which matters when seeding runs again over a queue smaller
        // than count.
        SQLite::Statement add_case(db, "INSERT OR IGNORE INTO cases (name) VALUES (?)");
        add_case.bind(1, name);
        add_case.exec();
    }
    // Earlier communications give some senders a suggested case.
    db.exec(
        "INSERT OR IGNORE INTO communications (source, external_id, contact, linked_case_id) VALUES "
        "('call', 'seed-1', 'Ann Harper', 1), ('sms', 'seed-2', 'Bo Okafor', 2), ('call', 'seed-3', 'Di "
        "Moreau', 3)");
    for (int i = 0; i < count; ++i) {
        // Queue rows are created through bridge_create_mobile_intake_item rather than raw SQL, so
        // that function decides their shape.
        qv::mobile_sync_items::bridge_create_mobile_intake_item(db, phone_item(i, "queued-"));
    }
    tx.commit();
}

// The JSON items use "imported-" ids and the CSV items use "csv-" ids, so importing both files
// creates separate items.
void write_import_files(const fs::path& folder, int count) {
    json items = json::array();
    for (int i = 0; i < count; ++i) {
        items.push_back(phone_item(i, "imported-"));
    }
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(folder / "mobile_items.json") << items.dump(2);
    std::ofstream csv(folder / "mobile_items.csv");
    // The header fixes the column order, and the cell calls below must follow it.
    csv << "source,external_id,timestamp,contact,phone_number,direction,duration,title,memo\n";
    for (int i = 0; i < count; ++i) {
        const json item = phone_item(i, "csv-");
        // A missing key gives an empty cell so the columns stay aligned. Strings are quoted as
        // they are, and numbers go through dump, so a duration of 0.5 becomes "0.5".
        auto cell = [&](const char* key) {
            if (!item.contains(key)) {
                return std::string();
            }
            const std::string text = item[key].is_string() ? item[key].get<std::string>() : item[key].dump();
            return "\"" + text + "\"";
        };
        csv << cell("source") << ',' << cell("external_id") << ',' << cell("timestamp") << ','
            << cell("contact") << ',' << cell("phone_number") << ',' << cell("direction") << ','
            << cell("duration") << ',' << cell("title") << ',' << cell("memo") << '\n';
    }
}

// Both benchmarks share this fixture through fixture(). Declaration order matters: folder, prompts
// and db must come before page, which takes *db and prompts, and page must come before ui.
struct Fixture {
    Fixture()
        : folder(fs::temp_directory_path() / "qv-bench-intake"),
          db((fs::create_directories(folder), qv::db::open_connection(folder / "pellamon.db"))),
          page{*db, prompts, [](const QString&) {}, []() -> QWidget* { return nullptr; }},
          ui{page, qv::records_ui::exec_dialog, {}, {}, {}} {
        // The file sits in a fixed temporary folder, so a later run finds 10,000 items already
        // queued and skips seeding.
        seed(*db, 10000);
        write_import_files(folder, 1000);
    }
    fs::path folder;
    qv::ui::ScriptedPrompts prompts;
    std::unique_ptr<SQLite::Database> db;
    qv::ui::PageContext page;
    qv::mobile_intake_ui::MobileIntakeUiContext ui;
};

Fixture& fixture() {
    // The fixture is built on first use, inside a benchmark, which runs after main has created the
    // QApplication that the dialog's widgets need.
    static Fixture f;
    return f;
}

void BM_IntakeRefreshOver10000Items(benchmark::State& state) {
    Fixture& f = fixture();
    // The dialog is built outside the loop, so only refresh_table is timed.
    qv::mobile_intake_ui::MobileIntakeDialog dialog(f.ui);
    for (auto _ : state) {
        dialog.refresh_table();
    }
    state.counters["rows"] = dialog.table()->rowCount();
}
BENCHMARK(BM_IntakeRefreshOver10000Items)->Unit(benchmark::kMillisecond);

void BM_Import1000Items(benchmark::State& state) {
    Fixture& f = fixture();
    // Argument 0 selects the JSON file and 1 selects the CSV file. ArgName labels the runs csv:0
    // and csv:1.
    const fs::path file = f.folder / (state.range(0) == 0 ? "mobile_items.json" : "mobile_items.csv");
    std::size_t created = 0;
    for (auto _ : state) {
        // Rolled back each time, so every round imports 1,000 new items into the 10,000 queued.
        qv::db::Transaction tx(*f.db);
        created = qv::mobile_intake::import_mobile_intake_path(*f.db, file).created;
    }
    // The counter reports only the last round's count.
    state.counters["created"] = static_cast<double>(created);
}
BENCHMARK(BM_Import1000Items)->Arg(0)->Arg(1)->ArgName("csv")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Seed mode returns before QApplication and benchmark setup, so it needs no display.
    if (argc >= 3 && std::strcmp(argv[1], "--seed") == 0) {
        const fs::path root = argv[2];
        // The database goes into a subfolder of DIR, while the import files are written to DIR
        // itself.
        const fs::path folder = root / "Pellamon";
        fs::create_directories(folder);
        auto db = qv::db::open_connection(folder / "pellamon.db");
        // With COUNT 0, or non-numeric text that atoi turns into 0, the count check is already met
        // and only the schema is set up.
        seed(*db, argc >= 4 ? std::atoi(argv[3]) : 40);
        // The import files always hold 25 items, whatever COUNT is.
        write_import_files(root, 25);
        std::printf("seeded %s\n", (folder / "pellamon.db").string().c_str());
        return 0;
    }
    // The offscreen platform is used unless the caller has set one, so widgets can be built
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt gets its own argv holding only the program name. The real argv then goes untouched to
    // benchmark::Initialize.
    int qt_argc = 1;
    char name[] = "bench_mobile_intake";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    qv::ui_accessibility::apply_theme_and_accessibility(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
