#pragma once
// Progress bookkeeping shared by backup creation, validation and restore: one tracker per
// operation, passed down so nested parts (the self-validation of a new archive, the validation
// that opens a restore) add to the same plan.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/backup_archive.h"

namespace qv::backup {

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
