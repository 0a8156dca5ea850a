/*
 * Helpers the backup code shares, plus the progress tracker. The tracker grows its total through
 * plan and its done count through advance. It calls the observer's progress hook from report
 * whenever a step starts or enough bytes have passed since the last report. The stop flag is
 * checked at each step and after each advance, which ends the operation with BackupCancelled.
 */
#include "support/backup_internal.h"

#include <algorithm>

#include "support/windows_names.h"

namespace qv::backup {

namespace {

// Reports are spaced so that a large backup sends a few hundred, not one per block.
constexpr std::uint64_t REPORTS_PER_PLAN = 400;
constexpr std::uint64_t MIN_REPORT_BYTES = 256 * 1024;

}  // namespace

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_database_record(std::string_view path) {
    return ends_with(fold_windows_path(path), ".db");
}

std::string join_components(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) {
            out += '/';
        }
        out += part;
    }
    return out;
}

bool ProgressTracker::stop_requested() const {
    return observer_.stop != nullptr && observer_.stop->load();
}

void ProgressTracker::check_stop() const {
    if (stop_requested()) {
        throw BackupCancelled("The backup was cancelled.");
    }
}

void ProgressTracker::step(std::string_view name) {
    check_stop();
    step_ = std::string(name);
    report();
    if (observer_.on_step) {
        observer_.on_step(name);
    }
}

void ProgressTracker::plan(std::uint64_t bytes) {
    total_ += bytes;
}

void ProgressTracker::advance(std::uint64_t bytes) {
    done_ += bytes;
    // Threshold example: a 400 MiB plan reports every 1 MiB, while a 10 MiB plan would give 25
    // KiB, so the 256 KiB floor applies instead.
    if (done_ - reported_ >= std::max(total_ / REPORTS_PER_PLAN, MIN_REPORT_BYTES)) {
        report();
    }
    check_stop();
}

void ProgressTracker::report() {
    reported_ = done_;
    if (observer_.on_progress) {
        observer_.on_progress(step_, std::min(done_, total_), total_);
    }
}

}  // namespace qv::backup
