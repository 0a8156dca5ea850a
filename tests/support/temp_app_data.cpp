/*
 * Scoped helpers that keep tests apart from the real environment. ScopedEnv sets or clears one
 * variable and restores its earlier value, or its absence, when destroyed. TempDir makes a
 * uniquely named folder under the system temp directory and removes it with its contents.
 * AppDataTest combines them so that APPDATA names that folder and LOCALAPPDATA is unset.
 */
#include "support/temp_app_data.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace qv::testing {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        previous_ = old;
    }
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        // Two random numbers make up the name; if that folder already exists, create_directory
        // returns false and another name is tried.
        path_ = base / ("qv-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added first so that a folder a test made read-only can still be
    // removed; the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// dir_ is declared before both ScopedEnv members, so its path exists when APPDATA is set; the
// environment is also restored before the folder is removed.
AppDataTest::AppDataTest()
    : appdata_("APPDATA", dir_.path().string()), localappdata_("LOCALAPPDATA", std::nullopt) {}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace qv::testing
