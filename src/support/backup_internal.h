#pragma once
// What backup creation, validation and restore share inside this library: the member naming and
// the progress bookkeeping (one tracker per operation, passed down so nested parts, such as the
// self-validation of a new archive or the validation that opens a restore, add to one plan).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/backup_archive.h"

namespace qv::zip_io {
class Reader;
}

namespace qv::backup {

inline constexpr const char* DATA_PREFIX = "data/";

bool ends_with(std::string_view text, std::string_view suffix);
// True for the record of the database: its path ends in ".db" as Windows reads the name.
bool is_database_record(std::string_view path);
// Components joined with forward slashes.
std::string join_components(const std::vector<std::string>& parts);

class ProgressTracker {
public:
    explicit ProgressTracker(const Observer& observer) : observer_(observer) {}

    // Starts a step: stops here when asked to, tells the step hook, reports the new step.
    void step(std::string_view name);
    // Adds bytes the operation now knows it will read or write.
    void plan(std::uint64_t bytes);
    // Counts bytes read or written; stops when asked to.
    void advance(std::uint64_t bytes);
    // Throws BackupCancelled when a stop has been asked for.
    void check_stop() const;
    bool stop_requested() const;

private:
    void report();

    const Observer& observer_;
    std::string step_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t reported_ = 0;
};

// What validation adds to the plan once it has read the manifest, before it counts any byte.
enum class ValidationPlan {
    own,                       // the listed bytes it reads
    own_and_extract_all,       // and extracting every listed file afterwards (a restore)
    own_and_extract_database,  // and extracting the database afterwards (a restore summary)
    planned_by_caller,         // nothing: the caller planned it all (a new archive's self-check)
};

// validate_backup_archive's rules, counting the bytes it reads in `tracker`.
nlohmann::json validate_archive(const fs::path& archive_path, ProgressTracker& tracker,
                                ValidationPlan plan = ValidationPlan::own);
// The same rules over an archive already opened (from a file or from memory).
nlohmann::json validate_archive(const zip_io::Reader& reader, ProgressTracker& tracker,
                                ValidationPlan plan = ValidationPlan::own);

// The longest any check of an archived database may take; a database that needs more is refused.
inline constexpr std::chrono::seconds STAGED_DATABASE_TIME_LIMIT{300};

// The database of an archive, copied out of it and opened read-only. Triggers, views and
// functions of its schema stay inert on this connection, and every statement run on it ends when
// the tracker's stop is asked for (BackupCancelled) or when the time budget is spent
// (BackupValidationError): a hostile file can neither run code nor keep a worker busy forever.
class StagedDatabase {
public:
    StagedDatabase(const fs::path& file, const ProgressTracker& tracker,
                   std::chrono::steady_clock::duration budget = STAGED_DATABASE_TIME_LIMIT);
    ~StagedDatabase();
    StagedDatabase(const StagedDatabase&) = delete;
    StagedDatabase& operator=(const StagedDatabase&) = delete;

    // Refuses (BackupValidationError) a database holding any schema object this application does
    // not create (a trigger, a view, another table or index, a table or index of its names with
    // other columns or keys) or failing SQLite's quick check.
    void check();
    // The first column of the first row of `sql`.
    long long query_integer(const std::string& sql);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qv::backup
