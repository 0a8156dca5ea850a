/*
 * Writes timestamped lines to each attached file, and exports recent warning and error lines with
 * personal details redacted. A Logger keeps a mutex-guarded list of normalised file paths. `log`
 * formats a line outside the lock, then under it appends the line to every file, rotating a file
 * into numbered backups when the line would bring it to the size limit. The export side reads
 * every file whose name starts with the log name and keeps its WARNING and ERROR lines. It passes
 * the last of them through Sanitiser, whose patterns run in a fixed order, and cuts each line to a
 * code-point limit.
 */
#include "common/app_log.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/app_paths.h"

namespace qv::app_log {

namespace {

// Two spellings of the same file must count as one handler.
fs::path comparable_path(const fs::path& file) {
    std::error_code ec;
    // If the absolute path cannot be formed, the path is kept as given; `weakly_canonical`
    // resolves dot segments and the part of the path that exists, and falls back to a purely
    // lexical normalisation on error.
    fs::path absolute = fs::absolute(file, ec);
    if (ec) {
        absolute = file;
    }
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

fs::path rotated_name(const fs::path& file, int index) {
    fs::path rotated = file;
    // For example, "application.log" with index 2 gives "application.log.2".
    rotated += "." + std::to_string(index);
    return rotated;
}

// With three backups, this removes ".3", renames ".2" to ".3" and ".1" to ".2", then moves the
// live file to ".1". Every error lands in `ec` and is ignored, so a failed step leaves the files
// as they are.
void rotate(const fs::path& file) {
    std::error_code ec;
    fs::remove(rotated_name(file, ROTATED_LOG_FILES), ec);
    for (int i = ROTATED_LOG_FILES - 1; i >= 1; --i) {
        const fs::path from = rotated_name(file, i);
        if (fs::exists(from, ec)) {
            fs::rename(from, rotated_name(file, i + 1), ec);
        }
    }
    fs::rename(file, rotated_name(file, 1), ec);
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warning:
            return "WARNING";
        case Level::Error:
            return "ERROR";
    }
    // Reached only for a value outside the four enumerators.
    return "INFO";
}

Logger::Logger() : Logger(system_clock_) {}

Logger::Logger(const Clock& clock, std::uintmax_t max_bytes) : clock_(clock), max_bytes_(max_bytes) {}

bool Logger::attach_rotating_file(const fs::path& file) {
    // The key is computed before taking the lock, so file-system calls never hold the mutex.
    const fs::path key = comparable_path(file);
    std::lock_guard lock(mutex_);
    if (std::find(files_.begin(), files_.end(), key) != files_.end()) {
        return false;
    }
    files_.push_back(key);
    return true;
}

std::vector<fs::path> Logger::files() const {
    std::lock_guard lock(mutex_);
    return files_;
}

std::string Logger::format_line(Level level, std::string_view message) const {
    const auto since_epoch = clock_.now().time_since_epoch();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    std::string line = stamp.toStdString();
    line += ' ';
    line += level_name(level);
    line += ' ';
    // One event is one line, whatever the message holds.
    for (char c : message) {
        // For example, "a\r\nb" becomes "a  b", one space for each of the two characters.
        line += (c == '\n' || c == '\r') ? ' ' : c;
    }
    line += '\n';
    return line;
}

void Logger::write_line(const fs::path& file, const std::string& line) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // A missing file (size error) or an empty one never rotates, so a single line longer than the
    // limit is still written. For example, with a limit of 1048576, a size of 1048500 and a line
    // of 100 bytes, the sum is 1048600, so the file rotates first.
    if (!ec && size > 0 && size + line.size() >= max_bytes_) {
        rotate(file);
    }
    // Append mode creates the file when it is missing, for example right after rotation; if the
    // file cannot be opened, the line is dropped for this file only.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (out) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

void Logger::log(Level level, std::string_view message) noexcept {
    // Debug lines are dropped here, before any formatting work.
    if (!is_enabled_for(level)) {
        return;
    }
    try {
        const std::string line = format_line(level, message);
        // Formatting happens before the lock; the lock keeps the writes and the rotation of two
        // threads from interleaving on the same file.
        std::lock_guard lock(mutex_);
        for (const fs::path& file : files_) {
            write_line(file, line);
        }
    } catch (...) {
        // Logging must never interrupt the operation that logs; the line is lost.
    }
}

fs::path log_directory(const fs::path& app_data_directory) {
    return app_data_directory / LOG_DIRECTORY_NAME;
}

Logger& Logger::configure_rotating_logging(const fs::path& app_data_directory) {
    app_paths::ensure_standard_directories(app_data_directory);
    attach_rotating_file(log_directory(app_data_directory) / LOG_FILE_NAME);
    return *this;
}

namespace {

// The export patterns, in the order they are applied. Word characters, digits and white space
// are meant in the Unicode sense.
struct Sanitiser {
    QRegularExpression credential{
        QStringLiteral(R"((token|secret|signature|authorization|password)\s*[:=]\s*\S+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption};
    QRegularExpression email{QStringLiteral(R"([\w.+-]+@[\w.-]+\.[A-Za-z]{2,})"),
                             QRegularExpression::UseUnicodePropertiesOption};
    QRegularExpression phone{QStringLiteral(R"(\+?\d[\d\s().-]{7,}\d)"),
                             QRegularExpression::UseUnicodePropertiesOption};
    // A path that names a user: a drive path (C:\Users\name\...), a network path, or a home
    // folder. It runs to the end of the line or to a character no file name holds, so the file
    // names in it (often a client's) go with it.
    QRegularExpression user_path{
        QStringLiteral(R"((?<![\w])[A-Za-z]:[\\/][^"'<>|*?\r\n]*|\\\\[^\\\s"'<>|*?]+\\[^"'<>|*?\r\n]*|)"
                       R"((?<![\w.~-])/(?:home|Users|root)(?=/|\s|$)[^"'<>|*?\r\n]*)"),
        QRegularExpression::UseUnicodePropertiesOption};
    // Dates and times of day: the line's own time stamp and any other. Their digits and hyphens
    // would otherwise read as a phone number ("2026-08-12 13" of "2026-08-12 13:49:46,737").
    QRegularExpression date_or_time{
        QStringLiteral(R"(\b\d{4}-\d{2}-\d{2}(?:[ T]\d{2}:\d{2}(?::\d{2})?(?:[,.]\d{1,6})?)?|)"
                       R"(\b\d{1,2}:\d{2}(?::\d{2})?(?:[,.]\d{1,6})?)"),
        QRegularExpression::UseUnicodePropertiesOption};

    // Phone numbers redacted, dates and times kept: each date or time is set aside behind a
    // marker without digits (private-use characters around letters) while the pattern runs.
    QString redact_phone_numbers(const QString& line) const {
        QStringList kept;
        QString masked;
        qsizetype at = 0;
        for (auto it = date_or_time.globalMatch(line); it.hasNext();) {
            const auto match = it.next();
            masked += line.mid(at, match.capturedStart() - at);
            QString index;
            // The marker index is written in base 26 with 'a' as the zero digit: entry 0 is "a",
            // 25 is "z", and 26 is "ba" (26 % 26 = 0 gives 'a', then n = 1 gives 'b' in front).
            for (qsizetype n = kept.size();; n /= 26) {
                index.prepend(QChar(u'a' + static_cast<char16_t>(n % 26)));
                if (n < 26) {
                    break;
                }
            }
            masked += QChar(0xE000) + index + QChar(0xE001);
            kept.append(match.captured());
            at = match.capturedEnd();
        }
        masked += line.mid(at);
        masked.replace(phone, QStringLiteral("[PHONE REDACTED]"));
        static const QRegularExpression marker(QStringLiteral("\uE000([a-z]+)\uE001"));
        QString out;
        at = 0;
        for (auto it = marker.globalMatch(masked); it.hasNext();) {
            const auto match = it.next();
            out += masked.mid(at, match.capturedStart() - at);
            qsizetype n = 0;
            for (const QChar c : match.captured(1)) {
                // This decodes the same base 26: "ba" gives 1 * 26 + 0 = 26.
                n = n * 26 + (c.unicode() - u'a');
            }
            // An index with no kept entry is restored as empty text.
            out += n < kept.size() ? kept[n] : QString();
            at = match.capturedEnd();
        }
        out += masked.mid(at);
        return out;
    }

    QString apply(QString line) const {
        // `\1` keeps the keyword as typed and writes '=' as the separator, so "Password: abc"
        // becomes "Password=[REDACTED]". Credentials run first, so a secret value is replaced
        // whole before the other patterns touch it.
        line.replace(credential, QStringLiteral("\\1=[REDACTED]"));
        line.replace(user_path, QStringLiteral("[PATH REDACTED]"));
        line.replace(email, QStringLiteral("[EMAIL REDACTED]"));
        // The phone pattern needs at least nine characters, starting and ending with a digit, so
        // shorter digit runs survive.
        line = redact_phone_numbers(line);
        // Cut by characters, not UTF-16 units, so no surrogate pair is split.
        const QList<uint> code_points = line.toUcs4();
        if (code_points.size() > static_cast<qsizetype>(MAX_EXPORTED_LINE_LENGTH)) {
            // `toUcs4` yields one element per code point, so keeping the first 1000 elements keeps
            // the first 1000 characters.
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()),
                                     static_cast<qsizetype>(MAX_EXPORTED_LINE_LENGTH));
        }
        return line;
    }
};

bool read_whole_file(const fs::path& file, std::string& content) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail, which is expected; only `bad` marks a read error.
    return !in.bad();
}

}  // namespace

std::string sanitize_log_line(std::string_view line) {
    const Sanitiser sanitiser;
    return sanitiser.apply(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))).toStdString();
}

std::vector<std::string> recent_sanitized_errors(const fs::path& log_dir, std::size_t limit) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing or unreadable folder sets `ec`, the loop ends and no file is read.
    for (fs::directory_iterator it(log_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(LOG_FILE_NAME)) {
            files.push_back(it->path());
        }
    }
    // Names sort by prefix first, so "application.log" comes before "application.log.1", ".2" and
    // ".3".
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

    QStringList collected;
    for (const fs::path& file : files) {
        std::string bytes;
        if (!read_whole_file(file, bytes)) {
            continue;
        }
        // Undecodable bytes become U+FFFD.
        const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        for (QString line : text.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r'))) {
                line.chop(1);
            }
            // The level word is matched with a space on each side, as `format_line` writes it.
            if (line.contains(QLatin1String(" ERROR ")) || line.contains(QLatin1String(" WARNING "))) {
                collected.append(line);
            }
        }
    }

    const auto keep = std::min(static_cast<std::size_t>(collected.size()), limit);
    const Sanitiser sanitiser;
    std::vector<std::string> result;
    result.reserve(keep);
    // For example, with 70 lines collected and a limit of 50, `keep` is 50, so `i` starts at 20
    // and only the last 50 lines are kept. With fewer lines than the limit, all of them are
    // returned.
    for (qsizetype i = collected.size() - static_cast<qsizetype>(keep); i < collected.size(); ++i) {
        result.push_back(sanitiser.apply(collected[i]).toStdString());
    }
    return result;
}

}  // namespace qv::app_log
