/*
 * Tests the file import on its own, outside the dialog. Fixture files, written files and special
 * paths go through import(), which wraps each run in a transaction and returns its outcome as one
 * string. After a failure, the queue count shows whether anything was kept. The tests cover
 * formats, quoting, size and item limits, where an error was found, duplicates, file kinds and
 * nesting.
 */
#include "mobile/intake/mobile_intake_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mobile_intake_fixture.h"

namespace {

using namespace qv::mobile_intake;
using nlohmann::json;
using qv::testing::MobileIntakeTest;

// Same fixture folder the dialog tests read items.json from.
const std::filesystem::path FIXTURES = std::filesystem::path(QV_FIXTURES_DIR) / "mobile_intake";

class MobileIntakeImportTest : public MobileIntakeTest {
protected:
    // The import as a user action runs it: one transaction, kept only when everything passed.
    // Returns "<new> new, <duplicate> duplicate" or the failure's message.
    std::string import(const std::filesystem::path& path) {
        // A thrown qv::Error leaves the block before commit, so its transaction is never
        // committed, and the queue count shows nothing was kept.
        try {
            qv::db::Transaction transaction(*db);
            const ImportCounts counts = import_mobile_intake_path(*db, path);
            transaction.commit();
            return std::to_string(counts.created) + " new, " + std::to_string(counts.duplicates) +
                   " duplicate";
        } catch (const qv::Error& e) {
            return e.what();
        }
    }

    std::filesystem::path write(const std::string& name, const std::string& contents) {
        const std::filesystem::path path = root() / name;
        qv::testing::write_file(path, contents);
        return path;
    }

    // A JSON list of `n` notes.
    static std::string notes(int n, int missing_id_at = -1) {
        // notes(3, 1) gives note-0, an item titled Note 1 with no external_id, and note-2; the
        // default of -1 matches no index.
        json items = json::array();
        for (int i = 0; i < n; ++i) {
            json item = {{"source", "note"}, {"title", "Note " + std::to_string(i)}};
            if (i != missing_id_at) {
                item["external_id"] = "note-" + std::to_string(i);
            }
            items.push_back(item);
        }
        return items.dump();
    }

    long long queued() { return count("SELECT COUNT(*) FROM mobile_intake_queue"); }
};

TEST_F(MobileIntakeImportTest, ImportsFixtureFilesOrRefusesThemWithTheirMessage) {
    struct Case {
        const char* file;
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"items.json", "3 new, 0 duplicate"},
        {"bom.JSON", "1 new, 0 duplicate"},
        {"quoted.csv", "3 new, 0 duplicate"},
        {"short_row.csv", "1 new, 0 duplicate"},
        {"object.json", "JSON import must be a list of items."},
        {"items.txt", "Choose a .json or .csv file."},
        {"broken.json", "Import file is not valid JSON."},
        {"latin1.json", "Import file is not valid UTF-8 text."},
        {"unsupported_column.csv", "Line 2: Item contains unsupported fields"},
        {"extra_cells.csv", "Line 2: Item contains unsupported fields"},
        {"unterminated.csv", "Import file is not valid CSV."},
        {"no_such_file.json", "Choose a regular local file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied before each file, so earlier imports neither count as duplicates nor add to the
        // totals.
        db->exec("DELETE FROM mobile_intake_queue");
        EXPECT_EQ(import(FIXTURES / c.file), c.outcome);
    }
}

TEST_F(MobileIntakeImportTest, StoresQuotedCsvCellsAsWritten) {
    ASSERT_EQ(import(FIXTURES / "quoted.csv"), "3 new, 0 duplicate");
    // A quoted cell keeps its comma, and the memo below keeps the line break inside its quotes.
    EXPECT_EQ(text("SELECT contact FROM mobile_intake_queue WHERE external_id = 'csv-1'"), "Lee, Ann");
    EXPECT_EQ(text("SELECT memo FROM mobile_intake_queue WHERE external_id = 'csv-1'"),
              "Called about the lease, twice\nand again after lunch");
    EXPECT_EQ(text("SELECT duration FROM mobile_intake_queue WHERE external_id = 'csv-1'"), "0.25");
    EXPECT_EQ(text("SELECT direction FROM mobile_intake_queue WHERE external_id = 'csv-1'"), "outgoing");
    // Empty cells are empty values.
    EXPECT_EQ(text("SELECT COALESCE(timestamp, contact, memo, duration, direction, 'all null') "
                   "FROM mobile_intake_queue WHERE external_id = 'csv-2'"),
              "all null");
    // Doubled quotes inside a quoted cell are stored as one quote.
    EXPECT_EQ(text("SELECT contact FROM mobile_intake_queue WHERE external_id = 'csv-3'"),
              "Bob \"The Builder\"");
    EXPECT_EQ(text("SELECT source FROM mobile_intake_queue WHERE external_id = 'csv-3'"), "sms");
}

TEST_F(MobileIntakeImportTest, KeepsNoMessageContent) {
    ASSERT_EQ(import(FIXTURES / "items.json"), "3 new, 0 duplicate");
    // No memo or title carries the fixture's 'never kept' text.
    EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_intake_queue WHERE memo LIKE '%never kept%' "
                    "OR title LIKE '%never kept%'"),
              0);
    // The voice note is stored under the source voice_note.
    EXPECT_EQ(text("SELECT source FROM mobile_intake_queue WHERE external_id = 'vn-1'"), "voice_note");
}

TEST_F(MobileIntakeImportTest, HoldsTheSizeAndItemLimits) {
    // Exactly 2 MiB of valid JSON (a list padded with blanks) is accepted; one byte more is not.
    std::string at_limit = notes(2);
    // Blanks pad the JSON list to exactly MAX_IMPORT_BYTES; one more blank puts it one byte over.
    at_limit.append(MAX_IMPORT_BYTES - at_limit.size(), ' ');
    EXPECT_EQ(import(write("at_limit.json", at_limit)), "2 new, 0 duplicate");
    EXPECT_EQ(import(write("over_limit.json", at_limit + " ")), "Import file exceeds the 2 MB limit.");
    // The size comes before the extension.
    EXPECT_EQ(import(write("over_limit.txt", at_limit + " ")), "Import file exceeds the 2 MB limit.");

    db->exec("DELETE FROM mobile_intake_queue");
    // 1000 items are accepted, and 1001 are refused whole.
    EXPECT_EQ(import(write("thousand.json", notes(1000))), "1000 new, 0 duplicate");
    db->exec("DELETE FROM mobile_intake_queue");
    EXPECT_EQ(import(write("too_many.json", notes(1001))), "Import exceeds the 1,000 item limit.");
    // 1001 data rows after the header, over the limit in CSV too.
    std::string csv = "source,external_id\n";
    for (int i = 0; i < 1001; ++i) {
        csv += "note,csv-" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(import(write("too_many.csv", csv)), "Import exceeds the 1,000 item limit.");
    // None of the refused imports after the delete kept anything.
    EXPECT_EQ(queued(), 0);
}

TEST_F(MobileIntakeImportTest, IsAllOrNothing) {
    // The message says where: the item's number in a JSON list, the line its row starts on in a
    // CSV file (line breaks inside quoted cells counted).
    EXPECT_EQ(import(write("bad_50th.json", notes(60, 49))), "Item 50: Missing external_id");
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(import(write("bad_row.csv", "source,external_id,memo\r\nnote,a-1,\"two\nlines\"\r\nnote,,x\r\n")),
              "Line 4: Missing external_id");
    EXPECT_EQ(queued(), 0);

    const std::filesystem::path file = write("twice.json", notes(5));
    EXPECT_EQ(import(file), "5 new, 0 duplicate");
    // Importing the same file again finds all five as duplicates and adds none.
    EXPECT_EQ(import(file), "0 new, 5 duplicate");
    EXPECT_EQ(queued(), 5);
}

TEST_F(MobileIntakeImportTest, RefusesAnythingButARegularFile) {
    const std::filesystem::path target = write("target.json", notes(1));
    // A symlink to a valid file, a directory and a FIFO, each named with .json.
    std::filesystem::create_symlink(target, root() / "link.json");
    std::filesystem::create_directory(root() / "folder.json");
    ASSERT_EQ(::mkfifo((root() / "pipe.json").c_str(), 0600), 0);
    for (const char* name : {"link.json", "folder.json", "pipe.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(import(root() / name), "Choose a regular local file.");
    }
    EXPECT_EQ(queued(), 0);
    // The link's target imports fine on its own, so the refusals come from the kind of path.
    EXPECT_EQ(import(target), "1 new, 0 duplicate");
}

TEST_F(MobileIntakeImportTest, RefusesDeepNestingBeforeParsing) {
    // 100,001 levels of nested arrays are refused as invalid JSON.
    const std::string deep = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
    EXPECT_EQ(import(write("deep.json", deep)), "Import file is not valid JSON.");
    // An object inside an item's value is refused with that item's number.
    EXPECT_EQ(import(write("nested.json", R"([{"source": "note", "external_id": "n", "memo": {"a": 1}}])")),
              "Item 1: Nested item values are not allowed");
    // The JSON reader would stop at a NUL byte and import the list in front of it.
    EXPECT_EQ(import(write("nul.json", R"([{"source": "note", "external_id": "n"}])" + std::string(1, '\0') +
                                           "[not json")),
              "Import file is not valid JSON.");
}

}  // namespace
