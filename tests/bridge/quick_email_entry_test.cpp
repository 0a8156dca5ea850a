// The quick e-mail entry dialog and the handlers of the bridge's e-mail signals, driven with a
// dialog runner that fills the real dialog and scripted prompts.
#include "bridge/ui/quick_email_entry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <SQLiteCpp/Statement.h>

#include "common/database.h"
#include "communications/communication_defaults.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/hours_field.h"
#include "support/temp_app_data.h"
#include "ui/scripted_prompts.h"

namespace qv::bridge_ui {
namespace {

using records_ui::HoursField;

// Shows the dialog as the active window and types `text` over the hours field's text.
void type_hours(QuickEmailEntryDialog& dialog, const QString& text) {
    // Showing and activating the dialog first matters because key clicks only reach a field in the
    // active window; ASSERT_TRUE here only leaves this helper early, so the caller carries on
    // after a failure.
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    HoursField* field = dialog.hours_field();
    field->setFocus(Qt::TabFocusReason);
    // Ctrl+A selects whatever the field already holds, such as the default "0.40", so the typed
    // text replaces it instead of being added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// Each test gets a fresh database under the temporary app-data root. Its context routes statuses,
// reloads and dialog runs into the fields below, so the tests can check every side effect of the
// bridge handlers.
class QuickEmailEntryTest : public qv::testing::AppDataTest {
protected:
    void SetUp() override {
        // The schema is created before any test adds cases or entries, since the helpers below
        // insert straight into its tables.
        db_ = db::open_connection(root() / "quick.db");
        schema::initialize_database(*db_);
    }

    // The context's last callback stands in for running a dialog modally. It counts each run,
    // checks that the dialog is the quick e-mail entry dialog, and passes it to runner_. With no
    // runner_ set, the run ends as Rejected, the same as a cancel.
    QuickEmailContext context() {
        return QuickEmailContext{
            ui::PageContext{*db_, prompts_, [this](const QString& text) { statuses_.push_back(text); },
                            [this] { return &main_window_; }},
            [this] { return selected_; },
            [this] { ++reloads_; },
            [this](QDialog& dialog) {
                ++dialogs_run_;
                auto* quick = dynamic_cast<QuickEmailEntryDialog*>(&dialog);
                EXPECT_NE(quick, nullptr);
                return runner_ ? runner_(*quick) : int(QDialog::Rejected);
            },
        };
    }

    long long add_case(const std::string& name) {
        cases::CaseRecord record;
        record.name = name;
        return cases::insert_case(*db_, record);
    }

    // Each call adds count rows of 0.2 email hours for the sender. The dialog counts these rows
    // for its suggestions, so four rows on Delta show up as "Delta (4)".
    void add_entries(long long case_id, const std::string& sender, int count) {
        for (int i = 0; i < count; ++i) {
            SQLite::Statement insert(*db_,
                                     "INSERT INTO time_entries (case_id, type, date, hours, sender) "
                                     "VALUES (?, 'Email', '01-02-2026', 0.2, ?)");
            insert.bind(1, static_cast<std::int64_t>(case_id));
            insert.bind(2, sender);
            insert.exec();
        }
    }

    // The table name is joined straight into the SQL, so callers pass only literal table names.
    long long count(const std::string& from) {
        return db_->execAndGet("SELECT COUNT(*) FROM " + from).getInt64();
    }

    // One connection is shared by the fixture's helpers and by the handlers through the page
    // context.
    std::unique_ptr<SQLite::Database> db_;
    // Records every message box the handlers show, with its title, text, icon and parent, so tests
    // can check warnings without a real popup.
    ui::ScriptedPrompts prompts_;
    // The window the page context returns; dialogs and warnings are expected to use it as their
    // parent.
    QWidget main_window_;
    // Status-bar texts, kept in the order they were reported.
    std::vector<QString> statuses_;
    // The case the main window has selected; nullopt means none.
    std::optional<long long> selected_;
    int reloads_ = 0;
    int dialogs_run_ = 0;
    // Drives the dialog the way a user would and returns its result code. Tests set it before
    // calling a handler.
    std::function<int(QuickEmailEntryDialog&)> runner_;
};

// With no cases in the database, the handler stops before any dialog runs and only reports a
// status.
TEST_F(QuickEmailEntryTest, WithoutCasesAsksForACaseFirst) {
    auto ctx = context();
    handle_email_from_bridge(ctx, "bob@example.com", "AAMk1");
    EXPECT_EQ(dialogs_run_, 0);
    EXPECT_EQ(statuses_, std::vector<QString>{"Add a case before logging email time."});
}

TEST_F(QuickEmailEntryTest, SuggestionButtonsSelectTheCaseAndOkSavesTheEntry) {
    const long long acme = add_case("Acme");
    const long long beta = add_case("Beta");
    const long long delta = add_case("Delta");
    const long long gamma = add_case("Gamma");
    // Bob's counts are Delta 4, Gamma 3, Beta 2 and Acme 1. Carol's five Acme rows must not count
    // toward Bob's, and only the top three cases become buttons, so Acme does not appear.
    add_entries(delta, "bob@example.com", 4);
    add_entries(gamma, "bob@example.com", 3);
    add_entries(beta, "bob@example.com", 2);
    add_entries(acme, "bob@example.com", 1);
    add_entries(acme, "carol@example.com", 5);
    // Gamma is the selected case, yet the dialog is expected to start on Delta, the case with the
    // most entries from this sender.
    selected_ = gamma;

    runner_ = [&](QuickEmailEntryDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Quick Add Email Time Entry");
        EXPECT_EQ(dialog.parentWidget(), &main_window_);
        QStringList labels;
        for (auto* button : dialog.suggestion_buttons()) {
            labels << button->text();
        }
        EXPECT_EQ(labels, (QStringList{"Delta (4)", "Gamma (3)", "Beta (2)"}));
        EXPECT_EQ(dialog.no_suggestions_label(), nullptr);
        // It starts on the case this sender's e-mails went to most.
        EXPECT_EQ(dialog.case_selector()->currentText(), "Delta");
        // The selector lists all four cases, not just the suggested ones.
        EXPECT_EQ(dialog.case_selector()->count(), 4);
        dialog.suggestion_buttons()[1]->click();
        EXPECT_EQ(dialog.case_selector()->currentText(), "Gamma");
        EXPECT_EQ(dialog.case_id(), gamma);
        type_hours(dialog, "0,1");
        dialog.memo_edit()->setPlainText("  Reviewed the draft  ");
        // Return in the hours field accepts the dialog the same way OK does, so the result read
        // next is Accepted.
        QTest::keyClick(dialog.hours_field(), Qt::Key_Return);
        return dialog.result();
    };
    auto ctx = context();
    handle_email_from_bridge(ctx, "bob@example.com", "AAMk1");
    ASSERT_EQ(dialogs_run_, 1);

    SQLite::Statement entry(
        *db_,
        "SELECT case_id, type, date, hours, memo, sender, outlook_entry_id, communication_id "
        "FROM time_entries WHERE outlook_entry_id = 'AAMk1'");
    ASSERT_TRUE(entry.executeStep());
    EXPECT_EQ(entry.getColumn(0).getInt64(), gamma);
    EXPECT_EQ(entry.getColumn(1).getString(), "Email");
    // The entry is dated today, in the same MM-dd-yyyy form that add_entries uses.
    EXPECT_EQ(entry.getColumn(2).getString(), QDate::currentDate().toString("MM-dd-yyyy").toStdString());
    EXPECT_DOUBLE_EQ(entry.getColumn(3).getDouble(), 0.1);
    EXPECT_EQ(entry.getColumn(4).getString(), "Reviewed the draft");
    EXPECT_EQ(entry.getColumn(5).getString(), "bob@example.com");
    // The time entry points to a communication row; the checks below require it to be an email,
    // billed and linked to Gamma.
    const long long communication_id = entry.getColumn(7).getInt64();
    SQLite::Statement communication(
        *db_,
        "SELECT source, external_id, billing_status, linked_case_id FROM communications "
        "WHERE id = ?");
    communication.bind(1, static_cast<std::int64_t>(communication_id));
    ASSERT_TRUE(communication.executeStep());
    EXPECT_EQ(communication.getColumn(0).getString(), "email");
    EXPECT_EQ(communication.getColumn(1).getString(), "AAMk1");
    EXPECT_EQ(communication.getColumn(2).getString(), "billed");
    EXPECT_EQ(communication.getColumn(3).getInt64(), gamma);
    EXPECT_EQ(statuses_, std::vector<QString>{"Email time entry added."});
    EXPECT_EQ(reloads_, 1);

    // The same e-mail again: the warning instead of the dialog.
    handle_email_from_bridge(ctx, "bob@example.com", "AAMk1");
    // The count staying at 1 shows that a repeated entry id gets a warning parented to the main
    // window instead of a second dialog.
    EXPECT_EQ(dialogs_run_, 1);
    ASSERT_EQ(prompts_.shown().size(), 1u);
    EXPECT_EQ(prompts_.last().title, "Already Logged");
    EXPECT_EQ(prompts_.last().text, "This email has already been logged.");
    EXPECT_EQ(prompts_.last().icon, ui::MessageIcon::Warning);
    EXPECT_EQ(prompts_.last().parent, &main_window_);
}

TEST_F(QuickEmailEntryTest, NewSenderStartsOnNoCaseAndCancelKeepsTheEmailForReview) {
    communication_defaults::CommunicationDefaults defaults;
    defaults.email_default_hours = 0.4;
    // The saved default of 0.4 hours is what the hours field shows first, formatted as "0.40".
    communication_defaults::save_communication_defaults(defaults);
    const long long beta = add_case("Beta");
    add_case("Acme");
    runner_ = [&](QuickEmailEntryDialog& dialog) {
        EXPECT_TRUE(dialog.suggestion_buttons().empty());
        EXPECT_NE(dialog.no_suggestions_label(), nullptr);
        // No case until the user picks one: OK without one says so and keeps the dialog open.
        EXPECT_EQ(dialog.case_selector()->currentIndex(), -1);
        EXPECT_EQ(dialog.case_id(), std::nullopt);
        // Clicking OK with no case chosen shows a prompt and leaves the result Rejected, with
        // nothing saved.
        dialog.button_box()->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(prompts_.last().text, "Choose a case before saving the time entry.");
        EXPECT_EQ(count("time_entries"), 0);
        dialog.memo_edit()->setPlainText("Lease question");
        EXPECT_EQ(dialog.hours_field()->typed_text(), "0.40");
        // New entries use the billable range of 0.01 to 24 hours.
        EXPECT_EQ(dialog.hours_field()->range(), HoursField::Range::Billable);
        EXPECT_DOUBLE_EQ(dialog.hours_field()->minimum(), 0.01);
        EXPECT_DOUBLE_EQ(dialog.hours_field()->maximum(), 24.0);
        dialog.button_box()->button(QDialogButtonBox::Cancel)->click();
        return dialog.result();
    };
    auto ctx = context();
    handle_email_from_bridge(ctx, "new@example.com", "AAMk2");
    EXPECT_EQ(dialogs_run_, 1);
    EXPECT_EQ(count("time_entries"), 0);
    // Cancelled, the e-mail waits in the hub: unbilled, on no case.
    SQLite::Statement kept(*db_,
                           "SELECT source, sender, billing_status, linked_case_id IS NULL, memo FROM communications "
                           "WHERE external_id = 'AAMk2'");
    ASSERT_TRUE(kept.executeStep());
    EXPECT_EQ(kept.getColumn(0).getString(), "email");
    EXPECT_EQ(kept.getColumn(1).getString(), "new@example.com");
    EXPECT_EQ(kept.getColumn(2).getString(), "unbilled");
    EXPECT_EQ(kept.getColumn(3).getInt(), 1);
    EXPECT_EQ(kept.getColumn(4).getString(), "Lease question");
    EXPECT_EQ(statuses_, std::vector<QString>{"Email kept in the Communication Hub for review."});

    // Logged later after all: the kept communication is billed to the chosen case, not doubled.
    runner_ = [&](QuickEmailEntryDialog& dialog) {
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Beta"));
        dialog.button_box()->button(QDialogButtonBox::Ok)->click();
        return dialog.result();
    };
    // The same entry id a second time, now with a case chosen: exactly one communications row
    // remains, so the kept row is billed in place and no new one is added.
    handle_email_from_bridge(ctx, "new@example.com", "AAMk2");
    EXPECT_EQ(count("communications"), 1);
    EXPECT_EQ(count("time_entries"), 1);
    SQLite::Statement billed(*db_, "SELECT billing_status, linked_case_id FROM communications");
    ASSERT_TRUE(billed.executeStep());
    EXPECT_EQ(billed.getColumn(0).getString(), "billed");
    EXPECT_EQ(billed.getColumn(1).getInt64(), beta);
}

TEST_F(QuickEmailEntryTest, TypedHoursAreSavedAsShownOrRefusedWithTheDialogLeftOpen) {
    add_case("Acme");
    struct Case {
        QString typed;
        std::optional<double> stored;
    };
    // Zero, 25 and -1 are outside the allowed range. "1e1" equals 10, which is inside the range,
    // but it is still refused because of the way it is written.
    const std::vector<Case> cases = {
        {"1,5", 1.5}, {"0", std::nullopt}, {"25", std::nullopt}, {"-1", std::nullopt}, {"1e1", std::nullopt},
    };
    int entry = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompts_.clear();
        // Each case gets its own entry id, so earlier saves or kept e-mails do not trigger the
        // Already Logged warning.
        const std::string entry_id = "AAMk-typed-" + std::to_string(++entry);
        // The runner captures c by reference; this holds because handle_email_from_bridge runs it
        // before the loop moves on.
        runner_ = [&](QuickEmailEntryDialog& dialog) {
            dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Acme"));
            type_hours(dialog, c.typed);
            QTest::keyClick(dialog.hours_field(), Qt::Key_Return);
            if (!c.stored) {
                EXPECT_TRUE(dialog.isVisible()) << "a refused text keeps the dialog open";
                // After a refusal, the field keeps the text exactly as it was typed.
                EXPECT_EQ(dialog.hours_field()->typed_text(), c.typed);
                EXPECT_EQ(prompts_.shown().size(), 1u);
                EXPECT_EQ(prompts_.last().title, "Quick Add Email Time Entry");
                EXPECT_EQ(prompts_.last().text, "Hours must be a number greater than 0 and no more than 24.");
                EXPECT_EQ(prompts_.last().parent, &dialog);
                // Escape rejects the dialog, which counts as a cancel and keeps the e-mail for
                // review. That is why five communications exist at the end.
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
            return dialog.result();
        };
        auto ctx = context();
        handle_email_from_bridge(ctx, "bob@example.com", QString::fromStdString(entry_id));
        SQLite::Statement stored(*db_, "SELECT hours FROM time_entries WHERE outlook_entry_id = ?");
        stored.bind(1, entry_id);
        if (c.stored) {
            ASSERT_TRUE(stored.executeStep());
            EXPECT_DOUBLE_EQ(stored.getColumn(0).getDouble(), *c.stored);
        } else {
            EXPECT_FALSE(stored.executeStep());
        }
    }
    // The one saved, and the four left with Escape kept for review.
    EXPECT_EQ(count("communications"), 5);
}

// The sender of a "/log-email" request is whatever the client sent; the dialog shows its
// characters and loads nothing it names. Case names keep their ampersands on the buttons.
TEST_F(QuickEmailEntryTest, SenderAndCaseNamesAreShownAsPlainText) {
    // The sender text is markup on purpose; the checks below pass only if it is shown as plain
    // characters.
    const QString hostile = "<h1 style=color:red>Mallory</h1><img src=/nonexistent/logo.png>";
    const long long firm = add_case("Smith & Jones");
    // A stored entry under this exact sender text gives the case a suggestion button.
    add_entries(firm, hostile.toStdString(), 1);
    runner_ = [&](QuickEmailEntryDialog& dialog) {
        dialog.show();
        QApplication::processEvents();
        QLabel* sender = dialog.sender_label();
        EXPECT_EQ(sender->textFormat(), Qt::PlainText);
        EXPECT_EQ(sender->text(), "Sender: " + hostile);
        // Drawn as characters, so as wide as they are in one line, and nowhere red.
        EXPECT_GE(sender->sizeHint().width(), sender->fontMetrics().horizontalAdvance(sender->text()));
        // Counts strongly red pixels (red above 200, green and blue below 80); a heading styled
        // red would produce some.
        const QImage image = sender->grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                red += colour.red() > 200 && colour.green() < 80 && colour.blue() < 80;
            }
        }
        EXPECT_EQ(red, 0);
        EXPECT_EQ(dialog.suggestion_buttons().size(), 1u);
        for (QPushButton* button : dialog.suggestion_buttons()) {
            // A doubled ampersand is how Qt shows a literal "&" in button text. An empty mnemonic
            // confirms the case name gives the button no Alt shortcut.
            EXPECT_EQ(button->text(), "Smith && Jones (1)");
            EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
        }
        return int(QDialog::Rejected);
    };
    auto ctx = context();
    handle_email_from_bridge(ctx, hostile, "AAMk-hostile");
    EXPECT_EQ(dialogs_run_, 1);
}

// The subject the request carried is shown, as characters, to tell which e-mail is billed; it is
// not stored with what the dialog saves.
TEST_F(QuickEmailEntryTest, TheSubjectIsShownAndNotStored) {
    const long long acme = add_case("Acme");
    // The emoji takes two UTF-16 code units right after the 299 a's. The expected text ends with
    // the a's and an ellipsis, dropping the whole emoji instead of half of it.
    const QString long_subject = QString(299, QLatin1Char('a')) + QString::fromUtf8("\U0001F600") + "tail";
    struct Case {
        const char* what;
        QString subject;
        QString shown;  // empty: no subject line
    };
    const std::vector<Case> cases = {
        {"none sent", QString(), QString()},
        {"markup stays text, lines join", "<b>Re:</b>\n  lease\tterms", "Subject: <b>Re:</b> lease terms"},
        {"long: cut before a split character",
         long_subject, "Subject: " + QString(299, QLatin1Char('a')) + QChar(0x2026)},
    };
    int entry = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runner_ = [&](QuickEmailEntryDialog& dialog) {
            // isVisibleTo is used because the runner does not show the dialog; the subject label
            // is hidden only when there is no subject.
            EXPECT_EQ(dialog.subject_label()->isVisibleTo(&dialog), !c.shown.isEmpty());
            EXPECT_EQ(dialog.subject_label()->textFormat(), Qt::PlainText);
            EXPECT_EQ(dialog.subject_label()->text(), c.shown);
            // The case is picked by the id stored as item data, not by its name.
            dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findData(QVariant::fromValue(acme)));
            type_hours(dialog, "0.2");
            QTest::keyClick(dialog.hours_field(), Qt::Key_Return);
            return dialog.result();
        };
        auto ctx = context();
        handle_email_from_bridge(ctx, "bob@example.com", "AAMk-subject-" + QString::number(++entry), c.subject);
    }
    EXPECT_EQ(dialogs_run_, 3);
    EXPECT_EQ(count("time_entries"), 3);
    // No stored text anywhere holds the subjects' words.
    for (const char* table : {"communications", "time_entries"}) {
        SQLite::Statement rows(*db_, std::string("SELECT * FROM ") + table);
        while (rows.executeStep()) {
            for (int column = 0; column < rows.getColumnCount(); ++column) {
                const std::string value = rows.getColumn(column).getString();
                EXPECT_EQ(value.find("lease"), std::string::npos) << table;
                EXPECT_EQ(value.find("aaaa"), std::string::npos) << table;
            }
        }
    }
}

// Each interfere step runs while the dialog is open, before OK, so the save meets a database that
// changed underneath it.
TEST_F(QuickEmailEntryTest, FailedSavesReportAndRollBack) {
    const long long acme = add_case("Acme");
    struct Case {
        const char* what;
        const char* entry_id;
        std::function<void()> interfere;  // runs while the dialog is open
        bool warned;
        QString status;
    };
    const std::vector<Case> cases = {
        {"logged from Outlook meanwhile", "AAMk3",
         [&] {
             // An entry with the same Outlook id is inserted directly, so the save ends in the
             // Already Logged warning and reports no status.
             db_->exec(
                 "INSERT INTO time_entries (case_id, type, date, hours, outlook_entry_id) "
                 "VALUES (" +
                 std::to_string(acme) + ", 'Email', '01-02-2026', 0.2, 'AAMk3')");
         },
         true, QString()},
        {"table gone", "AAMk4", [&] { db_->exec("ALTER TABLE time_entries RENAME TO time_entries_moved"); },
         false, "Error adding email time entry: no such table: time_entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts_.clear();
        statuses_.clear();
        runner_ = [&](QuickEmailEntryDialog& dialog) {
            c.interfere();
            dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Acme"));
            dialog.button_box()->button(QDialogButtonBox::Ok)->click();
            return dialog.result();
        };
        auto ctx = context();
        handle_email_from_bridge(ctx, "bob@example.com", c.entry_id);
        // In both cases no communication row survives: the communication written together with the
        // failed entry is rolled back. The communications table itself is untouched, so this count
        // still works.
        EXPECT_EQ(count("communications"), 0);
        if (c.warned) {
            ASSERT_EQ(prompts_.shown().size(), 1u);
            EXPECT_EQ(prompts_.last().title, "Already Logged");
            EXPECT_TRUE(statuses_.empty());
        } else {
            EXPECT_TRUE(prompts_.shown().empty());
            EXPECT_EQ(statuses_, std::vector<QString>{c.status});
        }
    }
}

TEST_F(QuickEmailEntryTest, TimeSavedFromOutlookReloadsOnlyTheSelectedCase) {
    struct Case {
        std::optional<long long> selected;
        int reloads;
    };
    // No cases exist; ids 7 and 8 only need to match or differ from the id passed in below. A
    // reload happens only when the saved case is the selected one, while the status is reported
    // every time.
    for (const auto& c : {Case{7, 1}, Case{8, 0}, Case{std::nullopt, 0}}) {
        reloads_ = 0;
        statuses_.clear();
        selected_ = c.selected;
        auto ctx = context();
        handle_email_time_saved_from_bridge(ctx, 7);
        EXPECT_EQ(reloads_, c.reloads);
        EXPECT_EQ(statuses_, std::vector<QString>{"Email time entry added from Outlook."});
    }
}

}  // namespace
}  // namespace qv::bridge_ui
