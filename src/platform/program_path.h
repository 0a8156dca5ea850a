#pragma once
// The running program's own file, not what argv[0] claims: a relative or ANSI-encoded argv[0]
// would point the add-in and icon look-ups elsewhere.
#include <filesystem>

namespace qv::platform {

// Windows: GetModuleFileNameW, with a buffer that grows past MAX_PATH. Linux: /proc/self/exe.
// Elsewhere, or when those fail: `argv0` made absolute.
std::filesystem::path running_program_path(const char* argv0);

}  // namespace qv::platform
