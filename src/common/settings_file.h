#pragma once
// The shape the settings files of the data folder share. Loading: a file that is missing,
// unreadable, not JSON or refused by the file's own rules reads as its defaults, and loading
// never throws. Saving: the values pass the same rules first, and what the rules return is
// written atomically and handed back. Each file keeps its rules (`validate`, which throws to
// refuse) and its JSON form (`to_json`). `file` is the file's path, or a function that gives it
// (asked only when needed). Include nlohmann/json.hpp before using these.
#include <filesystem>
#include <optional>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "common/json_file.h"

namespace qv::settings_file {

template <class File>
std::filesystem::path path_of(File&& file) {
    if constexpr (std::is_invocable_v<File>) {
        return file();
    } else {
        return file;
    }
}

template <class Settings, class File, class Validate>
Settings load(File&& file, Validate&& validate, const Settings& defaults) noexcept {
    try {
        if (std::optional<nlohmann::json> stored = json_file::read(path_of(file))) {
            return validate(*stored);
        }
    } catch (...) {
        // Unreadable or refused settings fall back to the defaults.
    }
    return defaults;
}

// Throws what `validate` throws, and FileError when the file cannot be written.
template <class File, class Validate, class ToJson>
auto save(File&& file, const nlohmann::json& value, Validate&& validate, ToJson&& to_json, bool ascii_escape = false) {
    auto validated = validate(value);
    json_file::write_atomic(path_of(file), to_json(validated), ascii_escape);
    return validated;
}

}  // namespace qv::settings_file
