#pragma once
// The file name of an invoice PDF, made safe from what the user typed.
#include <string>
#include <string_view>

namespace qv::invoicing {

inline constexpr std::size_t MAX_PDF_NAME_CHARACTERS = 150;
inline constexpr std::string_view INVALID_PDF_FILENAME = "Enter a valid PDF filename.";

// Trims, replaces control characters and < > : " / \ | ? * by "_", collapses white space, strips
// spaces and dots at the ends, turns every ".." into "_", drops a ".pdf" the user typed, cuts to
// 150 characters and appends ".pdf". Idempotent. Throws ValidationError INVALID_PDF_FILENAME
// when nothing usable is left.
std::string sanitize_pdf_filename(std::string_view text);

}  // namespace qv::invoicing
