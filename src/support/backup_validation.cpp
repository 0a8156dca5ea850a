// Validation of backup archives, extraction of their members and the restore summary.
#include "support/backup_archive.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/constants.h"
#include "common/json_text.h"
#include "common/path_text.h"
#include "support/backup_internal.h"
#include "support/sha256.h"
#include "support/windows_names.h"
#include "support/zip_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qv::backup {

using nlohmann::json;

namespace {

// A restored member is written through a descriptor of its own, created new and owner-only.
#ifdef _WIN32
int create_new_file(const fs::path& target) {
    return _wopen(target.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long long write_some(int fd, const char* data, std::size_t size) {
    // _write takes an unsigned int count; larger blocks go in several calls.
    constexpr std::size_t largest = 1U << 30;
    return _write(fd, data, static_cast<unsigned int>(size < largest ? size : largest));
}
bool sync_file(int fd) {
    return _commit(fd) == 0;
}
bool close_file(int fd) {
    return _close(fd) == 0;
}
#else
int create_new_file(const fs::path& target) {
    return ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}
long long write_some(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
bool sync_file(int fd) {
    return ::fsync(fd) == 0;
}
bool close_file(int fd) {
    return ::close(fd) == 0;
}
#endif

// A manifest for the largest allowed archive is a few megabytes.
constexpr std::uint64_t MAX_MANIFEST_BYTES = 64ULL * 1024 * 1024;
[[noreturn]] void refuse(const char* message) {
    throw BackupValidationError(message);
}

bool contains_folded(const std::vector<std::string>& names, const std::string& folded) {
    return std::any_of(names.begin(), names.end(),
                       [&folded](const std::string& name) { return fold_windows_component(name) == folded; });
}

// A component Windows would not store under this name: a device, a short-name alias of some other
// file, or a name whose trailing dots or spaces Windows drops.
bool names_something_else_on_windows(const std::string& part) {
    return is_windows_device_name(part) || is_windows_short_name(part) || part.back() == '.' ||
           part.back() == ' ';
}

// The archive's members by name, duplicates (also as Windows compares names) refused. Only the
// first MAX_BACKUP_FILES + 2 members' details are kept; more is refused once the manifest is found.
struct ArchiveMembers {
    const zip_io::Reader* reader = nullptr;
    std::uint64_t count = 0;
    std::unordered_map<std::string, std::uint64_t> index_of;
    std::vector<zip_io::MemberInfo> members;
};

ArchiveMembers read_members(const zip_io::Reader& reader) {
    ArchiveMembers archive;
    archive.reader = &reader;
    archive.count = reader.size();
    std::unordered_set<std::string> folded_names;
    archive.members.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(archive.count, MAX_BACKUP_FILES + 2)));
    for (std::uint64_t i = 0; i < archive.count; ++i) {
        zip_io::MemberInfo info;
        try {
            info = archive.reader->member(i);
        } catch (const FileError&) {
            refuse("The selected file is not a valid ZIP backup.");
        }
        if (!archive.index_of.emplace(info.name, i).second ||
            !folded_names.insert(fold_windows_path(info.name)).second) {
            refuse("Backup contains duplicate archive members.");
        }
        if (i <= MAX_BACKUP_FILES + 1) {
            archive.members.push_back(std::move(info));
        }
    }
    return archive;
}

// The manifest of a backup of this format and version whose database this version can read.
json read_manifest(const ArchiveMembers& archive) {
    const auto manifest_it = archive.index_of.find(MANIFEST_NAME);
    if (manifest_it == archive.index_of.end()) {
        refuse("This is not a supported Quorvane backup.");
    }
    if (archive.count > MAX_BACKUP_FILES + 1) {
        refuse("Backup contains too many files.");
    }
    std::string manifest_text;
    std::uint64_t total = 0;
    if (!archive.reader->read(
            manifest_it->second, MAX_MANIFEST_BYTES,
            [&manifest_text](std::string_view block) { manifest_text.append(block); }, total)) {
        refuse("Backup manifest is malformed.");
    }
    json manifest;
    if (json_text::holds_nul(manifest_text)) {
        refuse("Backup manifest is malformed.");
    }
    try {
        manifest = json::parse(manifest_text);
    } catch (const json::exception&) {
        refuse("Backup manifest is malformed.");
    }
    if (!manifest.is_object() || !manifest.contains("format") || manifest["format"] != BACKUP_FORMAT ||
        !manifest.contains("version") || !manifest["version"].is_number_integer() ||
        manifest["version"].get<long long>() != BACKUP_VERSION || !manifest.contains("files") ||
        !manifest["files"].is_array()) {
        refuse("Backup format or version is not supported.");
    }
    // The database is checked against the schema of the version that wrote it; a later one is
    // unknown here.
    const json* schema_version = manifest.contains("schema_version") ? &manifest["schema_version"] : nullptr;
    if (schema_version == nullptr || !schema_version->is_number_integer() ||
        schema_version->get<long long>() < 1 || schema_version->get<long long>() > DATABASE_SCHEMA_VERSION) {
        refuse("Backup database version is not supported.");
    }
    return manifest;
}

// Sizes as listed, before they are checked: only an estimate for the progress bar.
void plan_progress(const json& manifest, ProgressTracker& tracker, ValidationPlan plan) {
    std::uint64_t planned = 0;
    std::uint64_t database_size = 0;
    for (const auto& record : manifest["files"]) {
        if (record.is_object() && record.contains("size") && record["size"].is_number_unsigned()) {
            const std::uint64_t size =
                std::min(record["size"].get<std::uint64_t>(), MAX_BACKUP_UNCOMPRESSED_BYTES);
            planned = std::min(planned + size, MAX_BACKUP_UNCOMPRESSED_BYTES);
            if (record.contains("path") && record["path"].is_string() &&
                is_database_record(record["path"].get<std::string>())) {
                database_size = size;
            }
        }
    }
    switch (plan) {
        case ValidationPlan::own:
            tracker.plan(planned);
            break;
        case ValidationPlan::own_and_extract_all:
            tracker.plan(2 * planned);
            break;
        case ValidationPlan::own_and_extract_database:
            tracker.plan(planned + database_size);
            break;
        case ValidationPlan::planned_by_caller:
            break;
    }
}

// A record's path in its components, refused when Windows would write it anywhere else than
// where it says, or when it names what a backup never holds. `folded` receives the components
// as Windows compares them.
std::vector<std::string> checked_record_path(const json& record, std::vector<std::string>& folded) {
    if (!record.is_object() || record.size() != 3 || !record.contains("path") || !record.contains("size") ||
        !record.contains("sha256")) {
        refuse("Backup manifest contains an invalid record.");
    }
    const json& path_value = record["path"];
    if (!path_value.is_string() || path_value.get<std::string>().empty()) {
        refuse("Backup contains an invalid file path.");
    }
    const std::string path = path_value.get<std::string>();
    auto parts = normalise_record_path(path);
    if (parts.empty()) {
        refuse("Backup contains an unsafe file path.");
    }
    for (const auto& part : parts) {
        // Backslashes and colons would name other places on Windows (parent folders, drives,
        // alternate streams); control characters have no business in a file name.
        if (std::any_of(part.begin(), part.end(), [](char c) {
                return c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
            })) {
            refuse("Backup contains an unsafe file path.");
        }
        folded.push_back(fold_windows_component(part));
        if (folded.back().empty()) {
            refuse("Backup contains an unsafe file path.");  // "..." or " ": the folder itself
        }
    }
    // The rules below compare names as Windows resolves them: "backups", "Backups." and
    // "BACKUPS" all open the one "Backups" folder there.
    if (contains_folded(EXCLUDED_BACKUP_DIRECTORIES, folded[0])) {
        refuse("Backup contains an excluded directory.");
    }
    if (parts.size() == 1 && contains_folded(IDENTITY_FILE_NAMES, folded[0])) {
        refuse("Backup contains installation-local identity state.");
    }
    if (is_database_side_file(folded.back())) {
        refuse("Backup contains a database journal file.");
    }
    if (std::any_of(parts.begin(), parts.end(), names_something_else_on_windows)) {
        refuse("Backup contains an unsafe file path.");
    }
    return parts;
}

// The member a record lists: a plain file of the listed size (within what a restore takes in
// all, counted in `sum`) whose bytes hash to the listed digest.
void check_member(const ArchiveMembers& archive, const json& record, const std::string& member_name,
                  std::uint64_t& sum, ProgressTracker& tracker) {
    auto member_it = archive.index_of.find(member_name);
    if (member_it == archive.index_of.end()) {
        member_it = archive.index_of.find(member_name + "/");  // present, but as a folder
    }
    if (member_it == archive.index_of.end()) {
        refuse("Backup is missing a required file.");
    }
    const auto& info = archive.members[member_it->second];
    if (info.is_special) {
        refuse("Backup contains an unsafe file path.");  // a link or a device, not a file
    }
    const json& size_value = record["size"];
    if (info.is_directory || info.directory_attribute || !size_value.is_number_unsigned() ||
        info.declared_size != size_value.get<std::uint64_t>()) {
        refuse("Backup file size validation failed.");
    }
    const std::uint64_t size = size_value.get<std::uint64_t>();
    if (size > MAX_BACKUP_UNCOMPRESSED_BYTES || sum + size > MAX_BACKUP_UNCOMPRESSED_BYTES) {
        refuse("Backup is too large to restore safely.");
    }
    sum += size;
    support::Sha256 hash;
    std::uint64_t read_bytes = 0;
    const bool ok = archive.reader->read(
        member_it->second, size,
        [&hash, &tracker](std::string_view block) {
            hash.update(block);
            tracker.advance(block.size());
        },
        read_bytes);
    if (read_bytes > size || (ok && read_bytes != size)) {
        refuse("Backup file size validation failed.");  // the directory's size was a lie
    }
    const json& digest = record["sha256"];
    if (!ok || !digest.is_string() || hash.hex_digest() != digest.get<std::string>()) {
        refuse("Backup integrity validation failed.");
    }
}

// What holds only for the records together: nothing in the archive that no record lists, no
// file where another record needs a folder, exactly one database.
void check_records_together(const ArchiveMembers& archive, const json& manifest,
                            const std::set<std::string>& expected, const std::set<std::string>& folded_paths) {
    if (expected.size() != archive.count) {
        refuse("Backup contains unexpected files.");
    }
    for (const auto& [name, index] : archive.index_of) {
        if (expected.count(name) == 0) {
            refuse("Backup contains unexpected files.");
        }
    }
    for (const auto& path : folded_paths) {
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            if (folded_paths.count(path.substr(0, slash)) != 0) {
                refuse("Backup contains an unsafe file path.");
            }
        }
    }
    const auto databases =
        std::count_if(manifest["files"].begin(), manifest["files"].end(),
                      [](const json& r) { return is_database_record(r["path"].get<std::string>()); });
    if (databases != 1) {
        refuse("Backup must contain exactly one database.");
    }
}

}  // namespace

json validate_backup_archive(const fs::path& archive_path, const Observer& observer) {
    ProgressTracker tracker(observer);
    return validate_archive(archive_path, tracker);
}

json validate_archive(const fs::path& archive_path, ProgressTracker& tracker, ValidationPlan plan) {
    std::unique_ptr<zip_io::Reader> reader;
    try {
        reader = std::make_unique<zip_io::Reader>(archive_path);
    } catch (const FileError&) {
        refuse("The selected file is not a valid ZIP backup.");
    }
    return validate_archive(*reader, tracker, plan);
}

json validate_archive(const zip_io::Reader& reader, ProgressTracker& tracker, ValidationPlan plan) {
    const ArchiveMembers archive = read_members(reader);
    json manifest = read_manifest(archive);
    plan_progress(manifest, tracker, plan);
    std::set<std::string> expected{MANIFEST_NAME};
    std::set<std::string> folded_paths;
    std::uint64_t sum = 0;
    for (const auto& record : manifest["files"]) {
        std::vector<std::string> folded;
        const std::vector<std::string> parts = checked_record_path(record, folded);
        folded_paths.insert(join_components(folded));
        const std::string member_name = DATA_PREFIX + join_components(parts);
        if (!expected.insert(member_name).second) {
            refuse("Backup manifest contains an invalid record.");
        }
        check_member(archive, record, member_name, sum, tracker);
    }
    check_records_together(archive, manifest, expected, folded_paths);
    return manifest;
}

struct MemberExtractor::State {
    explicit State(const fs::path& archive) : reader(archive) {
        for (std::uint64_t i = 0; i < reader.size(); ++i) {
            index.emplace(reader.member(i).name, i);
        }
    }
    zip_io::Reader reader;
    std::unordered_map<std::string, std::uint64_t> index;
};

MemberExtractor::MemberExtractor(const fs::path& archive_path)
    : state_(std::make_unique<State>(archive_path)) {}
MemberExtractor::~MemberExtractor() = default;

void extract_member(const fs::path& archive_path, const json& record, const fs::path& target) {
    MemberExtractor(archive_path).extract(record, target);
}

void MemberExtractor::extract(const json& record, const fs::path& target,
                              const std::function<void(std::uint64_t bytes)>& on_bytes) {
    const std::string name =
        DATA_PREFIX + join_components(normalise_record_path(record.at("path").get<std::string>()));
    const std::uint64_t size = record.at("size").get<std::uint64_t>();
    const auto found = state_->index.find(name);
    if (found == state_->index.end()) {
        throw FileError("Backup is missing a required file.");
    }
    const std::uint64_t member = found->second;
    const zip_io::Reader& reader = state_->reader;
    const int fd = create_new_file(target);
    if (fd < 0) {
        throw FileError("A restored file could not be written.");
    }
    support::Sha256 hash;
    bool written = true;
    std::uint64_t total = 0;
    bool ok = false;
    try {
        ok = reader.read(
            member, size,
            [&](std::string_view block) {
                hash.update(block);
                std::size_t done = 0;
                while (written && done < block.size()) {
                    const auto n = write_some(fd, block.data() + done, block.size() - done);
                    if (n <= 0) {
                        written = false;
                        break;
                    }
                    done += static_cast<std::size_t>(n);
                }
                if (on_bytes) {
                    on_bytes(block.size());
                }
            },
            total);
    } catch (...) {
        close_file(fd);
        std::error_code ec;
        fs::remove(target, ec);
        throw;
    }
    written = sync_file(fd) && written;
    written = close_file(fd) && written;
    if (!ok || !written || total != size || hash.hex_digest() != record.at("sha256").get<std::string>()) {
        std::error_code ec;
        fs::remove(target, ec);
        throw FileError("A restored file could not be written.");
    }
}

RestoreSummary backup_restore_summary(const fs::path& archive_path, const fs::path& temp_directory,
                                      const Observer& observer) {
    ProgressTracker tracker(observer);
    tracker.step("validate");
    const json manifest = validate_archive(archive_path, tracker, ValidationPlan::own_and_extract_database);
    RestoreSummary summary;
    summary.created_at = manifest.contains("created_at") && manifest["created_at"].is_string()
                             ? manifest["created_at"].get<std::string>()
                             : "unknown";
    summary.schema_version = !manifest.contains("schema_version") ? "unknown"
                             : manifest["schema_version"].is_string()
                                 ? manifest["schema_version"].get<std::string>()
                                 : manifest["schema_version"].dump();
    const json* database = nullptr;
    for (const auto& record : manifest["files"]) {
        if (is_database_record(record["path"].get<std::string>())) {
            database = &record;
        }
    }
    tracker.step("summary");
    TemporaryFolder work(temp_directory, TEMPORARY_FOLDER_PREFIX);
    const fs::path copy = work.path() / "backup.db";
    MemberExtractor(archive_path).extract(*database, copy, [&tracker](std::uint64_t bytes) {
        tracker.advance(bytes);
    });
    tracker.step("check");
    StagedDatabase db(copy, tracker);
    db.check();
    // Fixed table names only; a table an older file lacks fails with SQLite's own text.
    summary.cases = db.query_integer("SELECT COUNT(*) FROM cases");
    summary.communications = db.query_integer("SELECT COUNT(*) FROM communications");
    summary.time_entries = db.query_integer("SELECT COUNT(*) FROM time_entries");
    summary.invoices = db.query_integer("SELECT COUNT(*) FROM invoices");
    for (const auto& record : manifest["files"]) {
        summary.paths.push_back(normalise_record_path(record["path"].get<std::string>()));
    }
    return summary;
}

}  // namespace qv::backup
