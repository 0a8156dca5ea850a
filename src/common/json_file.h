#pragma once
// Reading and atomically writing the JSON files of the data folder (settings, identity).
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv::json_file {

namespace fs = std::filesystem;

// Parses a UTF-8 JSON file; nullopt when it is missing, unreadable or not JSON.
std::optional<nlohmann::json> read(const fs::path& path);

// The sibling temporary name of a file: "name.json" -> "name.tmp".
fs::path temporary_path_for(const fs::path& target);

// Serialises with two-space indentation and sorted keys (non-ASCII as \u escapes when asked),
// writes it to the sibling temporary file, forces it to disk and atomically replaces the target.
// A target that already holds exactly those bytes is not written again. The temporary file never
// survives a failure. Throws FileError.
void write_atomic(const fs::path& target, const nlohmann::json& value, bool ascii_escape = false);

// Writes bytes under `temporary` and atomically moves them onto `target`; `mode` (POSIX
// permission bits, or -1) is applied to the temporary file before the move.
void write_bytes_atomic(const fs::path& target, const std::string& bytes, const fs::path& temporary,
                        int mode = -1);

// One value of a settings object read by the type it must have. Some loaders keep values without
// checking their type, so a missing key, a non-object and a value of any other type (null, 1 or
// "yes" for a flag) all give the fallback instead of a type error.
bool bool_or(const nlohmann::json& settings, const std::string& key, bool fallback);
std::string string_or(const nlohmann::json& settings, const std::string& key, const std::string& fallback);

// Serialisation used by write_atomic, without the trailing newline.
std::string dump_sorted(const nlohmann::json& value, bool ascii_escape);

}  // namespace qv::json_file
