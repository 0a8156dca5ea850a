// Start-up time: from starting a process until its main window is shown, against a data folder
// holding 100,000 time entries and 100,000 communications.
//
//   bench_startup [runs] [data-root]
//
// The parent seeds the data folder once, then starts itself as a child process per run, in turn
// as the application (`--child`, started as main() starts it) and as the floor, bench_bare_window
// (a bare Qt window with an empty table, linked against Qt Widgets alone). Each child prints a
// line at its first event-loop turn with the window shown, with its peak resident memory so far;
// the parent measures from just before the process start until it reads that line and prints
// both medians and their ratios.
//
// Both are measured on Qt's offscreen platform, which draws into memory and talks to no window
// system, and, when DISPLAY names an X server (run it under xvfb-run), on xcb as well: there a
// window is created and mapped as on a desktop, a fixed cost both programs pay.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <sys/resource.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "app/billing_self_check.h"
#include "app/mobile_wiring.h"
#include "app/startup.h"
#include "app/tour_wiring.h"
#include "app/update_wiring.h"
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

// Both children print the same line at their first event-loop turn after the window is shown:
// "shown <peak resident KiB>", then end at once (closing the real window would ask about backups).
void report_shown_and_exit() {
    QTimer::singleShot(0, qApp, []() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("shown %ld\n", usage.ru_maxrss);
        std::fflush(stdout);
        std::_Exit(0);
    });
}

// The application as main() starts it, with the same hooks.
int run_child(int argc, char** argv) {
    qv::app_paths::set_program_path(fs::read_symlink("/proc/self/exe"));
    (void)argc;
    (void)argv;
    qv::app::StartupOptions options;
    qv::app::add_update_hooks(options.hooks);
    qv::app::add_tour_hooks(options.hooks);
    qv::app::add_mobile_hooks(options.hooks);
    qv::app::add_billing_self_check(options);
    options.on_window_shown = [](qv::app::AppContext&) { report_shown_and_exit(); };
    qv::app::Startup startup(std::move(options));
    if (auto code = startup.start()) {
        return *code;
    }
    return startup.exec();
}

struct Sample {
    double ms = 0;
    long peak_kib = 0;
};

std::optional<Sample> run_once(const fs::path& root, const QString& mode, const QString& platform) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", QString::fromStdString(root.string()));
    env.insert("QT_QPA_PLATFORM", platform);
    child.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    if (mode == "--bare") {
        child.start(QCoreApplication::applicationDirPath() + "/bench_bare_window", {});
    } else {
        child.start(QCoreApplication::applicationFilePath(), {mode});
    }
    QByteArray output;
    double ms = 0;
    while (child.waitForReadyRead(60000)) {
        output += child.readAllStandardOutput();
        if (output.contains('\n')) {
            ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    child.waitForFinished(60000);
    const QList<QByteArray> words = output.trimmed().split(' ');
    if (ms == 0 || words.size() != 2 || words[0] != "shown") {
        std::cerr << mode.toStdString() << ": the window was not shown (exit " << child.exitCode() << ")\n"
                  << child.readAllStandardError().toStdString();
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        return std::nullopt;
    }
    return Sample{ms, words[1].toLong()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    QStringList platforms{"offscreen"};
    if (!qEnvironmentVariable("DISPLAY").isEmpty()) {
        platforms << "xcb";
    }
    std::printf("start-up to the first event-loop turn with the window shown, %d runs each,\n"
                "%d time entries and %d communications:\n", runs, ROWS, ROWS);
    if (platforms.size() == 1) {
        std::printf("(no DISPLAY: offscreen only; under xvfb-run it measures on xcb as well, where a\n"
                    " window is really created and mapped)\n");
    }
    for (const QString& platform : platforms) {
        // One untimed start of each first: the first start creates the certificate and settings
        // files, and both programs find their libraries in the page cache afterwards.
        if (!run_once(root, "--child", platform) || !run_once(root, "--bare", platform)) {
            return 1;
        }
        std::vector<double> app_ms, bare_ms, app_kib, bare_kib;
        for (int i = 0; i < runs; ++i) {
            // Alternating, so a burst of load on the machine falls on both.
            const auto a = run_once(root, "--child", platform);
            const auto b = run_once(root, "--bare", platform);
            if (!a || !b) {
                return 1;
            }
            app_ms.push_back(a->ms);
            app_kib.push_back(static_cast<double>(a->peak_kib));
            bare_ms.push_back(b->ms);
            bare_kib.push_back(static_cast<double>(b->peak_kib));
        }
        const auto spread = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return std::to_string(v.front()).substr(0, 6) + ".." + std::to_string(v.back()).substr(0, 6);
        };
        std::printf("platform %s\n", qPrintable(platform));
        std::printf("  application  median %7.1f ms (%s)  peak memory %7.1f MiB\n", median(app_ms),
                    spread(app_ms).c_str(), median(app_kib) / 1024.0);
        std::printf("  bare window  median %7.1f ms (%s)  peak memory %7.1f MiB\n", median(bare_ms),
                    spread(bare_ms).c_str(), median(bare_kib) / 1024.0);
        std::printf("  ratio        time %.2fx  memory %.2fx\n", median(app_ms) / median(bare_ms),
                    median(app_kib) / median(bare_kib));
    }
    return 0;
}
