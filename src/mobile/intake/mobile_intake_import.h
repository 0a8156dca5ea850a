#pragma once
// Importing phone metadata from a file: a JSON list of items or a CSV file with a header row of
// item keys. Every item passes the same rules as a synced one; the whole file is queued or, on
// the first failure, nothing of it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace SQLite {
class Database;
}

namespace qv::mobile_intake {

inline constexpr std::uintmax_t MAX_IMPORT_BYTES = 2097152;
inline constexpr std::size_t MAX_IMPORT_ITEMS = 1000;

inline constexpr char NOT_A_REGULAR_FILE[] = "Choose a regular local file.";
inline constexpr char FILE_TOO_LARGE[] = "Import file exceeds the 2 MB limit.";
inline constexpr char UNREADABLE_FILE[] = "Import file could not be read.";
inline constexpr char NOT_UTF8[] = "Import file is not valid UTF-8 text.";
inline constexpr char NOT_JSON[] = "Import file is not valid JSON.";
inline constexpr char JSON_NOT_A_LIST[] = "JSON import must be a list of items.";
inline constexpr char UNSUPPORTED_EXTENSION[] = "Choose a .json or .csv file.";
inline constexpr char TOO_MANY_ITEMS[] = "Import exceeds the 1,000 item limit.";

// The key under which a CSV row's cells beyond the header end up; the item rules refuse it.
inline constexpr char EXTRA_CSV_CELLS_KEY[] = "(cells beyond the header)";

// The file's bytes: only a regular file that is not a symbolic link (checked on the opened
// handle, so the file cannot be swapped after the check), and never more than MAX_IMPORT_BYTES
// plus one byte read. FileError NOT_A_REGULAR_FILE, FILE_TOO_LARGE or UNREADABLE_FILE.
std::string read_import_file(const std::filesystem::path& path);

// The items of a file's contents, by the lower-cased extension of `file_name` (".json" or
// ".csv"); a leading byte-order mark is skipped. A CSV row becomes an object keyed by the header
// cells: missing cells are null, surplus cells go under EXTRA_CSV_CELLS_KEY. ValidationError
// UNSUPPORTED_EXTENSION, NOT_UTF8, NOT_JSON, JSON_NOT_A_LIST or TOO_MANY_ITEMS.
// `places`, when given, receives where each item stands in the file, for messages: "Item 3" in a
// JSON list, "Line 4" in a CSV file (the line its row starts on, the header being line 1).
std::vector<nlohmann::json> parse_import_items(const std::filesystem::path& file_name,
                                               const std::string& contents,
                                               std::vector<std::string>* places = nullptr);

struct ImportCounts {
    std::size_t created = 0;
    std::size_t duplicates = 0;
};

// Checks every item against the item rules and queues it, in order; the first failure stops the
// import with its message, prefixed by where the item stands ("Item 50: Missing external_id"):
// its entry of `places`, else its position in `items`. The caller's transaction makes it all or
// nothing.
ImportCounts import_mobile_intake_items(SQLite::Database& db, const std::vector<nlohmann::json>& items,
                                        const std::vector<std::string>& places = {});

// read_import_file, parse_import_items and import_mobile_intake_items in one.
ImportCounts import_mobile_intake_path(SQLite::Database& db, const std::filesystem::path& path);

}  // namespace qv::mobile_intake
