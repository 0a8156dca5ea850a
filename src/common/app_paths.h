#pragma once
// Where the application keeps its data and finds its shipped files.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qv::app_paths {

namespace fs = std::filesystem;

// The standard sub-directories of the data folder, in their order.
inline const std::vector<std::string> STANDARD_DIRECTORIES = {"Backups", "Invoices", "Logs", "Temp"};

// APPDATA joined with "Pellamon" (home/AppData/Roaming when APPDATA is unset or empty); created.
fs::path get_app_data_directory();

// The "Invoices" sub-directory of the data folder; created.
fs::path get_invoice_directory();

// Creates the root and the standard sub-directories; returns name -> path.
std::map<std::string, fs::path> ensure_standard_directories(const fs::path& root);

// Legacy database discovery: copies the first existing database of an earlier release onto
// the target when the target does not exist, then returns the target's path.
fs::path get_database_file();

// The candidates of the legacy-database step, in order (exposed for tests and diagnostics).
std::vector<fs::path> legacy_database_candidates();

// Copies the first usable candidate to `target` (content and modification time) unless the
// target exists. Returns true when a copy was made.
bool copy_legacy_database(const fs::path& target, const std::vector<fs::path>& candidates);

// The directory of the running executable. Set once at start-up from the program path.
void set_program_path(const fs::path& executable);
// The running executable as set at start-up (empty before).
fs::path get_program_path();
fs::path get_source_directory();

// Shipped read-only files (add-in web files, icon); the program directory here.
fs::path get_resource_directory();

// First existing "OutlookAddInStatic" of: resource dir, its parent, the working directory;
// the resource-dir candidate when none exists.
fs::path get_outlook_addin_directory();

// resource directory / "assets" / "quorvane-mark-256.png".
fs::path brand_icon_path();

// Reads an environment variable as a path; empty when unset or empty.
fs::path environment_path(const char* name);

}  // namespace qv::app_paths
