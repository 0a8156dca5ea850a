#include "child_process.h"

#include <windows.h>

#include <cstdio>
#include <fstream>

#include "common/path_utf8.h"
#include "platform/file_lock.h"
#include "platform/program_path.h"

namespace qv::windows_tests {

std::filesystem::path own_program() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return buffer;
}

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) {
        command += L" \"" + argument + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &code)) {
        TerminateProcess(process.hProcess, 1);
        code = static_cast<DWORD>(-1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

int run_child_mode(int argc, wchar_t** argv) {
    if (argc != 3) {
        return -1;
    }
    const std::wstring mode = argv[1];
    const std::filesystem::path target = argv[2];
    if (mode == L"--try-lock") {
        // 0: the lock was had; 3: another holder has it; 4: the file could not be used.
        try {
            return platform::FileLock::try_lock(target) != nullptr ? 0 : 3;
        } catch (...) {
            return 4;
        }
    }
    if (mode == L"--print-program-path") {
        std::ofstream out(target, std::ios::binary);
        out << path_text::to_utf8(platform::running_program_path(nullptr));
        return out.good() ? 0 : 4;
    }
    return -1;
}

}  // namespace qv::windows_tests
