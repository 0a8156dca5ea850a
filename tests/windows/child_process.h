#pragma once
// Starting a copy of a test program with child-mode arguments and waiting for its exit code.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::windows_tests {

// This test program's own file, from GetModuleFileNameW (independently of the code under test).
std::filesystem::path own_program();

// Runs `program` with `arguments` (each quoted whole; none may hold a double quote) and returns
// its exit code; -1 when it could not be started or did not end within 60 seconds.
int run_and_wait(const std::filesystem::path& program, const std::vector<std::wstring>& arguments);

// Whether this runs under Wine (its ntdll exports wine_get_version).
bool under_wine();

// The child modes handled by main() before the tests run; nullopt-like -1 when `argv` names none.
int run_child_mode(int argc, wchar_t** argv);

}  // namespace qv::windows_tests
