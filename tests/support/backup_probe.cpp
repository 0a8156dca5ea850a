// Runs one backup or restore and kills itself with SIGKILL when it reaches the named step, so
// tests can look at what a crash at that point leaves behind.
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
    auto hook = [&stop_at](std::string_view step) {
        if (step == stop_at) {
            std::raise(SIGKILL);
        }
    };
    try {
        if (mode == "backup") {
            auto db = qv::db::open_connection(app_data / "pellamon.db");
            qv::backup::create_backup_archive(app_data, app_data / "pellamon.db", *db, archive, "v5.0", 3,
                                              hook);
        } else {
            qv::backup::restore_backup_archive(archive, app_data, hook);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
