#pragma once
// Reads back the text an invoice PDF shows, from the file as written: the self-check compares
// what a client would read ("Grand Total", "$58.33") with what was computed.
#include <filesystem>
#include <string>
#include <vector>

namespace qv::app {

// The text strings shown on the pages (each "(...) Tj" of the content streams, Flate-compressed
// or not), in drawing order, with the PDF string escapes resolved; bytes as written (WinAnsi).
// Throws std::runtime_error when the file cannot be read or a stream cannot be inflated.
std::vector<std::string> pdf_shown_texts(const std::filesystem::path& file);

}  // namespace qv::app
