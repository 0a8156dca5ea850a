/*
 * Applies Windows file-name rules to UTF-8 path text. Every public function first removes trailing
 * dots and spaces, so "nul. " and "NUL" are judged alike. Folding uses Qt case folding, but only
 * for text that survives a UTF-8 round trip. Device-name and 8.3 short-name checks work on the
 * part before the first dot, using the string_view trimmers and ASCII upper-casing below.
 */
#include "support/windows_names.h"

#include <QString>
#include <algorithm>
#include <array>

namespace qv::backup {

namespace {

// Removes any mix of trailing dots and spaces: "a. ." becomes "a", and a name made only of dots
// and spaces becomes empty.
std::string_view strip_trailing_dots_and_spaces(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view strip_trailing_spaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// Only a–z change; bytes of multi-byte UTF-8 sequences pass through untouched, so the later
// two-byte comparisons still match.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return out;
}

}  // namespace

std::string fold_windows_component(std::string_view component) {
    const std::string_view stripped = strip_trailing_dots_and_spaces(component);
    // Invalid UTF-8 decodes with replacement characters, so re-encoding gives different bytes;
    // that mismatch is how such names are detected.
    const QString text = QString::fromUtf8(stripped.data(), static_cast<qsizetype>(stripped.size()));
    const QByteArray round_trip = text.toUtf8();
    if (std::string_view(round_trip.constData(), static_cast<std::size_t>(round_trip.size())) != stripped) {
        return std::string(stripped);
    }
    // Folding also covers non-ASCII letters, so two spellings differing only in case compare
    // equal.
    return text.toCaseFolded().toStdString();
}

std::string fold_windows_path(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // When no slash is left, npos as the length takes the rest. Empty components (a leading
        // slash, "//") stay empty, so the separators are kept: "A/b./C" gives "a/b/c".
        out += fold_windows_component(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) {
            return out;
        }
        out += '/';
        start = slash + 1;
    }
}

bool is_windows_device_name(std::string_view component) {
    std::string_view base = strip_trailing_dots_and_spaces(component);
    // Only the part before the first dot counts, with trailing spaces removed: "con .txt" gives
    // "con ", then "con", which upper-cases to "CON" and matches.
    base = strip_trailing_spaces(base.substr(0, base.find('.')));
    static const std::array<std::string_view, 7> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
                                                          "CLOCK$"};
    const std::string upper = upper_ascii(base);
    if (std::find(plain.begin(), plain.end(), upper) != plain.end()) {
        return true;
    }
    // rfind(prefix, 0) is a starts-with test.
    if (upper.rfind("COM", 0) != 0 && upper.rfind("LPT", 0) != 0) {
        return false;
    }
    // Everything after the three letters must be one port marker: "COM1" leaves "1" and matches,
    // "COM10" leaves "10" and does not.
    const std::string_view tail = std::string_view(upper).substr(3);
    // A digit, or the superscripts one, two and three that Windows also treats as port numbers.
    return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" ||
           tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

bool is_windows_short_name(std::string_view component) {
    const std::string_view name = strip_trailing_dots_and_spaces(component);
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // "INVOIC~2.PDF" passes: base "INVOIC~2" has 8 characters and extension "PDF" has 3. "A~1.B.C"
    // fails because its extension "B.C" holds another dot.
    if (base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos) {
        return false;
    }
    const std::size_t tilde = base.rfind('~');
    // At least one character must follow the last tilde; "A~" is rejected here, and "A~1X" fails
    // the digit test below.
    if (tilde == std::string_view::npos || tilde + 1 == base.size()) {
        return false;
    }
    return std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, base.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace qv::backup
