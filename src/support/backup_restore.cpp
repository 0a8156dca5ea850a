#include "support/backup_restore.h"

#include <algorithm>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/json_file.h"
#include "common/path_text.h"
#include "platform/owner_only_file.h"
#include "support/backup_internal.h"
#include "updates/update_settings.h"
#include "updates/version.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::backup {

using nlohmann::json;

namespace {

constexpr const char* CERTIFICATE_KEY_FILE = "localhost.key";

fs::path relative_path(const std::vector<std::string>& parts) {
    fs::path out;
    for (const auto& part : parts) {
        out /= path_text::from_utf8(part);
    }
    return out;
}

bool inside(const fs::path& child, const fs::path& parent) {
    // By components on normalised paths: "/a/bc" is not inside "/a/b".
    const fs::path c = child.lexically_normal();
    const fs::path p = parent.lexically_normal();
    auto ci = c.begin();
    for (auto pi = p.begin(); pi != p.end(); ++pi, ++ci) {
        if (pi->empty() && std::next(pi) == p.end()) {
            break;  // trailing separator
        }
        if (ci == c.end() || *ci != *pi) {
            return false;
        }
    }
    return ci != c.end();
}

void move_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to);
}

// The update code's own version order (pre-release labels, numbers of any length), with an
// empty mark below every version. A mark that does not parse counts as higher than `b`: the
// current installation's mark is then kept, as the safer of the two.
int compare_versions(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) {
        return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    }
    try {
        return updates::compare_versions(a, b);
    } catch (const ValidationError&) {
        return 1;
    }
}

// A restore must not lower the update high-water marks, or an older catalog or release that was
// already refused could be accepted again.
void keep_update_high_water_marks(const fs::path& current_file, const fs::path& staged_file) {
    auto current = json_file::read(current_file);
    auto staged = json_file::read(staged_file);
    if (!current || !staged) {
        return;
    }
    update_settings::UpdateSettings now;
    update_settings::UpdateSettings restored;
    try {
        now = update_settings::validate_update_settings(*current);
        restored = update_settings::validate_update_settings(*staged);
    } catch (const ValidationError&) {
        return;  // an unreadable file has no marks worth keeping; the loader falls back anyway
    }
    update_settings::UpdateSettings merged = restored;
    merged.highest_catalog_version = std::max(now.highest_catalog_version, restored.highest_catalog_version);
    if (compare_versions(now.highest_desktop_release, restored.highest_desktop_release) > 0) {
        merged.highest_desktop_release = now.highest_desktop_release;
    }
    if (compare_versions(now.highest_android_release, restored.highest_android_release) > 0) {
        merged.highest_android_release = now.highest_android_release;
    }
    if (merged == restored) {
        return;
    }
    json out;
    update_settings::to_json(out, merged);
    fs::remove(staged_file);
    json_file::write_bytes_atomic(staged_file, json_file::dump_sorted(out, false) + "\n",
                                  staged_file.parent_path() / "update_settings.merge", 0600);
}

struct SwapEntry {
    fs::path relative;
    bool existed = false;
    bool side_file = false;  // a journal of the old database: moved away, nothing comes in its place
};

json journal_record(const fs::path& folder, const std::vector<SwapEntry>& entries, const char* state) {
    json records = json::array();
    for (const auto& entry : entries) {
        records.push_back(json{{"path", path_text::to_utf8(entry.relative)},
                               {"existed", entry.existed},
                               {"side_file", entry.side_file}});
    }
    return json{{"folder", path_text::to_utf8(folder.filename())}, {"records", records}, {"state", state}};
}

// Puts back every replaced file, newest first; removes what the restore brought in.
void roll_back(const fs::path& root, const fs::path& rollback, const std::vector<SwapEntry>& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const fs::path destination = root / it->relative;
        const fs::path saved = rollback / it->relative;
        std::error_code ec;
        if (fs::exists(saved, ec)) {
            fs::remove(destination, ec);
            std::error_code move_ec;
            fs::create_directories(destination.parent_path(), move_ec);
            fs::rename(saved, destination, move_ec);
        } else if (!it->existed && !it->side_file) {
            fs::remove(destination, ec);
        }
    }
}

// Makes the renames inside `folder` durable: without it a power cut soon after the restore could
// bring back the old names. On Windows the rename itself is written through by the file system.
void sync_folder(const fs::path& folder) {
#ifndef _WIN32
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)folder;
#endif
}

void sync_parent_folders(const fs::path& root, const std::vector<SwapEntry>& entries) {
    std::set<fs::path> folders;
    for (const auto& entry : entries) {
        for (fs::path folder = (root / entry.relative).parent_path(); folder != root && inside(folder, root);
             folder = folder.parent_path()) {
            folders.insert(folder);
        }
    }
    folders.insert(root);
    for (const auto& folder : folders) {
        sync_folder(folder);
    }
}

constexpr const char* FILE_OVER_FOLDER = "Backup contains a file where the data folder holds a folder of the same name.";
constexpr const char* FOLDER_OVER_FILE = "Backup contains a folder where the data folder holds a file of the same name.";

// A restored key would otherwise carry the access of the folder it was written into.
void lock_down_private_key(const fs::path& root) {
    const fs::path key = root / CERTIFICATE_KEY_FILE;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(key, ec))) {
        try {
            platform::restrict_to_owner(key);
        } catch (const FileError&) {
            // The restored data stands; the key is locked down again when the listener checks it.
        }
    }
}

}  // namespace

void check_restore_destinations(const fs::path& app_data_directory,
                                const std::vector<std::vector<std::string>>& paths) {
    for (const auto& parts : paths) {
        fs::path current = app_data_directory;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            current /= path_text::from_utf8(parts[i]);
            std::error_code ec;
            const auto status = fs::symlink_status(current, ec);
            if (!fs::exists(status)) {
                break;  // created by the restore from here down
            }
            const bool last = i + 1 == parts.size();
            if (last && fs::is_directory(status)) {
                throw BackupValidationError(FILE_OVER_FOLDER);
            }
            if (!last && !fs::is_directory(status)) {
                throw BackupValidationError(FOLDER_OVER_FILE);  // a file, or a link to elsewhere
            }
        }
    }
}

json restore_backup_archive(const fs::path& archive_path, const fs::path& app_data_directory,
                            const StepHook& on_step) {
    return restore_backup_archive(archive_path, app_data_directory, Observer{on_step, {}, nullptr});
}

namespace {

// Extracts every record into `staging` and lists what the swap will move: each restored file,
// and the side files of a database being replaced.
std::vector<SwapEntry> stage_files(const fs::path& archive_path, const json& manifest, const fs::path& root,
                                   const fs::path& staging, ProgressTracker& tracker) {
    MemberExtractor extractor(archive_path);
    std::vector<SwapEntry> entries;
    for (const auto& record : manifest["files"]) {
        const fs::path relative = relative_path(normalise_record_path(record["path"].get<std::string>()));
        const fs::path target = fs::weakly_canonical(staging / relative);
        if (!inside(target, staging)) {
            throw BackupValidationError("Backup target escaped the application data folder.");
        }
        fs::create_directories(target.parent_path());
        if (!inside(fs::weakly_canonical(target.parent_path()), staging) && target.parent_path() != staging) {
            throw BackupValidationError("Backup target escaped the application data folder.");
        }
        extractor.extract(record, target, [&tracker](std::uint64_t bytes) { tracker.advance(bytes); });
        if (relative == fs::path(update_settings::UPDATE_SETTINGS_FILENAME)) {
            keep_update_high_water_marks(root / relative, target);
        }
        std::error_code ec;
        entries.push_back({relative, fs::exists(fs::symlink_status(root / relative, ec)), false});
        if (path_text::to_utf8(relative.extension()) == ".db") {
            // A hot journal beside the snapshot would be replayed into it: the old database's side
            // files leave with it.
            for (const char* suffix : {"-journal", "-wal", "-shm"}) {
                fs::path side = relative;
                side += suffix;
                const auto status = fs::symlink_status(root / side, ec);
                if (fs::exists(status) && !fs::is_directory(status)) {
                    entries.push_back({side, true, true});
                }
            }
        }
    }
    return entries;
}

// Moves the current files aside into `rollback` and the staged ones into place, under the
// journal; any failure puts everything back and removes the journal.
void swap_files(const fs::path& root, const fs::path& staging, const fs::path& rollback, const fs::path& journal,
                const fs::path& work, const std::vector<SwapEntry>& entries, ProgressTracker& tracker) {
    json_file::write_atomic(journal, journal_record(work, entries, "swapping"));
    std::vector<SwapEntry> done;
    try {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            tracker.step("swap:" + std::to_string(i));
            const SwapEntry& entry = entries[i];
            const fs::path destination = root / entry.relative;
            fs::create_directories(destination.parent_path());
            const auto status = fs::symlink_status(destination);
            if (!entry.side_file && fs::is_directory(status)) {
                // Checked before the swap; a folder that appeared since is never moved aside.
                throw BackupValidationError(FILE_OVER_FOLDER);
            }
            done.push_back(entry);
            if (fs::exists(status)) {
                move_file(destination, rollback / entry.relative);
            }
            if (!entry.side_file) {
                fs::rename(staging / entry.relative, destination);
            }
        }
        sync_parent_folders(root, entries);
        sync_parent_folders(rollback, entries);
        tracker.step("commit");
        json_file::write_atomic(journal, journal_record(work, entries, "committed"));
    } catch (...) {
        roll_back(root, rollback, done);
        std::error_code ec;
        fs::remove(journal, ec);
        throw;
    }
}

}  // namespace

json restore_backup_archive(const fs::path& archive_path, const fs::path& app_data_directory,
                            const Observer& observer) {
    ProgressTracker tracker(observer);
    tracker.step("validate");
    const json manifest = validate_archive(archive_path, tracker, ValidationPlan::own_and_extract_all);
    const fs::path root = fs::weakly_canonical(fs::absolute(app_data_directory));
    app_paths::ensure_standard_directories(root);
    std::vector<std::vector<std::string>> paths;
    for (const auto& record : manifest["files"]) {
        paths.push_back(normalise_record_path(record["path"].get<std::string>()));
    }
    check_restore_destinations(root, paths);
    const fs::path journal = root / "Temp" / RESTORE_JOURNAL_NAME;
    TemporaryFolder work(root / "Temp", TEMPORARY_FOLDER_PREFIX);
    const fs::path staging = work.path() / "restored";
    const fs::path rollback = work.path() / "rollback";
    fs::create_directory(staging);
    fs::create_directory(rollback);

    tracker.step("extract");
    const std::vector<SwapEntry> entries = stage_files(archive_path, manifest, root, staging, tracker);

    tracker.step("check");
    for (const auto& record : manifest["files"]) {
        if (is_database_record(record["path"].get<std::string>())) {
            StagedDatabase(staging / relative_path(normalise_record_path(record["path"].get<std::string>())),
                           tracker)
                .check();
        }
    }

    swap_files(root, staging, rollback, journal, work.path(), entries, tracker);
    if (observer.on_step) {
        observer.on_step("cleanup");  // past the commit: no stop is honoured any more
    }
    std::error_code ec;
    fs::remove(journal, ec);
    lock_down_private_key(root);
    return manifest;
}

bool recover_interrupted_restore(const fs::path& app_data_directory) {
    const fs::path temp = app_data_directory / "Temp";
    const fs::path journal = temp / RESTORE_JOURNAL_NAME;
    std::error_code ec;
    // A journal that was being written when the process died; the journal itself is intact.
    fs::remove(json_file::temporary_path_for(journal), ec);
    if (!fs::exists(journal, ec)) {
        return false;
    }
    const auto record = json_file::read(journal);
    if (record && record->is_object() && json_file::string_or(*record, "state", "") == "swapping" &&
        record->contains("records") && (*record)["records"].is_array()) {
        const std::string folder_name = json_file::string_or(*record, "folder", "");
        const fs::path folder = temp / path_text::from_utf8(folder_name);
        if (!folder_name.empty() && folder.parent_path() == temp &&
            folder_name.rfind(TEMPORARY_FOLDER_PREFIX, 0) == 0) {
            std::vector<SwapEntry> entries;
            for (const auto& item : (*record)["records"]) {
                const auto parts = normalise_record_path(json_file::string_or(item, "path", ""));
                if (parts.empty()) {
                    continue;
                }
                entries.push_back({relative_path(parts), json_file::bool_or(item, "existed", true),
                                   json_file::bool_or(item, "side_file", false)});
            }
            roll_back(app_data_directory, folder / "rollback", entries);
        }
    }
    fs::remove(journal, ec);
    lock_down_private_key(app_data_directory);
    return true;
}

}  // namespace qv::backup
