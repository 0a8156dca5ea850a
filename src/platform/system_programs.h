#pragma once
// Where the Windows system tools live. They are always started by their full path in the
// system directory, never looked up through the search path or the working directory, where a
// planted program of the same name would run instead.
#include <string>

namespace qv::platform {

// The full path of `relative` (for example "tasklist.exe" or
// "WindowsPowerShell\\v1.0\\powershell.exe") inside the Windows system directory. Off Windows
// the conventional location is returned, which does not exist, so the command fails to start.
std::string system_program_path(const std::string& relative);

}  // namespace qv::platform
