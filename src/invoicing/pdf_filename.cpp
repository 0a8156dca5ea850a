/*
 * Turns user-typed text into one safe PDF file name through a fixed series of passes over decoded
 * code points. It decodes the text, trims it, replaces forbidden characters, collapses white
 * space, strips the ends, removes double dots, drops a typed extension, then cuts the name to a
 * character count and an encoded-length budget. Working on char32_t values means every cut falls
 * between whole characters, so re-encoding never splits a UTF-8 sequence. Every refusal throws the
 * same ValidationError message through refuse.
 */
#include "invoicing/pdf_filename.h"

#include "common/errors.h"
#include "invoicing/utf8_text.h"

namespace qv::invoicing {

namespace {

bool is_forbidden(char32_t c) noexcept {
    return c < 0x20 || c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'/' || c == U'\\' ||
           c == U'|' || c == U'?' || c == U'*';
}

void strip_front(std::u32string& name, std::u32string_view characters) {
    const std::size_t first = name.find_first_not_of(characters);
    // When every character is stripped, npos makes the erase cover the whole name, leaving it
    // empty.
    name.erase(0, first == std::u32string::npos ? name.size() : first);
}

void strip_back(std::u32string& name, std::u32string_view characters) {
    const std::size_t last = name.find_last_not_of(characters);
    // When every character is stripped, the erase starts at 0 and empties the name.
    name.erase(last == std::u32string::npos ? 0 : last + 1);
}

bool ends_with_pdf(const std::u32string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::u32string tail = name.substr(name.size() - 4);
    for (char32_t& c : tail) {
        // Only ASCII letters are lowered, which is enough to compare with ".pdf": ".PDF" and
        // ".Pdf" both match.
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        }
    }
    return tail == U".pdf";
}

std::size_t encoded_units(char32_t c, NameEncoding encoding) noexcept {
    if (encoding == NameEncoding::Utf16) {
        // Code points above 0xFFFF need a surrogate pair in UTF-16. In UTF-8 the count is 1 to 4
        // bytes, by range.
        return c > 0xFFFF ? 2 : 1;
    }
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Cuts whole characters from the end until the name and its longest sibling suffix fit.
void fit_encoded_length(std::u32string& name, NameEncoding encoding) {
    // 255 - 13 = 242 units are left for the name, leaving room for ".previous.pdf", which is
    // longer than ".pdf".
    const std::size_t budget = MAX_ENCODED_NAME_UNITS - LONGEST_PDF_SUFFIX.size();
    std::size_t used = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        used += encoded_units(name[i], encoding);
        if (used > budget) {
            name.erase(i);
            return;
        }
    }
}

[[noreturn]] void refuse() {
    throw ValidationError(std::string(INVALID_PDF_FILENAME));
}

}  // namespace

std::string sanitize_pdf_filename(std::string_view text) {
    return sanitize_pdf_filename(text, NATIVE_NAME_ENCODING);
}

std::string sanitize_pdf_filename(std::string_view text, NameEncoding encoding) {
    // Bytes that are not UTF-8 cannot name a file portably; they become "_" like other unsafe ones.
    std::u32string raw = utf8_text::decode_lenient(text, U'_');

    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && utf8_text::is_space(raw[begin])) {
        ++begin;
    }
    while (end > begin && utf8_text::is_space(raw[end - 1])) {
        --end;
    }

    std::u32string name;
    bool in_space = false;
    for (std::size_t i = begin; i < end; ++i) {
        // Inside the name, a tab or newline is below 0x20, so it becomes '_' here before the space
        // test.
        const char32_t c = is_forbidden(raw[i]) ? U'_' : raw[i];
        if (utf8_text::is_space(c)) {
            in_space = true;
            continue;
        }
        if (in_space) {
            name.push_back(U' ');
            in_space = false;
        }
        name.push_back(c);
    }
    strip_front(name, U" .");
    strip_back(name, U" .");

    // Each pair of dots becomes one '_', scanning from the left, e.g. "a...b" becomes "a_.b".
    while (name.find(U"..") != std::u32string::npos) {
        std::u32string replaced;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == U'.' && i + 1 < name.size() && name[i + 1] == U'.') {
                replaced.push_back(U'_');
                ++i;
            } else {
                replaced.push_back(name[i]);
            }
        }
        name = std::move(replaced);
    }
    // A typed extension is dropped so that ".pdf" is appended exactly once: "Report.PDF" becomes
    // "Report.pdf".
    if (ends_with_pdf(name)) {
        name.erase(name.size() - 4);
        strip_back(name, U" .");
    }
    // Nothing usable is left, e.g. for the input " .. ", which the trimming and dot stripping
    // reduce to an empty name.
    if (name.empty() || name == U"." || name == U"..") {
        refuse();
    }
    // This limit counts code points, not bytes; the encoded budget is applied next.
    if (name.size() > MAX_PDF_NAME_CHARACTERS) {
        name.erase(MAX_PDF_NAME_CHARACTERS);
    }
    fit_encoded_length(name, encoding);
    // A cut can leave a trailing space or dot again, e.g. "ab c" cut just after the space.
    // Stripping it keeps the result stable when it is sanitized a second time.
    strip_back(name, U" .");
    if (name.empty()) {
        refuse();
    }
    return utf8_text::encode(name) + ".pdf";
}

}  // namespace qv::invoicing
