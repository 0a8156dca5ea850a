/*
 * Asks the system for the running executable's path and falls back to argv0 made absolute when the
 * system cannot say.
 */
#include "platform/program_path.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qv::platform {

std::filesystem::path running_program_path(const char* argv0) {
#ifdef _WIN32
    // Starts at MAX_PATH and doubles after each cut-short result, for example 260 then 520.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A zero length is a failure and leads to the argv0 fallback.
        if (length == 0) {
            break;
        }
        // A full buffer means the name was cut short.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        return self;
    }
#endif
    std::error_code absolute_error;
    // Without argv0 the fixed name is resolved against the working directory; when that fails the
    // result is an empty path.
    return std::filesystem::absolute(argv0 != nullptr ? argv0 : "pellamon", absolute_error);
}

}  // namespace qv::platform
