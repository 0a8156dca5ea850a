#pragma once
// A data folder as a user's would look for the backup tests, and a way to compare folders.
#include <filesystem>
#include <map>
#include <string>

namespace qv::testing {

// Standard folders, a database with the schema and `cases` cases, the settings files, an
// invoice PDF, the certificate files, the installation identity and a log file.
void seed_data_folder(const std::filesystem::path& root, int cases = 2);

// Every regular file below `root` (relative forward-slash path -> bytes), "Temp" left out.
std::map<std::string, std::string> folder_state(const std::filesystem::path& root);

// Entries left in "<root>/Temp".
std::size_t temp_entries(const std::filesystem::path& root);

// Runs a command through the shell; returns its standard output, the exit code in `status`.
std::string run_command(const std::string& command, int* status = nullptr);

}  // namespace qv::testing
