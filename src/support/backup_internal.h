#pragma once
// What backup creation, validation and restore share inside this library: the member naming and
// the progress bookkeeping (one tracker per operation, passed down so nested parts, such as the
// self-validation of a new archive or the validation that opens a restore, add to one plan).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/backup_archive.h"

namespace qv::backup {

inline constexpr const char* DATA_PREFIX = "data/";

bool ends_with(std::string_view text, std::string_view suffix);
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

// validate_backup_archive's rules, adding the bytes it reads to `tracker`'s plan and progress.
nlohmann::json validate_archive(const fs::path& archive_path, ProgressTracker& tracker);

}  // namespace qv::backup
