// Communication Hub refresh (the 300-row query plus the table fill) against 100,000
// communications, with Google Benchmark. Also a seeding tool: with "--seed DIR [COUNT]" it fills
// DIR/Pellamon/pellamon.db with cases and COUNT communications (default 300) for trying the hub
// by hand (APPDATA=DIR ./run.sh).
#include <QApplication>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/database.h"
#include "communications/ui/communication_details_dialog.h"
#include "communications/ui/communication_hub.h"
#include "records/schema.h"
#include "records/ui/dialog_runner.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"
#include "ui/ui_accessibility.h"

namespace fs = std::filesystem;

namespace {

// Returns at once if the communications table already holds count rows; otherwise it adds count
// new communications on top of those present, plus up to 40 cases, all in one transaction.
void seed(SQLite::Database& db, int count) {
    qv::schema::initialize_database(db);
    if (db.execAndGet("SELECT COUNT(*) FROM communications").getInt() >= count) {
        return;
    }
    qv::db::Transaction tx(db);
    // OR IGNORE turns a rejected case insert into a skip rather than an exception, so a failed
    // case does not abort the whole seeding transaction.
    SQLite::Statement add_case(db, "INSERT OR IGNORE INTO cases (name, client_name) VALUES (?, ?)");
    const char* clients[] = {"Harper", "Okafor", "Lindqvist", "Moreau", "Tanaka", "Alvarez", "Novak", "Brennan"};
    for (int i = 0; i < 40; ++i) {
        // Case names run from year 2020 to 2059, with the eight client names repeating.
        add_case.bind(1, std::string(clients[i % 8]) + " v. State " + std::to_string(2020 + i));
        add_case.bind(2, std::string(clients[i % 8]) + " Holdings");
        add_case.exec();
        add_case.reset();
    }
    SQLite::Statement add(db,
                          "INSERT INTO communications (source, external_id, sender, contact, timestamp, direction, "
                          "duration, linked_case_id, memo, billing_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const char* sources[] = {"email", "calendar", "sms", "call", "note", "photo", "voice_note"};
    const char* statuses[] = {"unbilled", "unbilled", "billed", "ignored"};
    const char* memos[] = {"Discovery schedule and deposition dates", "Settlement offer follow-up",
                           "Client intake questions", "Filing deadline reminder", "Expert witness availability"};
    for (int i = 0; i < count; ++i) {
        const char* source = sources[i % 7];
        char stamp[40];
        // The month runs from 1 to 12, the day from 1 to 28, the hour from 8 to 17 and the minute
        // from 0 to 59, all at a fixed -05:00 offset; for example, i = 13 gives
        // 2026-02-14T11:13:00-05:00.
        std::snprintf(stamp, sizeof stamp, "2026-%02d-%02dT%02d:%02d:00-05:00", 1 + i % 12, 1 + i % 28, 8 + i % 10,
                      i % 60);
        add.bind(1, source);
        add.bind(2, std::string(source) + "-" + std::to_string(i));
        add.bind(3, std::string(clients[i % 8]) + "." + std::to_string(i % 50) + "@example.com");
        add.bind(4, "+1 555 01" + std::to_string(10 + i % 90));
        add.bind(5, stamp);
        // E-mails are incoming and calendar items are meetings; every other source is outgoing.
        add.bind(6, std::strcmp(source, "email") == 0 ? "incoming" : (std::strcmp(source, "calendar") == 0 ? "meeting" : "outgoing"));
        add.bind(7, 0.25 * (1 + i % 8));
        // One communication in three is left unlinked (NULL); the rest go to case ids 1 through
        // 40.
        if (i % 3 == 0) add.bind(8); else add.bind(8, 1 + i % 40);
        add.bind(9, memos[i % 5]);
        // Half of the rows are unbilled, a quarter billed and a quarter ignored.
        add.bind(10, statuses[i % 4]);
        add.exec();
        add.reset();
    }
    tx.commit();
}

// The members are built in declaration order: prompts and db come before page, which binds to
// both, and page comes before ui, which is built from it.
struct Fixture {
    Fixture()
        : db(qv::db::open_connection(fs::temp_directory_path() / "qv-bench-hub.db")),
          page{*db, prompts, [](const QString&) {}, []() -> QWidget* { return nullptr; }},
          ui{page, qv::records_ui::exec_dialog, {}, {}} {
        // The database file under the temporary folder survives between runs, so later runs return
        // from seed without inserting.
        seed(*db, 100000);
    }
    qv::ui::ScriptedPrompts prompts;
    std::unique_ptr<SQLite::Database> db;
    qv::ui::PageContext page;
    qv::communications_ui::CommunicationsUiContext ui;
};

void BM_HubRefreshOver100000Communications(benchmark::State& state) {
    // Static, so the 100,000-row database is seeded at most once per process, even when the
    // benchmark is repeated.
    static Fixture f;
    qv::communications_ui::CommunicationHubDialog hub(f.ui);
    hub.resize(1100, 760);
    for (auto _ : state) {
        // Only refresh_table is timed; the dialog is built and sized before the loop.
        hub.refresh_table();
    }
}
BENCHMARK(BM_HubRefreshOver100000Communications)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The seeding mode returns before any Qt application or benchmark setup is created.
    if (argc >= 3 && std::strcmp(argv[1], "--seed") == 0) {
        const fs::path folder = fs::path(argv[2]) / "Pellamon";
        fs::create_directories(folder);
        auto db = qv::db::open_connection(folder / "pellamon.db");
        seed(*db, argc >= 4 ? std::atoi(argv[3]) : 300);
        std::printf("seeded %s\n", (folder / "pellamon.db").string().c_str());
        return 0;
    }
    // Falls back to the offscreen platform so the widgets can be built without a display, while an
    // explicit setting is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt gets its own one-entry argument list, so benchmark flags are left untouched for
    // benchmark::Initialize.
    int qt_argc = 1;
    char name[] = "bench_hub";
    char* qt_argv[] = {name, nullptr};
    QApplication app(qt_argc, qt_argv);
    qv::ui_accessibility::apply_theme_and_accessibility(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
