#include "support/backup_archive.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <thread>

#include "common/database.h"
#include "common/iso8601.h"
#include "common/json_file.h"
#include "common/local_time.h"
#include "common/path_text.h"
#include "common/secure_random.h"
#include "platform/owner_only_file.h"
#include "support/backup_internal.h"
#include "support/sha256.h"
#include "support/zip_io.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::backup {

using nlohmann::json;

namespace {

constexpr const char* TEMP_PREFIX = TEMPORARY_FOLDER_PREFIX;
constexpr auto SNAPSHOT_LOCK_WAIT = std::chrono::seconds(30);

bool iequals_suffix(const std::string& text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Inside a backup's temporary folder: where its partial archive is being written, so that a start
// after a crash removes it even outside "Backups".
constexpr const char* PARTIAL_ARCHIVE_RECORD = "partial_archive.json";
constexpr std::string_view TEMPORARY_ARCHIVE_SUFFIX = ".tmp.zip";

fs::path temporary_archive_for(const fs::path& destination) {
    std::string name = path_text::to_utf8(destination.filename());
    if (iequals_suffix(name, ".zip")) {
        name.resize(name.size() - 4);
    }
    return destination.parent_path() / path_text::from_utf8(name + std::string(TEMPORARY_ARCHIVE_SUFFIX));
}

void make_owner_only(const fs::path& file) {
    try {
        platform::restrict_to_owner(file);
    } catch (const FileError&) {
        throw FileError("The archive could not be written.");
    }
}

// The archive's temporary file, created empty and readable by its owner only before anything is
// written: libzip gives the file it writes the mode of the one it replaces, so no byte of the
// database copy is ever readable by others, wherever the user chose to save.
void create_owner_only(const fs::path& file) {
#ifndef _WIN32
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw FileError("The archive could not be written.");
    }
    ::close(fd);
#else
    // An empty file with the owner-only access list; libzip's replacement gets it again later.
    try {
        platform::write_new_owner_only_file(file, {});
    } catch (const FileError&) {
        throw FileError("The archive could not be written.");
    }
#endif
}

// The partial archive named by a crashed backup's record, and libzip's own temporary files beside
// it ("<name>.tmp.zip.XXXXXX"). Only names of that form are ever removed.
void remove_partial_archive(const fs::path& record) {
    const auto value = json_file::read(record);
    if (!value || !value->is_object()) {
        return;
    }
    const fs::path archive = path_text::from_utf8(json_file::string_or(*value, "archive", ""));
    const std::string name = path_text::to_utf8(archive.filename());
    if (!archive.is_absolute() || !ends_with(name, TEMPORARY_ARCHIVE_SUFFIX)) {
        return;
    }
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(archive, ec))) {
        fs::remove(archive, ec);
    }
    for (fs::directory_iterator it(archive.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string sibling = path_text::to_utf8(it->path().filename());
        if (sibling.size() > name.size() + 1 && sibling.rfind(name + ".", 0) == 0 &&
            fs::is_regular_file(it->symlink_status(ec))) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

std::uint64_t file_size_or_zero(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

struct LockWait {
    std::chrono::steady_clock::time_point deadline;
    const ProgressTracker* tracker = nullptr;
};

int poll_for_lock(void* context, int /*count*/) {
    const auto* wait = static_cast<const LockWait*>(context);
    if (wait->tracker->stop_requested() || std::chrono::steady_clock::now() >= wait->deadline) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// Takes the shared lock for the open read transaction. SQLite's own busy wait backs off to
// 100 ms sleeps and can lose every gap between a busy writer's transactions; polling every
// millisecond finds one. The connection's usual busy time-out is put back afterwards.
void take_read_lock(SQLite::Database& connection, const ProgressTracker& tracker) {
    LockWait wait{std::chrono::steady_clock::now() + SNAPSHOT_LOCK_WAIT, &tracker};
    sqlite3_busy_handler(connection.getHandle(), poll_for_lock, &wait);
    try {
        SQLite::Statement(connection, "SELECT COUNT(*) FROM sqlite_master").executeStep();
    } catch (...) {
        sqlite3_busy_timeout(connection.getHandle(), db::BUSY_TIMEOUT_MS);
        tracker.check_stop();
        throw;
    }
    sqlite3_busy_timeout(connection.getHandle(), db::BUSY_TIMEOUT_MS);
}

std::string utc_now_text() {
    const auto now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return iso8601::format(iso8601::from_utc(iso8601::UtcTime(now.time_since_epoch())));
}

}  // namespace

std::vector<std::string> normalise_record_path(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return {};
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            return {};
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

bool is_database_side_file(std::string_view name) {
    return ends_with(name, "-journal") || ends_with(name, "-wal") || ends_with(name, "-shm");
}

std::vector<std::string> archived_files(const fs::path& app_data_directory, const fs::path& database_path) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path live = fs::weakly_canonical(database_path, ec);
    const std::string live_name = path_text::to_utf8(database_path.filename());
    fs::recursive_directory_iterator it(app_data_directory, fs::directory_options::none, ec);
    if (ec) {
        throw FileError("The data folder could not be read.");
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            throw FileError("The data folder could not be read.");
        }
        const fs::path relative = it->path().lexically_relative(app_data_directory);
        std::vector<std::string> parts;
        for (const auto& part : relative) {
            parts.push_back(path_text::to_utf8(part));
        }
        if (parts.empty()) {
            continue;
        }
        const auto status = it->symlink_status(ec);
        if (it.depth() == 0 && fs::is_directory(status) &&
            std::find(EXCLUDED_BACKUP_DIRECTORIES.begin(), EXCLUDED_BACKUP_DIRECTORIES.end(), parts[0]) !=
                EXCLUDED_BACKUP_DIRECTORIES.end()) {
            it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status)) {
            continue;  // links and special files are neither followed nor archived
        }
        if (parts.size() == 1 && std::find(IDENTITY_FILE_NAMES.begin(), IDENTITY_FILE_NAMES.end(),
                                           parts[0]) != IDENTITY_FILE_NAMES.end()) {
            continue;
        }
        if (is_database_side_file(parts.back())) {
            continue;
        }
        if (fs::weakly_canonical(it->path(), ec) == live || (parts.size() == 1 && parts[0] == live_name)) {
            continue;
        }
        out.push_back(join_components(parts));
    }
    return out;
}

TemporaryFolder::TemporaryFolder(const fs::path& parent, std::string_view prefix) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path candidate = parent / (std::string(prefix) + to_hex_lower(secure_random_bytes(8)));
        if (fs::create_directory(candidate, ec)) {
#ifndef _WIN32
            ::chmod(candidate.c_str(), S_IRWXU);
#endif
            path_ = candidate;
            return;
        }
    }
    throw FileError("A temporary folder could not be created.");
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void remove_stale_backup_temporaries(const fs::path& app_data_directory) {
    std::error_code ec;
    const fs::path temp = app_data_directory / "Temp";
    for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text::to_utf8(it->path().filename());
        if (name.rfind(TEMP_PREFIX, 0) == 0) {
            remove_partial_archive(it->path() / PARTIAL_ARCHIVE_RECORD);
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
    const fs::path backups = app_data_directory / "Backups";
    for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text::to_utf8(it->path().filename());
        // "<name>.tmp.zip", and libzip's own "<name>.tmp.zip.XXXXXX" while it was writing.
        const bool temporary = ends_with(name, ".tmp.zip") || name.find(".tmp.zip.") != std::string::npos;
        if (temporary && it->is_regular_file()) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

fs::path create_backup_archive(const fs::path& app_data_directory, const fs::path& database_path,
                               SQLite::Database& connection, const fs::path& destination,
                               std::string_view app_version, int schema_version, const StepHook& on_step) {
    return create_backup_archive(app_data_directory, database_path, connection, destination, app_version,
                                 schema_version, Observer{on_step, {}, nullptr});
}

namespace {

// One file of the archive: its name there, where its bytes are read from, and what hashing found.
struct ArchiveEntry {
    std::string path;
    fs::path file;
    std::string sha256;
    std::uintmax_t size = 0;
};

// A consistent copy of the database at `snapshot`, taken however busy the other connections are.
void copy_database(SQLite::Database& connection, const fs::path& snapshot, ProgressTracker& tracker) {
    SQLite::Database copy(path_text::to_utf8(snapshot), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // One step inside one read transaction. The backup's own lock attempt would not wait and would
    // leave an empty copy behind a busy writer, so the transaction is opened first.
    std::optional<db::Transaction> reading;
    if (sqlite3_get_autocommit(connection.getHandle()) != 0) {
        reading.emplace(connection);
    }
    take_read_lock(connection, tracker);
    SQLite::Backup backup(copy, connection);
    const int result = backup.executeStep(-1);
    if (result != SQLITE_DONE) {
        throw DatabaseError("The database is busy; its copy could not be taken.");
    }
}

// Hashes every entry and returns the manifest that lists them.
json hashed_manifest(std::vector<ArchiveEntry>& entries, std::string_view app_version, int schema_version,
                     ProgressTracker& tracker) {
    json files = json::array();
    for (auto& entry : entries) {
        entry.sha256 = support::sha256_file(entry.file, entry.size,
                                            [&tracker](std::uint64_t bytes) { tracker.advance(bytes); });
        files.push_back(json{{"path", entry.path}, {"sha256", entry.sha256}, {"size", entry.size}});
    }
    return json{{"application_version", std::string(app_version)},
                {"created_at", utc_now_text()},
                {"files", files},
                {"format", BACKUP_FORMAT},
                {"schema_version", schema_version},
                {"version", BACKUP_VERSION}};
}

void write_archive(const fs::path& temporary, const json& manifest, const std::vector<ArchiveEntry>& entries,
                   ProgressTracker& tracker) {
    zip_io::Writer writer(temporary);
    writer.set_progress([&tracker](std::uint64_t bytes) { tracker.advance(bytes); });
    writer.add_bytes(MANIFEST_NAME, manifest.dump(2));
    for (const auto& entry : entries) {
        writer.add_file(std::string(DATA_PREFIX) + entry.path, entry.file, entry.sha256, entry.size);
    }
    writer.close();
}

}  // namespace

fs::path create_backup_archive(const fs::path& app_data_directory, const fs::path& database_path,
                               SQLite::Database& connection, const fs::path& destination,
                               std::string_view app_version, int schema_version, const Observer& observer) {
    ProgressTracker tracker(observer);
    const fs::path root = fs::weakly_canonical(fs::absolute(app_data_directory));
    const fs::path target = fs::weakly_canonical(fs::absolute(destination));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    const fs::path temporary = temporary_archive_for(target);
    fs::remove(temporary, ec);
    try {
        TemporaryFolder work(root / "Temp", TEMP_PREFIX);
        json_file::write_atomic(work.path() / PARTIAL_ARCHIVE_RECORD,
                                json{{"archive", path_text::to_utf8(temporary)}});
        create_owner_only(temporary);
        // The whole plan up front, so the bar only moves forward: the copy, then reading, writing
        // and verifying every file. The live file's size stands in for the copy's: asking SQLite
        // would need another read lock on a database that other connections may be writing.
        const std::vector<std::string> listed = archived_files(root, database_path);
        const std::uint64_t database_size = file_size_or_zero(database_path);
        std::uint64_t listed_bytes = database_size;
        for (const auto& relative : listed) {
            listed_bytes += file_size_or_zero(root / path_text::from_utf8(relative));
        }
        tracker.plan(database_size + 3 * listed_bytes);
        tracker.step("snapshot");
        const fs::path snapshot = work.path() / "database.sqlite";
        copy_database(connection, snapshot, tracker);
        tracker.advance(file_size_or_zero(snapshot));
        std::vector<ArchiveEntry> entries;
        entries.push_back({path_text::to_utf8(database_path.filename()), snapshot, {}, 0});
        for (const auto& relative : listed) {
            entries.push_back({relative, root / path_text::from_utf8(relative), {}, 0});
        }
        tracker.step("hash");
        const json manifest = hashed_manifest(entries, app_version, schema_version, tracker);
        tracker.step("write");
        write_archive(temporary, manifest, entries, tracker);
        make_owner_only(temporary);
        tracker.step("verify");
        // Only an archive that passes its own validation is put in place.
        validate_archive(temporary, tracker, ValidationPlan::planned_by_caller);
        tracker.step("replace");
        fs::rename(temporary, target);
    } catch (...) {
        fs::remove(temporary, ec);
        if (tracker.stop_requested()) {
            // However the stop surfaced (libzip reports it as a failed read), it was a stop.
            throw BackupCancelled("The backup was cancelled.");
        }
        throw;
    }
    return target;
}

std::string backup_default_filename(std::string_view prefix, std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::tm local = local_calendar_time(t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H%M", &local);
    return std::string(prefix) + "_" + text + ".zip";
}

}  // namespace qv::backup
