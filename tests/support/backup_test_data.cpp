#include "backup_test_data.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/app_paths.h"
#include "common/database.h"
#include "records/schema.h"
#include "support/temp_app_data.h"

namespace fs = std::filesystem;

namespace qv::testing {

void seed_data_folder(const fs::path& root, int cases) {
    app_paths::ensure_standard_directories(root);
    {
        auto db = db::open_connection(root / "pellamon.db");
        schema::initialize_database(*db);
        for (int i = 0; i < cases; ++i) {
            SQLite::Statement insert(*db, "INSERT INTO cases (name, client_name) VALUES (?, ?)");
            insert.bind(1, "Case " + std::to_string(i));
            insert.bind(2, "Client " + std::to_string(i));
            insert.exec();
        }
    }
    write_file(root / "beta_settings.json", R"({"version": 1, "backup_reminders_enabled": true})");
    write_file(root / "update_settings.json", nlohmann::json{{"automatically_check_at_startup", true},
                                                             {"skipped_version", ""},
                                                             {"highest_catalog_version", 4},
                                                             {"highest_desktop_release", "v5.0"},
                                                             {"highest_android_release", "4.0.0"}}
                                                  .dump(2));
    write_file(root / "Invoices" / "case-1" / "Smith Invoice.pdf",
               std::string("%PDF-1.4\n") + std::string(5000, 'p'));
    write_file(root / "localhost.crt", "-----BEGIN CERTIFICATE-----\n");
    write_file(root / "localhost.key", "-----BEGIN PRIVATE KEY-----\n");
    write_file(root / "installation_identity.json", R"({"installation_id": "local"})");
    write_file(root / "Logs" / "application.log", "2026-08-12 10:00:00,000 INFO started\n");
}

std::map<std::string, std::string> folder_state(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        if (it.depth() == 0 && relative == "Temp") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) {
            out[relative.generic_string()] = read_file(it->path());
        }
    }
    return out;
}

std::size_t temp_entries(const fs::path& root) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "Temp")) {
        ++n;
    }
    return n;
}

std::string run_command(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status) {
            *status = -1;
        }
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = ::pclose(pipe);
    if (status) {
        *status = rc;
    }
    return out;
}

}  // namespace qv::testing
