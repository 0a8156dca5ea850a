/*
 * Tests the application logger, whose time stamps come from an injected manual clock. After
 * configure_rotating_logging creates the app-data folders, each event at INFO or above becomes one
 * time-stamped line in Logs/application.log. Files are rotated by size, keeping up to three
 * numbered older files. Writes from several threads never mix lines, and a failed write is dropped
 * without an exception. sanitize_log_line redacts credentials, e-mail addresses, phone numbers and
 * user paths, and cuts long lines. recent_sanitized_errors reads ERROR and WARNING lines back from
 * the log files.
 */
#include "common/app_log.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "support/temp_app_data.h"

namespace {

namespace fs = std::filesystem;
using qv::app_log::Logger;
using qv::testing::read_file;
using qv::testing::write_file;

// Goes through QDateTime in local time, so the logger's local-time stamps show exactly these
// fields whatever the machine's time zone.
std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s, int ms) {
    const QDateTime local(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

// std::getline splits on '\n' only, so a trailing line break adds no empty last element, and a
// '\r' would stay in the line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class AppLogTest : public qv::testing::AppDataTest {
protected:
    fs::path log_file() const { return app_data() / "Logs" / "application.log"; }
    // Rotation tests expect .1 to hold the newest older lines and .3 the oldest.
    fs::path rotated(int i) const { return app_data() / "Logs" / ("application.log." + std::to_string(i)); }

    // Every line written before the clock is moved carries this stamp; the expected strings below
    // rely on it.
    qv::ManualClock clock{local_time(2026, 7, 17, 14, 3, 9, 512)};
};

TEST_F(AppLogTest, WritesOneFormattedLinePerEventAtInfoAndAbove) {
    Logger logger(clock);
    logger.configure_rotating_logging(app_data());
    // The clock moves after configuration and every line shows the new time, so the stamp is read
    // at each event. Four milliseconds prints as ",004".
    clock.set(local_time(2026, 1, 5, 9, 7, 3, 4));

    struct Case {
        std::function<void()> log;
        std::string expected;  // empty: nothing is written
    };
    const Case cases[] = {
        {[&] { logger.error("Backup failed (backup_error)."); },
         "2026-01-05 09:07:03,004 ERROR Backup failed (backup_error).\n"},
        {[&] { logger.warning("Update check failed (update_check_error)."); },
         "2026-01-05 09:07:03,004 WARNING Update check failed (update_check_error).\n"},
        {[&] { logger.info("Started."); }, "2026-01-05 09:07:03,004 INFO Started.\n"},
        {[&] { logger.debug("Below the threshold."); }, ""},
        {[&] { logger.log(qv::app_log::Level::Error, "two\nlines\r"); },
         "2026-01-05 09:07:03,004 ERROR two lines \n"},
    };
    for (const Case& c : cases) {
        // Removing the file first makes each expected string the whole content. The last case
        // shows '\n' and '\r' each turned into a space, so one event stays one line.
        fs::remove(log_file());
        c.log();
        EXPECT_EQ(read_file(log_file()), c.expected);
    }
}

TEST_F(AppLogTest, ConfiguringTwiceAttachesOneHandler) {
    Logger logger(clock);
    logger.configure_rotating_logging(app_data());
    // A second call with another path leaves one file handler. The line written afterwards lands
    // in the first folder's log.
    logger.configure_rotating_logging(app_data() / "." / ".." / "Pellamon");
    for (const char* folder : {"Backups", "Invoices", "Logs", "Temp"}) {
        EXPECT_TRUE(fs::is_directory(app_data() / folder)) << folder;
    }
    EXPECT_EQ(logger.files().size(), 1u);

    logger.error("Backup failed (backup_error).");
    EXPECT_EQ(lines_of(read_file(log_file())),
              std::vector<std::string>{"2026-07-17 14:03:09,512 ERROR Backup failed (backup_error)."});
}

TEST_F(AppLogTest, NothingIsWrittenBeforeConfiguration) {
    Logger logger(clock);
    logger.error("Backup failed (backup_error).");
    // Logging before configuration has nowhere to go and creates not even the Logs folder.
    EXPECT_FALSE(fs::exists(app_data() / "Logs"));
}

TEST_F(AppLogTest, RotatesWhenTheLineWouldReachTheLimitKeepingThreeOldFiles) {
    // Every line below is 37 bytes with its line break.
    const std::string prefix = "2026-07-17 14:03:09,512 INFO ";
    auto line = [&](int i) { return prefix + "line-0" + std::to_string(i); };
    // The prefix is 29 bytes, "line-0N" adds 7, and the line break adds 1, making 37.
    ASSERT_EQ(line(0).size() + 1, 37u);

    struct Case {
        std::uintmax_t max_bytes;
        int lines_per_file;
    };
    // Reaching the limit exactly rotates; one byte of room more keeps two lines together.
    for (const Case c : {Case{74, 1}, Case{75, 2}, Case{111, 2}, Case{112, 3}}) {
        SCOPED_TRACE(c.max_bytes);
        fs::remove_all(app_data() / "Logs");
        // The second constructor argument is the size limit in bytes.
        Logger logger(clock, c.max_bytes);
        logger.configure_rotating_logging(app_data());
        const int total = 10;
        for (int i = 0; i < total; ++i) {
            logger.info("line-0" + std::to_string(i));
        }
        // Lines fill files from the first on; the last, possibly partial, group is current.
        std::vector<std::vector<std::string>> groups;
        // With two lines per file the groups are {0,1} through {8,9}. The current file holds 8 and
        // 9, .1 holds 6 and 7, .3 holds 2 and 3, and 0 and 1 are dropped because no .4 is kept.
        for (int i = 0; i < total; ++i) {
            if (i % c.lines_per_file == 0) {
                groups.emplace_back();
            }
            groups.back().push_back(line(i));
        }
        EXPECT_EQ(lines_of(read_file(log_file())), groups[groups.size() - 1]);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(lines_of(read_file(rotated(k))),
                      groups[groups.size() - 1 - static_cast<std::size_t>(k)]);
        }
        EXPECT_FALSE(fs::exists(rotated(4)));
    }
}

TEST_F(AppLogTest, DefaultLimitIsOneMebibyteIncludingTheLineBreak) {
    const std::string message = "Backup failed (backup_error).";
    // The stamp and level take 30 bytes, the message 29 and the line break 1, so line_size is 60.
    const std::size_t line_size = std::string("2026-07-17 14:03:09,512 ERROR ").size() + message.size() + 1;
    struct Case {
        std::size_t existing;
        bool rotates;
    };
    // 1048516 existing bytes plus 60 reach 1048576 exactly and rotate, leaving only the new line.
    // One byte less grows the file to 1048575 without rotating.
    for (const Case c : {Case{1048576 - line_size, true}, Case{1048576 - line_size - 1, false}}) {
        SCOPED_TRACE(c.existing);
        fs::remove_all(app_data() / "Logs");
        Logger logger(clock);
        logger.configure_rotating_logging(app_data());
        write_file(log_file(), std::string(c.existing, 'x'));
        logger.error(message);
        EXPECT_EQ(fs::exists(rotated(1)), c.rotates);
        EXPECT_EQ(fs::file_size(log_file()), c.rotates ? line_size : c.existing + line_size);
    }
}

TEST_F(AppLogTest, ALineThatCannotBeWrittenIsLostQuietly) {
    Logger logger(clock);
    logger.configure_rotating_logging(app_data());
    // Replacing the Logs folder with a plain file after configuration makes the next write fail.
    // The error is swallowed, and the file is left as it was rather than replaced.
    fs::remove_all(app_data() / "Logs");
    write_file(app_data() / "Logs", "not a folder");
    EXPECT_NO_THROW(logger.error("Backup failed (backup_error)."));
    EXPECT_EQ(read_file(app_data() / "Logs"), "not a folder");
}

TEST_F(AppLogTest, ConcurrentWritersNeverInterleaveLines) {
    // A 4096-byte limit with 1200 lines of about 60 bytes forces many rotations while threads
    // write at once.
    Logger logger(clock, 4096);
    logger.configure_rotating_logging(app_data());
    const int threads = 4;
    const int per_thread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&logger, t] {
            for (int i = 0; i < per_thread; ++i) {
                logger.warning("worker=" + std::to_string(t) + " event=" + std::to_string(i));
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    // Rotation discards old lines, but every kept line is whole, appears once, and each file
    // stays under the limit.
    std::set<std::string> seen;
    for (const fs::path& file : {rotated(3), rotated(2), rotated(1), log_file()}) {
        // A line starting anywhere but the full prefix would mean two writes were mixed. A
        // duplicate would mean one was written twice.
        ASSERT_TRUE(fs::exists(file));
        EXPECT_LT(fs::file_size(file), 4096u);
        for (const std::string& l : lines_of(read_file(file))) {
            EXPECT_TRUE(l.starts_with("2026-07-17 14:03:09,512 WARNING worker=")) << l;
            EXPECT_TRUE(seen.insert(l).second) << l;
        }
    }
    // Four kept files of just under 4096 bytes each hold far more than 160 lines, so this floor
    // shows rotation did not lose whole files.
    EXPECT_GT(seen.size(), 4u * 40u);
}

TEST(SanitizeLogLine, RedactsCredentialsAddressesAndPhoneNumbers) {
    // Credential keys match without regard to case. A ':' or '=' with surrounding spaces becomes
    // '=', and only the next word is replaced, so "Bearer" goes but "abc" stays. A key with no
    // separator is kept. An address needs at least two letters after its last dot. Runs of eight
    // digits stay while nine count as a phone number. URLs and paths that do not start from a
    // drive, share or home folder are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"Token = abc", "Token=[REDACTED]"},
        {"mobile_token:xyz rest", "mobile_token=[REDACTED] rest"},
        {"PassWord=hunter2 and SECRET : s3 more", "PassWord=[REDACTED] and SECRET=[REDACTED] more"},
        {"Authorization: Bearer abc", "Authorization=[REDACTED] abc"},
        {"x-signature=ab12cd", "x-signature=[REDACTED]"},
        {"password is fine", "password is fine"},
        // The credential rule runs first, so its value is not seen as an address or a number.
        {"password=jane@example.com token=5551234567", "password=[REDACTED] token=[REDACTED]"},
        {"contact jane.doe+x@example.co.uk now", "contact [EMAIL REDACTED] now"},
        {"jürgen@beispiel.de", "[EMAIL REDACTED]"},
        {"user@host.c", "user@host.c"},
        {"call +1 (555) 123-4567.", "call [PHONE REDACTED]."},
        {"ids 12345678 and 123456789", "ids 12345678 and [PHONE REDACTED]"},
        // Dates and times of day are never phone numbers; a number right after one still is.
        {"2026-07-17 14:03:09,512 ERROR Backup failed (backup_error).",
         "2026-07-17 14:03:09,512 ERROR Backup failed (backup_error)."},
        {"at 13:49:46,737 on 2026-08-12 called +44 20 7946 0958",
         "at 13:49:46,737 on 2026-08-12 called [PHONE REDACTED]"},
        {"2026-07-17 14:03:09,512 WARNING sms 07700 900123 at 9:05",
         "2026-07-17 14:03:09,512 WARNING sms [PHONE REDACTED] at 9:05"},
        // Paths that name a user go whole, with the file names in them.
        {"open failed C:\\Users\\eleanor.smith\\Documents\\Smith v Jones.pdf",
         "open failed [PATH REDACTED]"},
        {"open failed 'D:/Clients/Smith v Jones/notes.txt' later", "open failed '[PATH REDACTED]' later"},
        {"share \\\\fileserver\\cases\\Smith v Jones.pdf", "share [PATH REDACTED]"},
        {"read /home/eleanorsmith/Cases/Smith v Jones.pdf", "read [PATH REDACTED]"},
        {"GET /mobile-sync and https://example.org/x stay", "GET /mobile-sync and https://example.org/x stay"},
        {"arabic \xd9\xa0\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8 end",
         "arabic [PHONE REDACTED] end"},
        {"555\xe2\x80\x83"
         "123\xe2\x80\x83"
         "4567",
         "[PHONE REDACTED]"},  // em spaces
        {"Internal bridge error (PayloadError).", "Internal bridge error (PayloadError)."},
    };
    for (const auto& [input, expected] : cases) {
        // Streaming the input names the failing case among many.
        EXPECT_EQ(qv::app_log::sanitize_log_line(input), expected) << input;
    }
}

TEST(SanitizeLogLine, CutsToOneThousandCharacters) {
    const std::string e_acute = "\xc3\xa9";        // two bytes, one character
    const std::string emoji = "\xf0\x9f\x99\x82";  // four bytes, two UTF-16 units, one character
    // Each character is repeated 1200 times and cut to 1000. The emoji is counted once despite its
    // two UTF-16 units, so the cut counts characters and never splits one. A line already at the
    // limit comes back unchanged.
    for (const std::string& ch : {std::string("a"), e_acute, emoji}) {
        std::string long_line;
        for (int i = 0; i < 1200; ++i) {
            long_line += ch;
        }
        std::string expected;
        for (int i = 0; i < 1000; ++i) {
            expected += ch;
        }
        EXPECT_EQ(qv::app_log::sanitize_log_line(long_line), expected);
        EXPECT_EQ(qv::app_log::sanitize_log_line(expected), expected);
    }
}

class RecentErrorsTest : public AppLogTest {
protected:
    fs::path logs() const { return app_data() / "Logs"; }

    // A line as the logger writes it; its time stamp leaves the machine unchanged.
    static std::string entry(const std::string& level, const std::string& message) {
        return "2026-07-17 14:03:09,512 " + level + " " + message;
    }
    static std::string exported(const std::string& level, const std::string& message) {
        // Identical to entry, so returned lines keep the stamp and level as written; only the
        // message text is sanitized.
        return entry(level, message);
    }
};

TEST_F(RecentErrorsTest, MissingOrEmptyFolderGivesNothing) {
    // A folder that is missing, like one that is empty, gives an empty list rather than an error.
    EXPECT_TRUE(qv::app_log::recent_sanitized_errors(logs()).empty());
    fs::create_directories(logs());
    EXPECT_TRUE(qv::app_log::recent_sanitized_errors(logs()).empty());
}

TEST_F(RecentErrorsTest, KeepsTheLastMatchingLinesOfTheFilesInNameOrder) {
    // 30 matching lines per file, mixed with lines that do not count.
    const std::vector<std::string> names = {"application.log", "application.log.1", "application.log.2",
                                            "application.log.3"};
    for (std::size_t f = 0; f < names.size(); ++f) {
        std::string content;
        for (int i = 0; i < 30; ++i) {
            const std::string level = i % 2 == 0 ? "ERROR" : "WARNING";
            content += entry(level, "file=" + std::to_string(f) + " n=" + std::to_string(i)) + "\n";
            content += entry("INFO", "file=" + std::to_string(f) + " info") + "\n";
            // INFO lines, and words like "ERRORS" that only start with a level name, are not
            // matching lines.
            content += "ERRORS WARNINGS\n";
        }
        write_file(logs() / names[f], content);
    }
    // Only application.log and its numbered files are read; other.log is ignored.
    write_file(logs() / "other.log", entry("ERROR", "elsewhere") + "\n");

    std::vector<std::string> expected;
    // Files are read in name order, application.log first and .3 last, and the last 50 matches are
    // kept by default. Those are .2 from n=10 (20 lines) and all 30 of .3.
    for (int f : {2, 3}) {
        for (int i = f == 2 ? 10 : 0; i < 30; ++i) {
            expected.push_back(exported(i % 2 == 0 ? "ERROR" : "WARNING",
                                        "file=" + std::to_string(f) + " n=" + std::to_string(i)));
        }
    }
    EXPECT_EQ(qv::app_log::recent_sanitized_errors(logs()), expected);

    const std::vector<std::string> last_two(expected.end() - 2, expected.end());
    // An explicit limit of 2 keeps the last two lines of the same sequence.
    EXPECT_EQ(qv::app_log::recent_sanitized_errors(logs(), 2), last_two);
}

TEST_F(RecentErrorsTest, ReadsDamagedTextAndSkipsWhatCannotBeRead) {
    write_file(logs() / "application.log",
               entry("ERROR", "bad \xff byte") + "\r\n" + entry("WARNING", "mail a@b.org") + "\r\n");
    // A directory named like a log file cannot be read; it is skipped and the files after it still
    // count.
    fs::create_directories(logs() / "application.log.1");
    write_file(logs() / "application.log.2", entry("ERROR", "token: abc") + "\n");

    const std::vector<std::string> expected = {
        exported("ERROR", "bad \xef\xbf\xbd byte"),
        exported("WARNING", "mail [EMAIL REDACTED]"),
        exported("ERROR", "token=[REDACTED]"),
    };
    EXPECT_EQ(qv::app_log::recent_sanitized_errors(logs()), expected);
}

TEST_F(RecentErrorsTest, ReadsWhatTheLoggerWrote) {
    Logger logger(clock);
    logger.configure_rotating_logging(app_data());
    logger.error("Backup failed (backup_error).");
    // The INFO line is written to the log but is not among the exported lines.
    logger.info("Not exported.");
    logger.warning("Update download failed (download_error).");
    const std::vector<std::string> expected = {
        exported("ERROR", "Backup failed (backup_error)."),
        exported("WARNING", "Update download failed (download_error).")};
    EXPECT_EQ(qv::app_log::recent_sanitized_errors(logs()), expected);
}

}  // namespace
