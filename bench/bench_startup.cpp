// Start-up time: from starting a process until its main window is shown, against a data folder
// holding 100,000 time entries and 100,000 communications.
//
//   bench_startup [runs] [data-root]
//
// The parent seeds the data folder once, then starts itself as a child process per run; the
// child runs the application's start-up and prints a line the moment the window is shown. The
// parent measures from just before the process start until it reads that line.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include "app/startup.h"
#include "common/app_paths.h"
#include "common/database.h"
#include "records/schema.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROWS = 100000;
constexpr int CASES = 200;

void seed(const fs::path& root) {
    const fs::path folder = root / "Pellamon";
    fs::create_directories(folder);
    auto db = qv::db::open_connection(folder / "pellamon.db");
    qv::schema::initialize_database(*db);
    if (db->execAndGet("SELECT COUNT(*) FROM time_entries").getInt() >= ROWS) {
        return;
    }
    qv::db::Transaction tx(*db);
    SQLite::Statement add_case(*db, "INSERT INTO cases (name, client_name) VALUES (?, ?)");
    for (int i = 1; i <= CASES; ++i) {
        add_case.bind(1, "Case " + std::to_string(i));
        add_case.bind(2, "Client " + std::to_string(i));
        add_case.exec();
        add_case.reset();
    }
    SQLite::Statement add_entry(*db,
                                "INSERT INTO time_entries (case_id, type, date, hours, memo) VALUES (?, ?, ?, ?, ?)");
    SQLite::Statement add_comm(*db,
                               "INSERT INTO communications (source, external_id, sender, timestamp, duration, "
                               "linked_case_id, memo) VALUES (?, ?, ?, ?, ?, ?, ?)");
    const char* types[] = {"Email", "Phone Call", "Meeting", "Text", "Other"};
    const char* sources[] = {"email", "call", "sms", "calendar", "note"};
    for (int i = 0; i < ROWS; ++i) {
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-%04d", i % 12 + 1, i % 28 + 1, 2020 + i % 7);
        add_entry.bind(1, i % CASES + 1);
        add_entry.bind(2, types[i % 5]);
        add_entry.bind(3, date);
        add_entry.bind(4, 0.1 * (i % 50 + 1));
        add_entry.bind(5, "Work item " + std::to_string(i));
        add_entry.exec();
        add_entry.reset();

        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:00+00:00", 2020 + i % 7, i % 12 + 1,
                      i % 28 + 1, i % 24, i % 60);
        add_comm.bind(1, sources[i % 5]);
        add_comm.bind(2, "ext-" + std::to_string(i));
        add_comm.bind(3, "sender" + std::to_string(i % 500) + "@example.com");
        add_comm.bind(4, stamp);
        add_comm.bind(5, 0.25);
        add_comm.bind(6, i % CASES + 1);
        add_comm.bind(7, "Captured item " + std::to_string(i));
        add_comm.exec();
        add_comm.reset();
    }
    tx.commit();
}

int run_child(int argc, char** argv) {
    qv::app_paths::set_program_path(fs::read_symlink("/proc/self/exe"));
    (void)argc;
    (void)argv;
    qv::app::StartupOptions options;
    options.on_window_shown = [](qv::app::AppContext&) {
        std::printf("shown\n");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    qv::app::Startup startup(std::move(options));
    if (auto code = startup.start()) {
        return *code;
    }
    return startup.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        return run_child(argc, argv);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "qv-bench-startup";
    seed(root);

    QCoreApplication app(argc, argv);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", QString::fromStdString(root.string()));
        if (!env.contains("QT_QPA_PLATFORM")) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        }
        child.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {"--child"});
        bool shown = false;
        while (!shown && child.waitForReadyRead(60000)) {
            shown = child.readAll().contains("shown");
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        child.waitForFinished(60000);
        if (!shown) {
            std::cerr << "run " << i << ": the window was not shown (exit " << child.exitCode() << ")\n"
                      << child.readAllStandardError().toStdString();
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to window shown, %d runs, %d time entries and %d communications:\n", runs, ROWS, ROWS);
    std::printf("  min %.1f ms  median %.1f ms  max %.1f ms\n", times.front(), times[times.size() / 2],
                times.back());
    return 0;
}
