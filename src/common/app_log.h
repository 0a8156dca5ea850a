#pragma once
// The application log: one rotating text file in the "Logs" folder of the data folder, written
// by every thread through one Logger owned by the application context. Lines are short fixed
// texts meant to be shared with support, so callers never log failure messages, paths, e-mail
// addresses, phone numbers or secrets. Lines leaving the machine are sanitised once more.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace qv::app_log {

namespace fs = std::filesystem;

inline constexpr std::string_view LOGGER_NAME = "pellamon";
inline constexpr std::string_view LOG_DIRECTORY_NAME = "Logs";
inline constexpr std::string_view LOG_FILE_NAME = "application.log";
// A line that would bring the file to this size rotates it first.
inline constexpr std::uintmax_t MAX_LOG_BYTES = 1048576;
// "application.log.1" (newest) to "application.log.3" (oldest) are kept.
inline constexpr int ROTATED_LOG_FILES = 3;
// Export limits of recent_sanitized_errors and sanitize_log_line.
inline constexpr std::size_t RECENT_ERROR_LIMIT = 50;
inline constexpr std::size_t MAX_EXPORTED_LINE_LENGTH = 1000;

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// "DEBUG", "INFO", "WARNING", "ERROR".
std::string_view level_name(Level level);

// Thread-safe rotating file logger with threshold INFO. Lines are
// "YYYY-MM-DD HH:MM:SS,mmm LEVEL message" in local time. Logging never throws: a line that
// cannot be written is lost and the caller carries on.
class Logger {
public:
    // Uses the system clock and the standard rotation size.
    Logger();
    // `clock` must outlive the logger.
    explicit Logger(const Clock& clock, std::uintmax_t max_bytes = MAX_LOG_BYTES);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    std::string_view name() const { return LOGGER_NAME; }

    // Ensures the standard sub-directories of the data folder and attaches the rotating handler
    // for "<app data>/Logs/application.log" unless it is already attached, so a second call adds
    // nothing. Returns this logger. Throws FileError when the folders cannot be created.
    Logger& configure_rotating_logging(const fs::path& app_data_directory);

    // Sends lines to `file` as well, rotating it by size. Returns false (and changes nothing)
    // when a handler for the same file is already attached.
    bool attach_rotating_file(const fs::path& file);
    // The files lines are written to, in the order they were attached.
    std::vector<fs::path> files() const;

    bool is_enabled_for(Level level) const { return level >= Level::Info; }
    void log(Level level, std::string_view message) noexcept;
    void error(std::string_view message) noexcept { log(Level::Error, message); }
    void warning(std::string_view message) noexcept { log(Level::Warning, message); }
    void info(std::string_view message) noexcept { log(Level::Info, message); }
    void debug(std::string_view message) noexcept { log(Level::Debug, message); }

private:
    std::string format_line(Level level, std::string_view message) const;
    void write_line(const fs::path& file, const std::string& line);

    SystemClock system_clock_;
    const Clock& clock_;
    const std::uintmax_t max_bytes_;
    mutable std::mutex mutex_;  // serialises writes and rotation across threads
    std::vector<fs::path> files_;
};

// "<app data>/Logs".
fs::path log_directory(const fs::path& app_data_directory);

// Redacts credentials, e-mail addresses and phone-like digit runs from one log line (UTF-8)
// and cuts it to MAX_EXPORTED_LINE_LENGTH characters.
std::string sanitize_log_line(std::string_view line);

// Warning and error lines for diagnostic reports: the lines of every "application.log*" file in
// `log_dir`, files taken in name order (current file, then ".1", ".2", ".3"); the last `limit`
// matching lines are sanitised and returned in that order. Missing or empty folders and
// unreadable files contribute nothing.
std::vector<std::string> recent_sanitized_errors(const fs::path& log_dir,
                                                 std::size_t limit = RECENT_ERROR_LIMIT);

}  // namespace qv::app_log
