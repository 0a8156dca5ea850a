#pragma once
// How Windows reads a file name: letter case does not count, trailing dots and spaces are dropped,
// the device names (CON, NUL, COM1, ...) name devices in every folder and with any extension, and
// a name like "BACKUP~1" may be the short alias of another file. Archive member names are checked
// against these rules, so that what a restore writes on Windows lands where validation expects.
#include <string>
#include <string_view>

namespace qv::backup {

// One path component as Windows compares it: case-folded, trailing dots and spaces removed.
// A name that is not UTF-8 is only stripped; it cannot equal a folded one.
std::string fold_windows_component(std::string_view component);
// Every "/"-separated component folded.
std::string fold_windows_path(std::string_view path);
// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and their superscript forms), CONIN$, CONOUT$, CLOCK$,
// alone or with an extension, in any letter case, with any trailing dots or spaces.
bool is_windows_device_name(std::string_view component);
// An 8.3 short name with a "~<digits>" tail ("BACKUP~1", "INVOIC~2.PDF").
bool is_windows_short_name(std::string_view component);

}  // namespace qv::backup
