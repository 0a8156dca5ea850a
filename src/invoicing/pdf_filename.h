#pragma once
// The file name of an invoice PDF, made safe from what the user typed.
#include <string>
#include <string_view>

namespace qv::invoicing {

inline constexpr std::size_t MAX_PDF_NAME_CHARACTERS = 150;
inline constexpr std::string_view INVALID_PDF_FILENAME = "Enter a valid PDF filename.";

// File systems limit a name's encoded length, not its characters: 255 bytes of UTF-8 on POSIX
// systems, 255 UTF-16 code units on Windows.
enum class NameEncoding { Utf8, Utf16 };
inline constexpr std::size_t MAX_ENCODED_NAME_UNITS = 255;
// The longest sibling written next to an invoice PDF while it is created.
inline constexpr std::string_view LONGEST_PDF_SUFFIX = ".previous.pdf";
#ifdef _WIN32
inline constexpr NameEncoding NATIVE_NAME_ENCODING = NameEncoding::Utf16;
#else
inline constexpr NameEncoding NATIVE_NAME_ENCODING = NameEncoding::Utf8;
#endif

// As sanitize_pdf_filename for file names encoded as `encoding`.
std::string sanitize_pdf_filename(std::string_view text, NameEncoding encoding);

// Trims, replaces control characters and < > : " / \ | ? * by "_", collapses white space, strips
// spaces and dots at the ends, turns every ".." into "_", drops a ".pdf" the user typed, cuts to
// 150 characters, then further at a character boundary until the name with its longest sibling
// suffix (".previous.pdf") fits the platform's limit, and appends ".pdf". Idempotent. Throws ValidationError
// INVALID_PDF_FILENAME when nothing usable is left.
std::string sanitize_pdf_filename(std::string_view text);

}  // namespace qv::invoicing
