#pragma once
// Restoring a validated backup archive into the data folder: every listed file is extracted into a
// staging folder, then swapped into place one by one with the replaced file kept for a rollback.
// A journal in "Temp" records the swap, so a process killed half-way is put back to the previous
// state by recover_interrupted_restore() at the next start.
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "support/backup_archive.h"

namespace qv::backup {

inline constexpr const char* RESTORE_JOURNAL_NAME = "restore_journal.json";

// Requires the main connection to be closed and nothing else writing to the data folder.
// Returns the manifest; throws what validation or the file operations throw, after putting every
// replaced file back. A stop asked for through the observer is honoured the same way.
nlohmann::json restore_backup_archive(const fs::path& archive_path, const fs::path& app_data_directory,
                                      const Observer& observer);
nlohmann::json restore_backup_archive(const fs::path& archive_path, const fs::path& app_data_directory,
                                      const StepHook& on_step = {});

// Finishes what an interrupted restore left: a swap that was not committed is rolled back; a
// committed one keeps the restored files. Removes the journal and the restore's temporary folder.
// Returns true when something was found. Call at start-up before the database is opened.
bool recover_interrupted_restore(const fs::path& app_data_directory);

}  // namespace qv::backup
