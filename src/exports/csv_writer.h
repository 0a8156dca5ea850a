#pragma once
// Spreadsheet files: RFC 4180 comma-separated values in UTF-8 with a byte-order mark (so
// spreadsheet programs read non-ASCII names correctly), CRLF line ends, and every cell that a
// spreadsheet would run as a formula made inert.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::csv_export {

inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// A cell that begins with "=", "+", "-", "@", a tab or a carriage return gets a leading
// apostrophe, so a memo such as =HYPERLINK(...) from an imported phone item stays text.
bool needs_formula_guard(std::string_view cell) noexcept;

// Appends one field: guarded as above, invalid UTF-8 replaced by U+FFFD, quoted (with quotes
// doubled) when it holds a comma, a quote, a CR or an LF.
void append_field(std::string& out, std::string_view cell);

// A whole file built row by row; each row is written out at once, so building is linear.
class CsvTable {
public:
    explicit CsvTable(const std::vector<std::string>& headers);

    // Throws std::invalid_argument when the row has not one cell per header.
    void add_row(const std::vector<std::string>& cells);

    std::size_t column_count() const noexcept { return columns_; }
    // Data rows, the header not counted.
    std::size_t row_count() const noexcept { return rows_; }
    // The file's bytes: byte-order mark, header and rows, each line ending in CRLF.
    const std::string& bytes() const noexcept { return bytes_; }

private:
    void append_line(const std::vector<std::string>& cells);

    std::string bytes_;
    std::size_t columns_ = 0;
    std::size_t rows_ = 0;
};

}  // namespace qv::csv_export
