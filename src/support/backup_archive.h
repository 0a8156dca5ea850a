#pragma once
// The backup archive: a ZIP whose first member "backup_manifest.json" lists every archived file
// with its size and SHA-256, followed by one deflated member "data/<path>" per listed file.
// Creating one takes an online snapshot of the live database; validating one checks every rule
// before anything is extracted; the summary counts the records of the archived database.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/errors.h"

namespace SQLite {
class Database;
}

namespace qv::backup {

namespace fs = std::filesystem;

inline constexpr const char* BACKUP_FORMAT = "pellamon-backup";
inline constexpr int BACKUP_VERSION = 1;
inline constexpr const char* MANIFEST_NAME = "backup_manifest.json";
// Temporary folders of backups, summaries and restores inside "Temp" start with this.
inline constexpr const char* TEMPORARY_FOLDER_PREFIX = "qv-backup-";
inline constexpr std::size_t MAX_BACKUP_FILES = 10000;
inline constexpr std::uint64_t MAX_BACKUP_UNCOMPRESSED_BYTES = 5368709120ULL;
inline const std::vector<std::string> EXCLUDED_BACKUP_DIRECTORIES = {"Logs", "Temp", "Backups"};
inline const std::vector<std::string> IDENTITY_FILE_NAMES = {
    "installation_identity.json", "installation_identity.tmp", "installation_identity.lock",
    "installation_identity.invalid.json"};

// A refused archive; the text is shown to the user as it is.
class BackupValidationError : public ValidationError {
public:
    using ValidationError::ValidationError;
    const char* type_name() const noexcept override { return "BackupValidationError"; }
};

// A backup stopped on request: by the user, or because the application is closing. Nothing it
// had begun to write is left behind.
class BackupCancelled : public Error {
public:
    using Error::Error;
    const char* type_name() const noexcept override { return "BackupCancelled"; }
};

// Called with the name of each step as it starts ("snapshot", "hash", "write", "verify",
// "replace"; restore: "validate", "extract", "check", "swap:<n>", "commit", "cleanup"; summary:
// "validate", "summary", "check"). Tests throw from it to inject failures or stop there.
using StepHook = std::function<void(std::string_view step)>;

// Follows a long operation from the thread that runs it. `on_progress` receives the current step
// and the bytes read or written so far out of the bytes planned so far (the plan grows as the
// operation learns its files); calls are spaced out, not one per block. Setting `*stop` makes
// the operation throw BackupCancelled at its next block or step; an operation that must not be
// cut short (the swap of a restore) is given no flag.
struct Observer {
    StepHook on_step;
    std::function<void(std::string_view step, std::uint64_t done, std::uint64_t total)> on_progress;
    const std::atomic<bool>* stop = nullptr;
};

// A record path read as a forward-slash path with empty and "." components dropped; empty when
// the path is absolute, has no component or holds "..".
std::vector<std::string> normalise_record_path(const std::string& path);
// True for SQLite's side files ("-journal", "-wal", "-shm"), which never travel in a backup.
bool is_database_side_file(std::string_view name);

// The files that go into a backup besides the database snapshot: relative forward-slash paths of
// every regular file under the data folder (links and special files are skipped), in walk order.
std::vector<std::string> archived_files(const fs::path& app_data_directory, const fs::path& database_path);

// `connection` is the one the snapshot is copied from; it is used only by the calling thread.
fs::path create_backup_archive(const fs::path& app_data_directory, const fs::path& database_path,
                               SQLite::Database& connection, const fs::path& destination,
                               std::string_view app_version, int schema_version, const Observer& observer);
fs::path create_backup_archive(const fs::path& app_data_directory, const fs::path& database_path,
                               SQLite::Database& connection, const fs::path& destination,
                               std::string_view app_version, int schema_version,
                               const StepHook& on_step = {});

// The validated manifest; throws BackupValidationError with the message of the first broken rule.
nlohmann::json validate_backup_archive(const fs::path& archive_path, const Observer& observer = {});

struct RestoreSummary {
    std::string created_at;
    std::string schema_version;
    long long cases = 0;
    long long communications = 0;
    long long time_entries = 0;
    long long invoices = 0;
    std::string validation_status = "Validated";
    // The normalised path of every archived file, for check_restore_destinations.
    std::vector<std::vector<std::string>> paths;
};

// Validates, then checks the archived database (see StagedDatabase) and counts its rows, opened
// read-only from a temporary copy (removed afterwards). A database that is damaged or holds
// objects of its own is refused with BackupValidationError; other database errors pass through
// with SQLite's text.
RestoreSummary backup_restore_summary(const fs::path& archive_path, const fs::path& temp_directory,
                                      const Observer& observer = {});

// Extracts member "data/<normalised path>" into `target`, a new file created owner-only and never
// through a link; the bytes must again match the record's size and SHA-256 (the archive may have
// changed since it was validated). Throws FileError.
void extract_member(const fs::path& archive_path, const nlohmann::json& record, const fs::path& target);

// The same for many members: the archive is opened and its directory indexed once.
class MemberExtractor {
public:
    explicit MemberExtractor(const fs::path& archive_path);
    ~MemberExtractor();
    MemberExtractor(const MemberExtractor&) = delete;
    MemberExtractor& operator=(const MemberExtractor&) = delete;
    // `on_bytes` sees each block as it is written and may throw to stop (the file is removed).
    void extract(const nlohmann::json& record, const fs::path& target,
                 const std::function<void(std::uint64_t bytes)>& on_bytes = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

// prefix + "_" + local YYYY-MM-DD_HHMM + ".zip".
std::string backup_default_filename(
    std::string_view prefix, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A fresh, uniquely named folder inside `parent`, removed with its contents when the guard goes.
class TemporaryFolder {
public:
    TemporaryFolder(const fs::path& parent, std::string_view prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Refuses (BackupValidationError) a restore that would put a file where the data folder holds a
// folder, or need a folder where it holds a file or a link: such a swap would move a whole folder
// aside (and delete it with the rollback copies) or write through a link to somewhere else.
void check_restore_destinations(const fs::path& app_data_directory,
                                const std::vector<std::vector<std::string>>& paths);

// Temporary folders left in "Temp" by a process that was killed while backing up or summarising.
// Called at start-up before anything else touches the data folder.
void remove_stale_backup_temporaries(const fs::path& app_data_directory);

}  // namespace qv::backup
