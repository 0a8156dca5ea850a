/*
 * Makes a folder in the system temporary path, named from the given name and the process id, and
 * clears any leftover of that name first. The destructor deletes the folder with its contents, and
 * copying is disabled so only one object removes it.
 */
#pragma once
// A fresh folder under the Wine prefix's temporary folder, removed afterwards.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qv::windows_tests {

class TestFolder {
public:
    explicit TestFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH + 1];
        // GetTempPathW's returned length does not count the terminating null, so it sets how much
        // of the buffer is copied.
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        path_ = std::filesystem::path(std::wstring(temp, length)) /
                (L"quorvane-" + name + L"-" + std::to_wstring(GetCurrentProcessId()));
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace qv::windows_tests
