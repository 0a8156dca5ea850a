#pragma once
// Reads a CSV file back with Python's csv module, as a spreadsheet-minded consumer would, and
// checks the bytes the module does not look at: the byte-order mark and CRLF record ends.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

using CsvRows = std::vector<std::vector<std::string>>;

// The rows as Python's csv.reader (strict, "utf-8-sig") sees them; fails the test on any error.
CsvRows read_csv_with_python(const std::filesystem::path& file);

// Problems with the bytes: no UTF-8 byte-order mark, a record not ended by CRLF.
std::vector<std::string> csv_byte_problems(const std::string& bytes);

}  // namespace qv::testing
