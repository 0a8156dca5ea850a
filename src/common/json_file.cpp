/*
 * Reads and writes the data folder's JSON files. read loads a file whole, drops a leading UTF-8
 * byte-order mark, refuses text holding a NUL and parses the rest. write_atomic serialises with
 * dump_sorted and returns early when the target already holds those exact bytes. Otherwise
 * write_bytes_atomic writes a sibling temporary file, flushes and syncs it, optionally sets its
 * permissions, and renames it over the target. bool_or and string_or read one typed value and fall
 * back on anything else.
 */
#include "common/json_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "common/errors.h"
#include "common/json_text.h"

namespace qv::json_file {

std::optional<nlohmann::json> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Only a read error counts here; an empty file gets through and fails in the parser below, so
    // it also gives nullopt.
    if (in.bad()) {
        return std::nullopt;
    }
    std::string text = buffer.str();
    // A byte-order mark is not JSON; files written by other tools sometimes carry one.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    if (json_text::holds_nul(text)) {
        return std::nullopt;
    }
    try {
        // The parser throws on malformed text, and every such exception becomes nullopt, so
        // callers never see a parse error.
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

fs::path temporary_path_for(const fs::path& target) {
    fs::path temporary = target;
    temporary.replace_extension(".tmp");
    return temporary;
}

std::string dump_sorted(const nlohmann::json& value, bool ascii_escape) {
    // nlohmann::json keeps object members in a sorted map, so keys come out sorted.
    return value.dump(2, ' ', ascii_escape, nlohmann::json::error_handler_t::replace);
}

namespace {

// True when `target` is a regular file (not a link) whose bytes are exactly `bytes`.
bool holds_exactly(const fs::path& target, const std::string& bytes) {
    std::error_code ec;
    // symlink_status keeps a link from counting as the file. Any filesystem error makes the answer
    // false, so the caller writes rather than wrongly skipping the write.
    if (!fs::is_regular_file(fs::symlink_status(target, ec)) || fs::file_size(target, ec) != bytes.size() || ec) {
        return false;
    }
    std::ifstream in(target, std::ios::binary);
    std::string held(bytes.size(), '\0');
    // The size already matched, so reading exactly that many bytes and comparing covers the whole
    // file.
    return in && in.read(held.data(), static_cast<std::streamsize>(held.size())) && held == bytes;
}

}  // namespace

void write_atomic(const fs::path& target, const nlohmann::json& value, bool ascii_escape) {
    const std::string bytes = dump_sorted(value, ascii_escape);
    // Settings are normalised and saved on every start; a file that already holds exactly these
    // bytes is left alone, so an unchanged start writes and flushes nothing.
    if (holds_exactly(target, bytes)) {
        return;
    }
    write_bytes_atomic(target, bytes, temporary_path_for(target));
}

void write_bytes_atomic(const fs::path& target, const std::string& bytes, const fs::path& temporary,
                        int mode) {
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows up as fopen failing, which
    // throws through fail.
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
    }
    // Every failure after this point goes through fail, so the temporary file is removed before
    // FileError leaves the function.
    auto fail = [&temporary]() {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw FileError("The file could not be written.");
    };
#ifdef _WIN32
    std::FILE* file = _wfopen(temporary.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
#endif
    if (file == nullptr) {
        fail();
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Each step is called before `&& ok`, so it still runs after an earlier step failed; the file
    // is always closed, and ok ends false if any step failed.
    ok = std::fflush(file) == 0 && ok;
#ifdef _WIN32
    ok = _commit(_fileno(file)) == 0 && ok;
#else
    ok = ::fsync(fileno(file)) == 0 && ok;
#endif
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        fail();
    }
#ifndef _WIN32
    // The permissions are set on the temporary file, so the target never appears under the name
    // with default permissions.
    if (mode >= 0 && ::chmod(temporary.c_str(), static_cast<mode_t>(mode)) != 0) {
        fail();
    }
#else
    (void)mode;
#endif
    // The temporary file sits beside the target, so the rename stays within one folder and
    // replaces the target in one step.
    fs::rename(temporary, target, ec);
    if (ec) {
        fail();
    }
}

bool bool_or(const nlohmann::json& settings, const std::string& key, bool fallback) {
    if (!settings.is_object()) {
        return fallback;
    }
    const auto found = settings.find(key);
    // A value of any other type, such as null, 1 or "true", gives the fallback just as a missing
    // key does.
    return found != settings.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

std::string string_or(const nlohmann::json& settings, const std::string& key, const std::string& fallback) {
    if (!settings.is_object()) {
        return fallback;
    }
    const auto found = settings.find(key);
    return found != settings.end() && found->is_string() ? found->get<std::string>() : fallback;
}

}  // namespace qv::json_file
