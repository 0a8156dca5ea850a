/*
 * Maps a request path to a file inside one folder and answers with that file's content.
 * acceptable_name refuses bad names by their text alone, resolve_static_file then resolves both
 * the folder and the file through every link so that lies_within can compare them component by
 * component, and static_file_reply reads the file and picks a content type from its extension.
 * Every refusal, missing file or read error ends in the same 404 reply, so a caller cannot tell
 * which of these occurred.
 */
#include "bridge/static_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

namespace qv::bridge {

namespace fs = std::filesystem;

namespace {

bool acceptable_name(std::string_view relative) {
    if (relative.empty() || relative.front() == '/') {
        return false;
    }
    const bool bad_character = std::any_of(relative.begin(), relative.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '\\' || c == ':';
    });
    if (bad_character) {
        return false;
    }
    std::size_t start = 0;
    // Splits on "/" and checks each segment: "css/app.css" passes, while "css//app.css", "css/"
    // and "a/../b" each contain an empty or dot segment and are refused.
    while (start <= relative.size()) {
        const auto slash = relative.find('/', start);
        const auto segment = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

bool lies_within(const fs::path& candidate, const fs::path& folder) {
    const auto [folder_end, candidate_at] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    // The candidate must start with every folder component and have at least one more, so the
    // folder itself is refused.
    return folder_end == folder.end() && candidate_at != candidate.end();
}

std::string lower_extension(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

std::optional<fs::path> resolve_static_file(const fs::path& folder, std::string_view relative) {
    if (!acceptable_name(relative)) {
        return std::nullopt;
    }
    std::error_code ec;
    // The folder must exist, because canonical fails on a missing path.
    const fs::path root = fs::canonical(folder, ec);
    if (ec) {
        return std::nullopt;
    }
    // canonical() resolves every link, so a link pointing out of the folder ends outside it.
    const fs::path resolved = fs::canonical(root / fs::path(std::string(relative)), ec);
    // The regular-file test runs on the resolved path, so a directory, or a link to one, is
    // refused.
    if (ec || !lies_within(resolved, root) || !fs::is_regular_file(resolved, ec)) {
        return std::nullopt;
    }
    return resolved;
}

std::string static_content_type(const fs::path& file) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> TYPES = {{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".xml", "application/xml"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
    }};
    const std::string extension = lower_extension(file);
    for (const auto& [ext, type] : TYPES) {
        // Comparing against the lower-cased extension gives "LOGO.PNG" image/png; an unknown
        // extension falls through to the default below.
        if (ext == extension) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

Reply static_file_reply(const fs::path& folder, std::string_view relative) {
    const auto file = resolve_static_file(folder, relative);
    if (!file) {
        return Reply::failure(404, NOT_FOUND_MESSAGE);
    }
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        return Reply::failure(404, NOT_FOUND_MESSAGE);
    }
    // The whole file is read into memory in one piece.
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // bad() reports a failed read, and the partial content is then dropped in favour of a 404.
    if (in.bad()) {
        return Reply::failure(404, NOT_FOUND_MESSAGE);
    }
    return Reply::file(std::move(content), static_content_type(*file));
}

}  // namespace qv::bridge
