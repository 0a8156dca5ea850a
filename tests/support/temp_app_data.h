#pragma once
// Gives each test its own temporary application data folder through APPDATA (and LOCALAPPDATA),
// restoring the environment afterwards, so no test touches the real home directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qv::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Fixture: APPDATA points at a fresh folder; `app_data()` is its "Pellamon" folder.
class AppDataTest : public ::testing::Test {
protected:
    AppDataTest();
    std::filesystem::path root() const { return dir_.path(); }
    std::filesystem::path app_data() const { return dir_.path() / "Pellamon"; }

private:
    TempDir dir_;
    ScopedEnv appdata_;
    ScopedEnv localappdata_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace qv::testing
