/*
 * Resolves the folders and files the application reads and writes. The data folder comes from
 * APPDATA, or a Roaming folder under the home directory, and each getter creates its folder on
 * demand, throwing FileError only when creation fails and the folder is still absent.
 * get_database_file first runs a one-time copy of an earlier release's database from a fixed list
 * of candidate locations. Shipped files are found relative to the program path, which
 * set_program_path stores at start-up and get_source_directory reads back.
 */
#include "common/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <cstdlib>
#include <system_error>

#include "common/constants.h"
#include "common/errors.h"
#include "common/path_text.h"

namespace qv::app_paths {

namespace {

// Function-local static, so it exists from its first call and stays empty until set_program_path
// assigns it.
fs::path& program_path_storage() {
    static fs::path path;
    return path;
}

// Tries HOME, then USERPROFILE, then Qt's home path; empty variables count as unset.
fs::path home_directory() {
    fs::path home = environment_path("HOME");
    if (home.empty()) {
        home = environment_path("USERPROFILE");
    }
    if (home.empty()) {
        home = path_text::from_qstring(QDir::homePath());
    }
    return home;
}

// equivalent() fails with an error when either path does not exist, so the fallback compares
// weakly canonical forms, which resolve only the existing prefix of each path.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) {
        return true;
    }
    fs::path ca = fs::weakly_canonical(a, ec);
    if (ec)
        return false;
    fs::path cb = fs::weakly_canonical(b, ec);
    if (ec)
        return false;
    return ca == cb;
}

}  // namespace

// An empty value comes back as an empty path, the same as an unset variable, so callers test one
// condition.
fs::path environment_path(const char* name) {
#ifdef _WIN32
    // getenv() gives the ANSI code page; the wide environment holds every character.
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr || *value == L'\0') {
        return {};
    }
    return fs::path(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    return fs::path(value);
#endif
}

fs::path get_app_data_directory() {
    fs::path base = environment_path("APPDATA");
    if (base.empty()) {
        base = home_directory() / "AppData" / "Roaming";
    }
    fs::path folder = base / std::string(APP_DATA_FOLDER);
    std::error_code ec;
    // An error is tolerated only when the folder exists afterwards; an already existing folder is
    // not an error at all.
    fs::create_directories(folder, ec);
    if (ec && !fs::is_directory(folder)) {
        throw FileError("The application data folder could not be created.");
    }
    return folder;
}

fs::path get_invoice_directory() {
    fs::path folder = get_app_data_directory() / "Invoices";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec && !fs::is_directory(folder)) {
        throw FileError("The invoice folder could not be created.");
    }
    return folder;
}

std::map<std::string, fs::path> ensure_standard_directories(const fs::path& root) {
    std::map<std::string, fs::path> result;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec && !fs::is_directory(root)) {
        throw FileError("The application data folder could not be created.");
    }
    // The error code is reused: each successful create_directories clears it, so an earlier
    // folder's error never fails a later one. The map orders entries by name, not by
    // STANDARD_DIRECTORIES.
    for (const auto& name : STANDARD_DIRECTORIES) {
        fs::path folder = root / name;
        fs::create_directories(folder, ec);
        if (ec && !fs::is_directory(folder)) {
            throw FileError("A standard application folder could not be created.");
        }
        result.emplace(name, folder);
    }
    return result;
}

std::vector<fs::path> legacy_database_candidates() {
    std::vector<fs::path> candidates;
    const std::string db(DATABASE_NAME);
    const std::string legacy(LEGACY_APP_DATA_FOLDER);
    // Order sets precedence: the roaming and local data folders of the earlier release, the
    // program directory, its parent, then the working directory; the environment entries are left
    // out when unset.
    if (fs::path appdata = environment_path("APPDATA"); !appdata.empty()) {
        candidates.push_back(appdata / legacy / db);
    }
    if (fs::path local = environment_path("LOCALAPPDATA"); !local.empty()) {
        candidates.push_back(local / legacy / db);
    }
    fs::path program_dir = get_source_directory();
    candidates.push_back(program_dir / db);
    candidates.push_back(program_dir.parent_path() / db);
    std::error_code ec;
    candidates.push_back(fs::current_path(ec) / db);
    return candidates;
}

bool copy_legacy_database(const fs::path& target, const std::vector<fs::path>& candidates) {
    std::error_code ec;
    for (const auto& candidate : candidates) {
        // Checked before every candidate so an existing database is never overwritten; the result
        // is then false.
        if (fs::exists(target, ec)) {
            return false;
        }
        if (!fs::is_regular_file(candidate, ec) || same_file(candidate, target)) {
            continue;
        }
        // Copy under a temporary name first, so an interrupted copy never looks like a database.
        fs::path temporary = target;
        temporary += ".copying";
        // overwrite_existing replaces a temporary file left by an interrupted earlier run.
        fs::copy_file(candidate, temporary, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fs::remove(temporary, ec);
            throw FileError("The database of an earlier release could not be copied.");
        }
        // Keeping the source's modification time is best effort: a failure here is ignored and the
        // rename still goes ahead.
        auto modified = fs::last_write_time(candidate, ec);
        if (!ec) {
            fs::last_write_time(temporary, modified, ec);
        }
        fs::rename(temporary, target, ec);
        if (ec) {
            fs::remove(temporary, ec);
            throw FileError("The database of an earlier release could not be copied.");
        }
        return true;
    }
    return false;
}

fs::path get_database_file() {
    fs::path target = get_app_data_directory() / std::string(DATABASE_NAME);
    // The copy result is not needed: the target path is returned whether it was copied, already
    // present or still absent, and copy failures propagate as FileError.
    copy_legacy_database(target, legacy_database_candidates());
    return target;
}

void set_program_path(const fs::path& executable) {
    program_path_storage() = executable;
}

fs::path get_program_path() {
    return program_path_storage();
}

fs::path get_source_directory() {
    // Fallbacks in order: the stored program path made absolute (the raw path if that fails), Qt's
    // application directory when a QCoreApplication exists, the target of /proc/self/exe, then the
    // working directory.
    const fs::path& program = program_path_storage();
    if (!program.empty()) {
        std::error_code ec;
        fs::path absolute = fs::absolute(program, ec);
        return (ec ? program : absolute).parent_path();
    }
    if (QCoreApplication::instance() != nullptr) {
        return path_text::from_qstring(QCoreApplication::applicationDirPath());
    }
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

fs::path get_resource_directory() {
    return get_source_directory();
}

fs::path get_outlook_addin_directory() {
    const std::string folder(OUTLOOK_ADDIN_FOLDER);
    std::error_code ec;
    const fs::path resource = get_resource_directory();
    // The first existing candidate wins; when none exists the resource-directory candidate is
    // returned anyway, so callers must check existence themselves.
    const std::vector<fs::path> candidates = {resource / folder, resource.parent_path() / folder,
                                              fs::current_path(ec) / folder};
    for (const auto& candidate : candidates) {
        if (fs::exists(candidate, ec)) {
            return candidate;
        }
    }
    return candidates.front();
}

fs::path brand_icon_path() {
    return get_resource_directory() / "assets" / std::string(BRAND_ICON_FILE);
}

}  // namespace qv::app_paths
