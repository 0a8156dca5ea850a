/*
 * Collects the text strings a PDF shows, in file order, for check_pdf_text. pdf_shown_texts scans
 * the raw bytes for stream…endstream pairs, with no cross-reference parsing. Streams whose
 * dictionary lists /FlateDecode are inflated through qUncompress. shown_strings then keeps each
 * parenthesised literal that is followed by the Tj operator.
 */
#include "app/billing_self_check_pdf.h"

#include <QByteArray>
#include <QFile>
#include <stdexcept>

#include "common/path_text.h"

namespace qv::app {

namespace {

// A literal string starting at `open` (the "("): the decoded bytes; `end` is set past ")".
std::string literal_string(const QByteArray& content, qsizetype open, qsizetype& end) {
    // depth counts parentheses, so the outer pair is dropped and balanced inner ones kept:
    // "(a(b)c)" gives "a(b)c". The named escapes are translated. A backslash before a line feed is
    // dropped as a continuation. Up to three octal digits make one byte, so "\101" gives 'A'. Any
    // other escaped character is kept as itself, so "\(" adds "(" without changing depth.
    std::string text;
    int depth = 0;
    qsizetype i = open;
    for (; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\\' && i + 1 < content.size()) {
            const char next = content[++i];
            switch (next) {
                case 'n':
                    text.push_back('\n');
                    break;
                case 'r':
                    text.push_back('\r');
                    break;
                case 't':
                    text.push_back('\t');
                    break;
                case 'b':
                    text.push_back('\b');
                    break;
                case 'f':
                    text.push_back('\f');
                    break;
                case '\n':
                    break;
                default:
                    if (next >= '0' && next <= '7') {
                        int value = next - '0';
                        for (int k = 0; k < 2 && i + 1 < content.size() && content[i + 1] >= '0' &&
                                        content[i + 1] <= '7';
                             ++k) {
                            value = value * 8 + (content[++i] - '0');
                        }
                        text.push_back(static_cast<char>(value & 0xFF));
                    } else {
                        text.push_back(next);
                    }
            }
            continue;
        }
        if (c == '(') {
            if (depth++ > 0) {
                text.push_back(c);
            }
            continue;
        }
        if (c == ')') {
            if (--depth == 0) {
                break;
            }
            text.push_back(c);
            continue;
        }
        text.push_back(c);
    }
    // Past the closing ")", or past the end of the content when the string is not closed.
    end = i + 1;
    return text;
}

// The strings of one content stream that a "Tj" shows.
void shown_strings(const QByteArray& content, std::vector<std::string>& texts) {
    // Only blanks and line breaks may separate a string from Tj. Scanning resumes after the
    // string, so its inner parentheses are not parsed again.
    qsizetype i = 0;
    while ((i = content.indexOf('(', i)) >= 0) {
        qsizetype end = i;
        std::string text = literal_string(content, i, end);
        qsizetype after = end;
        while (after < content.size() &&
               (content[after] == ' ' || content[after] == '\n' || content[after] == '\r')) {
            ++after;
        }
        if (content.mid(after, 2) == "Tj") {
            texts.push_back(std::move(text));
        }
        i = end;
    }
}

// The size hint is eight times the input plus 64, capped at 1 << 24: a 1000-byte stream gives
// 8064. An empty result from non-empty input is treated as failure.
QByteArray inflate(const QByteArray& compressed) {
    // qUncompress wants the expected size in front, big-endian; it grows its buffer as needed.
    const auto hint = static_cast<quint32>(std::min<qsizetype>(compressed.size() * 8 + 64, 1 << 24));
    QByteArray framed;
    framed.append(static_cast<char>((hint >> 24) & 0xFF));
    framed.append(static_cast<char>((hint >> 16) & 0xFF));
    framed.append(static_cast<char>((hint >> 8) & 0xFF));
    framed.append(static_cast<char>(hint & 0xFF));
    framed.append(compressed);
    QByteArray plain = qUncompress(framed);
    if (plain.isEmpty() && !compressed.isEmpty()) {
        throw std::runtime_error("a PDF stream could not be inflated");
    }
    return plain;
}

}  // namespace

std::vector<std::string> pdf_shown_texts(const std::filesystem::path& file) {
    QFile pdf(path_text::to_qstring(file));
    if (!pdf.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the PDF could not be read");
    }
    const QByteArray bytes = pdf.readAll();
    std::vector<std::string> texts;
    qsizetype at = 0;
    while ((at = bytes.indexOf("stream", at)) >= 0) {
        // Each "endstream" also contains "stream"; those occurrences, preceded by "end", are
        // skipped.
        if (at >= 3 && bytes.mid(at - 3, 3) == "end") {
            at += 6;
            continue;
        }
        // The nearest "<<" before the keyword is taken as the stream's dictionary and searched for
        // /FlateDecode; the CRLF or LF after the keyword is not part of the data.
        const qsizetype dictionary = bytes.lastIndexOf("<<", at);
        qsizetype start = at + 6;
        if (bytes.mid(start, 2) == "\r\n") {
            start += 2;
        } else if (start < bytes.size() && bytes[start] == '\n') {
            start += 1;
        }
        const qsizetype stop = bytes.indexOf("endstream", start);
        if (stop < 0) {
            break;
        }
        // The end-of-line before "endstream" may stay: inflating stops at the stream's own end.
        const QByteArray raw = bytes.mid(start, stop - start);
        const bool flate = dictionary >= 0 && bytes.mid(dictionary, at - dictionary).contains("/FlateDecode");
        shown_strings(flate ? inflate(raw) : raw, texts);
        at = stop + 9;
    }
    return texts;
}

}  // namespace qv::app
