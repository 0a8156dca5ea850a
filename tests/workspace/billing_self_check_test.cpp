// The packaged self-check as an installation runs it: the built program started with
// "--billing-integrity-smoke PATH", without a display, its output, exit code and files read back.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "support/temp_app_data.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// exit_code stays -1 when the program crashed or did not finish. lines holds standard output only,
// split on newlines with blank lines dropped.
struct ProgramRun {
    int exit_code = -1;
    QStringList lines;
};

class BillingSelfCheckTest : public ::testing::Test {
protected:
    // APPDATA and LOCALAPPDATA point into the test's temporary folder, so the program's data
    // folder becomes dir/Pellamon. The display variables are removed so the program starts as it
    // would with no screen. Standard error is a separate channel and is never read.
    ProgramRun run(const QStringList& arguments, const QString& program = QV_PELLAMON) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("APPDATA", QString::fromStdString(dir.path().string()));
        environment.insert("LOCALAPPDATA", QString::fromStdString((dir.path() / "local").string()));
        environment.remove("QT_QPA_PLATFORM");  // the program chooses offscreen itself
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        // Waits up to two minutes; a timeout fails the test, but whatever output arrived is still
        // read.
        EXPECT_TRUE(process.waitForFinished(120000));
        ProgramRun result;
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return result;
    }

    // Returns empty when the program wrote no log, so a search in it finds nothing.
    std::string user_log() const {
        const fs::path log = dir.path() / "Pellamon" / "Logs" / "application.log";
        return fs::exists(log) ? read_file(log) : std::string();
    }

    TempDir dir;
};

// The exact line the program must write to the user's log when the self-check fails.
constexpr char FAILED_LOG[] =
    "ERROR Packaged billing smoke failed operation=BILLING_PACKAGED_SMOKE class=Exception";

TEST_F(BillingSelfCheckTest, PassesAgainstAFreshScratchFolderAndAgainstItsOwnEarlierRun) {
    const fs::path scratch = dir.path() / "scratch" / "nested";
    // The second round runs against the database left by the first and must still find exactly one
    // invoice, so the self-check starts the scratch folder over rather than adding to it.
    for (int round = 0; round < 2; ++round) {
        const ProgramRun result =
            run({"--billing-integrity-smoke", QString::fromStdString(scratch.string())});
        EXPECT_EQ(result.exit_code, 0) << result.lines.join("\n").toStdString();
        // Fifteen PASS lines followed by the closing summary line.
        ASSERT_EQ(result.lines.size(), 16);
        for (int i = 0; i < 15; ++i) {
            EXPECT_TRUE(result.lines[i].startsWith("PASS ")) << result.lines[i].toStdString();
        }
        EXPECT_EQ(result.lines.last(), "Billing self-check passed.");

        // Each run starts over: one invoice of two items at 33.33, its PDF in the case folder.
        SQLite::Database db((scratch / "pellamon.db").string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM invoices").getInt(), 1);
        // 41.66 + 16.67 = 58.33, the invoice total checked next.
        EXPECT_EQ(db.execAndGet("SELECT group_concat(amount_snapshot, ',') FROM invoice_items").getString(),
                  "41.66,16.67");
        EXPECT_EQ(db.execAndGet("SELECT total FROM invoices").getString(), "58.33");
        // The stored PDF path must name a file that exists.
        EXPECT_TRUE(fs::is_regular_file(db.execAndGet("SELECT pdf_path FROM invoices").getString()));
    }
    EXPECT_EQ(user_log().find(FAILED_LOG), std::string::npos);
    // The user's own data folder got no case or invoice.
    EXPECT_FALSE(fs::exists(dir.path() / "Pellamon" / "Invoices" / "case-1"));
}

TEST_F(BillingSelfCheckTest, RefusesAMissingPathAndFoldersThatAreNotScratch) {
    const fs::path foreign = dir.path() / "documents";
    write_file(foreign / "letter.txt", "keep me");
    struct Case {
        const char* name;
        QStringList arguments;
        bool logged;
    };
    // Output and log are compared only for the cases that reach the scratch-folder check; the bare
    // flag is checked for exit code 2 alone.
    const Case cases[] = {
        {"no path", {"--billing-integrity-smoke"}, false},
        {"folder with other files",
         {"--billing-integrity-smoke", QString::fromStdString(foreign.string())},
         true},
        {"the data folder itself",
         {"--billing-integrity-smoke", QString::fromStdString((dir.path() / "Pellamon").string())},
         true},
        {"inside the data folder",
         {"--billing-integrity-smoke",
          QString::fromStdString((dir.path() / "Pellamon" / "Temp" / "x").string())},
         true},
    };
    for (const auto& c : cases) {
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exit_code, 2) << c.name;
        if (c.logged) {
            ASSERT_FALSE(result.lines.isEmpty()) << c.name;
            EXPECT_TRUE(result.lines.first().startsWith("FAIL scratch data folder: ")) << c.name;
            EXPECT_EQ(result.lines.last(), "Billing self-check failed.") << c.name;
            EXPECT_NE(user_log().find(FAILED_LOG), std::string::npos) << c.name;
        }
    }
    // The foreign folder still holds its one file, unchanged, and nothing was created or left as a
    // journal in the data folder.
    EXPECT_EQ(read_file(foreign / "letter.txt"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(foreign), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(dir.path() / "Pellamon" / "Temp" / "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "Pellamon" / "pellamon.db-journal"));
}

// The program built with a fault planted in its money code: the self-check must notice and exit 2,
// failing on the check that looks at money.
TEST_F(BillingSelfCheckTest, FailsOnAProgramWithAPlantedMoneyFault) {
    // failing lists the check names in the order the program prints its FAIL lines, because the
    // QStringList comparison below is ordered.
    const struct {
        const char* name;
        QString program;
        QStringList failing;  // the checks that see the fault; every other one passes
    } faults[] = {
        {"rounding truncates",
         QV_PELLAMON_FAULT_TRUNCATION,
         {"money rounding and formatting", "confirmation before creating",
          "invoice items, subtotal and number", "Billing tab total", "invoice PDF text"}},
        {"money shows as $0.00",
         QV_PELLAMON_FAULT_ZERO_MONEY,
         {"money rounding and formatting", "confirmation before creating", "Billing tab total",
          "invoice PDF text"}},
    };
    for (const auto& fault : faults) {
        // Each fault gets its own scratch folder, which keeps one run's database out of the next.
        const fs::path scratch = dir.path() / "scratch" / fault.name;
        const ProgramRun result =
            run({"--billing-integrity-smoke", QString::fromStdString(scratch.string())}, fault.program);
        EXPECT_EQ(result.exit_code, 2) << fault.name << "\n" << result.lines.join("\n").toStdString();
        QStringList failed;
        for (const QString& line : result.lines) {
            // A skipped check would hide whether the fault was seen, so no line may be a SKIP.
            EXPECT_FALSE(line.startsWith("SKIP ")) << fault.name << ": " << line.toStdString();
            if (line.startsWith("FAIL ")) {
                // For "FAIL name: detail", mid(5) drops "FAIL " and the text before the first
                // colon is the check name.
                failed << line.mid(5).section(':', 0, 0);
            }
        }
        EXPECT_EQ(failed, fault.failing) << fault.name << "\n" << result.lines.join("\n").toStdString();
        EXPECT_EQ(result.lines.last(), "Billing self-check failed.") << fault.name;
    }
}

}  // namespace
}  // namespace qv::testing
