// Backup and validation of a large data folder (a 500 MB database and 2,000 invoice PDFs),
// timed side by side with "zip -r" plus "sha256sum" of the same folder in the same run.
//   bench_backup [FOLDER] [DATABASE_MB] [PDFS]
// The folder is seeded when it holds no database yet and kept for later runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/app_paths.h"
#include "common/database.h"
#include "records/schema.h"
#include "support/backup_archive.h"

namespace fs = std::filesystem;

namespace {

// Subtracts on the monotonic steady clock, so a change to the system time during a run cannot make
// a figure negative or jump, and returns the span as fractional seconds.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the schema, then adds database_mb rows of 1 MiB each to a filler table, then writes pdfs
// small PDF-shaped files spread over case folders; an existing invoice file of the same name is
// truncated and rewritten.
void seed(const fs::path& root, int database_mb, int pdfs) {
    qv::app_paths::ensure_standard_directories(root);
    auto db = qv::db::open_connection(root / "pellamon.db");
    qv::schema::initialize_database(*db);
    db->exec("CREATE TABLE IF NOT EXISTS bench_filler (payload BLOB)");
    // One transaction around all filler inserts, so the database_mb rows commit together instead
    // of one commit per megabyte.
    SQLite::Transaction tx(*db);
    // Half random (incompressible, like attachments), half repetitive text (like records).
    for (int i = 0; i < database_mb; ++i) {
        // With the default 500, even rows (250 of them) are random bytes and odd rows (250) are
        // one repeated character, each 1,048,576 bytes long.
        db->exec(i % 2 == 0 ? "INSERT INTO bench_filler VALUES (randomblob(1048576))"
                            : "INSERT INTO bench_filler VALUES (CAST(printf('%.*c', 1048576, 'x') AS BLOB))");
    }
    tx.commit();
    // The page text is built once and shared by every file, so the files differ only in their
    // header line; its 1,200 lines cycle their vertical position from 700 down to 641.
    std::string page;
    for (int i = 0; i < 1200; ++i) {
        page += "BT /F1 10 Tf 72 " + std::to_string(700 - i % 60) + " Td (Professional services, line " +
                std::to_string(i) + ") Tj ET\n";
    }
    for (int i = 0; i < pdfs; ++i) {
        // i % 200 spreads the files over at most 200 case folders; the default 2,000 PDFs give ten
        // per folder.
        const fs::path file = root / "Invoices" / ("case-" + std::to_string(i % 200)) /
                              ("Invoice " + std::to_string(i) + ".pdf");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "%PDF-1.4\n% invoice " << i << "\n" << page << "%%EOF\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The output folder is taken from root.parent_path(), so it sits beside the data folder and
    // never inside what is backed up, zipped or hashed.
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qv_bench_backup" / "Pellamon";
    // std::atoi gives 0 for a non-numeric argument, which seeds an empty filler table or no PDFs.
    const int database_mb = argc > 2 ? std::atoi(argv[2]) : 500;
    const int pdfs = argc > 3 ? std::atoi(argv[3]) : 2000;
    // Seeding happens only when the database file is missing, so the size arguments are ignored
    // once a folder has been seeded.
    if (!fs::exists(root / "pellamon.db")) {
        std::printf("seeding %s (%d MB database, %d PDFs)...\n", root.c_str(), database_mb, pdfs);
        seed(root, database_mb, pdfs);
    }
    const fs::path out = root.parent_path() / "out";
    // Emptying the output folder first means every run writes fresh archives; zip would otherwise
    // add to an existing plain.zip.
    fs::remove_all(out);
    fs::create_directories(out);

    auto start = std::chrono::steady_clock::now();
    {
        // The connection lives only inside this block, so closing it is counted in the backup time
        // before the timer is read.
        auto db = qv::db::open_connection(root / "pellamon.db");
        // create_backup_archive validates the finished archive before moving it into place.
        qv::backup::create_backup_archive(root, root / "pellamon.db", *db, out / "backup.zip", "v5.0", 3);
    }
    // This figure covers opening the connection, the backup with its own validation, and closing.
    const double ours = seconds_since(start);
    start = std::chrono::steady_clock::now();
    // Validation is timed again on its own to show how much of the backup figure it accounts for.
    qv::backup::validate_backup_archive(out / "backup.zip");
    const double validation = seconds_since(start);

    // The same backup the way the window runs it: progress reports and a stop flag watched.
    std::atomic<bool> stop{false};
    // Counts progress callbacks; the lambda captures it by reference, so it must outlive the
    // observed backup call.
    long reports = 0;
    qv::backup::Observer observer;
    // The flag is never set, so this run measures only the cost of checking it, not a cancelled
    // backup.
    observer.stop = &stop;
    observer.on_progress = [&reports](std::string_view, std::uint64_t, std::uint64_t) { ++reports; };
    start = std::chrono::steady_clock::now();
    {
        auto db = qv::db::open_connection(root / "pellamon.db");
        qv::backup::create_backup_archive(root, root / "pellamon.db", *db, out / "observed.zip", "v5.0", 3,
                                          observer);
    }
    const double observed = seconds_since(start);

    const std::string folder = root.string();
    // Both the zip and the find skip Logs, Temp and Backups, so the baseline compresses and hashes
    // the same set of files; the hashes go to /dev/null because only the time matters.
    const std::string command = "cd '" + folder + "' && zip -q -r '" + (out / "plain.zip").string() +
                                "' . -x 'Logs/*' 'Temp/*' 'Backups/*' && find . -type f -not -path './Logs/*' "
                                "-not -path './Temp/*' -not -path './Backups/*' -print0 | xargs -0 sha256sum "
                                "> /dev/null";
    start = std::chrono::steady_clock::now();
    // The steps are chained with &&, so a failure of either one gives a nonzero status and ends
    // the bench with 1, leaving the output folder in place.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "zip/sha256sum failed\n");
        return 1;
    }
    const double baseline = seconds_since(start);

    std::printf("backup (snapshot, hash, write, self-validation): %.2f s, archive %.1f MB\n", ours,
                static_cast<double>(fs::file_size(out / "backup.zip")) / 1048576.0);
    std::printf("validation alone:                                %.2f s\n", validation);
    std::printf("backup with progress reports and stop flag:      %.2f s, %ld reports\n", observed, reports);
    std::printf("zip -r + sha256sum:                              %.2f s, archive %.1f MB\n", baseline,
                static_cast<double>(fs::file_size(out / "plain.zip")) / 1048576.0);
    // Above 1 means the backup was slower than the baseline; for example, 6.0 s over 4.0 s prints
    // 1.50.
    std::printf("ratio backup / baseline:                         %.2f\n", ours / baseline);
    // Only the archives are removed; the seeded data folder stays for later runs.
    fs::remove_all(out);
    return 0;
}
