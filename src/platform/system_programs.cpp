/*
 * Joins a relative name onto the directory GetSystemDirectoryW reports and returns the result as
 * UTF-8 text.
 */
#include "platform/system_programs.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#endif

namespace qv::platform {

std::string system_program_path(const std::string& relative) {
#ifdef _WIN32
    wchar_t directory[MAX_PATH];
    const UINT size = GetSystemDirectoryW(directory, MAX_PATH);
    // Zero means failure, and MAX_PATH or more means the buffer was too small; both fall back to
    // the fixed path.
    if (size > 0 && size < MAX_PATH) {
        const std::u8string path =
            (std::filesystem::path(std::wstring(directory, size)) / std::filesystem::path(relative))
                .u8string();
        return std::string(path.begin(), path.end());
    }
#endif
    return "C:\\Windows\\System32\\" + relative;
}

}  // namespace qv::platform
