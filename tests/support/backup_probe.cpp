// Runs one backup or restore and kills itself with SIGKILL when it reaches the named step, so
// tests can look at what a crash at that point leaves behind. "during:STEP" kills it once bytes
// have been counted inside that step (in the middle of writing the archive, for instance).
//   qv_backup_probe backup APP_DATA DESTINATION STEP
//   qv_backup_probe restore APP_DATA ARCHIVE STEP
#include <csignal>
#include <cstdio>
#include <string>

#include "common/database.h"
#include "support/backup_restore.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qv_backup_probe backup|restore APP_DATA ARCHIVE STEP\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path app_data = argv[2];
    const std::filesystem::path archive = argv[3];
    const std::string stop_at = argv[4];
    const std::string during = stop_at.rfind("during:", 0) == 0 ? stop_at.substr(7) : std::string();
    qv::backup::Observer observer;
    observer.on_step = [&stop_at](std::string_view step) {
        if (step == stop_at) {
            std::raise(SIGKILL);
        }
    };
    std::uint64_t at_step_start = 0;
    bool in_step = false;
    observer.on_progress = [&](std::string_view step, std::uint64_t done, std::uint64_t) {
        if (during.empty() || step != during) {
            return;
        }
        if (!in_step) {
            in_step = true;
            at_step_start = done;
        } else if (done > at_step_start) {
            std::raise(SIGKILL);
        }
    };
    try {
        if (mode == "backup") {
            auto db = qv::db::open_connection(app_data / "pellamon.db");
            qv::backup::create_backup_archive(app_data, app_data / "pellamon.db", *db, archive, "v5.0", 3,
                                              observer);
        } else {
            qv::backup::restore_backup_archive(archive, app_data, observer);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
