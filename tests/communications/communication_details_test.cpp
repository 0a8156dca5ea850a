// The communication details dialog, and failures of the communication windows nobody foresaw.
#include "communications_ui_fixture.h"

namespace qv::testing {
namespace {

// ---- Communication details -------------------------------------------------------------------

class CommunicationDetailsTest : public CommunicationsUiTest {
protected:
    // Opens the details of the communication; `drive` acts on the dialog while it is up.
    void open_details(long long id, std::function<void(CommunicationDetailsDialog&)> drive) {
        // The drive callback is queued before open_communication_details opens the dialog, and the
        // saved callback counts each stored change.
        expect_dialog<CommunicationDetailsDialog>(std::move(drive));
        communications_ui::open_communication_details(*ui, id, [this]() { ++saved; });
    }

    // Calls to the saved callback; it stays 0 when a save is refused or the dialog is cancelled.
    int saved = 0;
};

TEST_F(CommunicationDetailsTest, ShowsTheStoredCommunication) {
    // Alpha is added first so that Smith is not the only case, and picking it has to follow the
    // stored case id.
    add_case("Alpha");
    const long long smith = add_case("Smith");
    Seed seed;
    seed.source = "call";
    seed.external_id = "CALL-7";
    seed.sender = "Ann";
    seed.contact = "+1 555 0100";
    seed.direction = "outgoing";
    seed.duration = 0.75;
    seed.case_id = smith;
    seed.memo = "First line\nsecond line";
    seed.status = "billed";
    const long long id = add_communication(seed);

    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Communication Details");
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        EXPECT_EQ(dialog.size(), QSize(560, 650));
        QStringList lines;
        // Only labels holding a colon and a space are field lines; the other labels are skipped.
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text().contains(": ")) {
                lines << label->text();
            }
        }
        for (const QString& line :
             {QString("ID: %1").arg(id), QString("Source: call"), QString("External ID: CALL-7"),
              QString("Sender: Ann"), QString("Contact: +1 555 0100"),
              QString("Timestamp: 2026-03-18T09:00:00"), QString("Direction: outgoing"),
              QString("Linked Time Entry: None")}) {
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        }
        // Created At is checked only by its shape: a date, a space and an hour.
        EXPECT_TRUE(lines.filter(QRegularExpression("^Created At: \\d{4}-\\d\\d-\\d\\d \\d\\d:")).size() ==
                    1);
        // Index 0 is the no-case entry, and the stored case id selects Smith.
        EXPECT_EQ(dialog.case_selector()->itemText(0), "No linked case");
        EXPECT_EQ(dialog.case_selector()->currentText(), "Smith");
        EXPECT_EQ(dialog.hours_field()->typed_text(), "0.75");
        EXPECT_EQ(dialog.billing_selector()->currentText(), "billed");
        EXPECT_EQ(dialog.memo_edit()->toPlainText(), "First line\nsecond line");
        EXPECT_TRUE(dialog.create_button()->isEnabled());
        // With no time entry linked, only creating an entry is possible.
        EXPECT_FALSE(dialog.open_existing_button()->isEnabled());
        dialog.cancel_button()->click();
    });

    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(saved, 0);
}

// The hours box starts from the stored duration rounded to two decimals, so 2.345 shows 2.35. Only
// a missing duration falls back to the saved default for the source: email, sms, call and calendar
// map to the email, text, call and meeting defaults. voice_note has no default and starts at 0.00,
// and a stored 0.0 shows 0.00, not the default.
TEST_F(CommunicationDetailsTest, HoursStartFromTheStoredDurationOrTheTypeDefault) {
    defaults::CommunicationDefaults saved_defaults;
    saved_defaults.email_default_hours = 0.3;
    saved_defaults.text_default_hours = 0.2;
    saved_defaults.call_default_hours = 0.4;
    saved_defaults.meeting_default_hours = 0.9;
    defaults::save_communication_defaults(saved_defaults);
    struct Case {
        const char* source;
        std::optional<double> duration;
        double hours;
    };
    const std::vector<Case> cases = {
        {"email", std::nullopt, 0.3},
        {"sms", std::nullopt, 0.2},
        {"call", std::nullopt, 0.4},
        {"calendar", std::nullopt, 0.9},
        {"voice_note", std::nullopt, 0.0},
        {"email", 1.5, 1.5},
        {"email", 0.0, 0.0},
        {"call", 2.345, 2.35},
    };
    for (const auto& c : cases) {
        Seed seed;
        seed.source = c.source;
        seed.duration = c.duration;
        open_details(add_communication(seed), [&](CommunicationDetailsDialog& dialog) {
            EXPECT_EQ(dialog.hours_field()->typed_text(), QString::number(c.hours, 'f', 2)) << c.source;
            // reject closes without saving, so the next case opens a fresh dialog.
            dialog.reject();
        });
    }
    EXPECT_TRUE(prompts.shown().empty());
}

// A stored duration of 30 is out of range, so the box shows 0.00 and one warning explains the
// reset. The row keeps 30 until the user saves.
TEST_F(CommunicationDetailsTest, InvalidStoredDurationIsResetWithAWarning) {
    Seed seed;
    seed.duration = 30;
    const long long id = add_communication(seed);
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.hours_field()->typed_text(), "0.00");
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
        EXPECT_EQ(prompts.last().title, "Invalid Stored Duration");
        EXPECT_EQ(
            prompts.last().text,
            "Stored duration must be a number between 0 and 24. It has been reset to 0. Review it before "
            "saving.");
        dialog.reject();
    });
    EXPECT_EQ(text_of(id, "duration"), "30.0");
}

TEST_F(CommunicationDetailsTest, StoredDurationTextThatIsNotANumberIsResetWithAWarning) {
    // The literals are written into the SQL as they stand, so the column holds text or a blob that
    // is not a number, and each must be reset with the same warning. prompts is cleared for each
    // literal because each opening adds one.
    for (const std::string literal : {"'abc'", "'1.5 hours'", "x'3130'"}) {
        const long long id = add_communication(Seed{});
        db->exec("UPDATE communications SET duration = " + literal + " WHERE id = " + std::to_string(id));
        prompts.clear();
        open_details(id, [&](CommunicationDetailsDialog& dialog) {
            EXPECT_EQ(dialog.hours_field()->typed_text(), "0.00") << literal;
            ASSERT_EQ(prompts.shown().size(), 1u) << literal;
            EXPECT_EQ(prompts.last().title, "Invalid Stored Duration") << literal;
            dialog.reject();
        });
    }
}

// A decimal comma is accepted when typing: 1,25 is stored as 1.25.
TEST_F(CommunicationDetailsTest, SaveStoresTheFields) {
    const long long smith = add_case("Smith");
    const long long id = add_communication({});
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Smith"));
        type_hours(dialog.hours_field(), "1,25");
        dialog.billing_selector()->setCurrentText("billed");
        dialog.memo_edit()->setPlainText("Edited memo");
        dialog.save_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });

    EXPECT_EQ(text_of(id, "linked_case_id"), std::to_string(smith));
    EXPECT_EQ(text_of(id, "duration"), "1.25");
    EXPECT_EQ(text_of(id, "billing_status"), "billed");
    EXPECT_EQ(text_of(id, "memo"), "Edited memo");
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(status(), "Communication updated.");

    // Zero hours and "No linked case" store nulls.
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.case_selector()->setCurrentIndex(0);
        type_hours(dialog.hours_field(), "0");
        dialog.save_button()->click();
    });
    EXPECT_EQ(text_of(id, "linked_case_id"), "<null>");
    EXPECT_EQ(text_of(id, "duration"), "<null>");
    EXPECT_EQ(saved, 2);
}

// The duration is typed hours from 0 to 24; empty or zero is no duration. A text that is not
// such hours is refused as typed, never stored as another number.
TEST_F(CommunicationDetailsTest, TypedDurationIsStoredAsShownOrRefused) {
    struct Case {
        QString typed;
        std::string stored;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"1,5", "1.5"}, {"24", "24.0"}, {"", "<null>"}, {"0", "<null>"},
        {"25", ""},     {"-1", ""},     {"1e1", ""},    {"2,,5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompts.clear();
        Seed seed;
        seed.duration = 0.75;
        const long long id = add_communication(seed);
        open_details(id, [&](CommunicationDetailsDialog& dialog) {
            // The dialog must be shown and active so that the Return key reaches the hours field;
            // the accepted cases expect Return to save.
            dialog.show();
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            type_hours(dialog.hours_field(), c.typed);
            QTest::keyClick(dialog.hours_field(), Qt::Key_Return);
            if (c.stored.empty()) {
                // A refused text keeps the dialog open with the text as typed. 25, -1, 1e1 and
                // 2,,5 are all refused here, even though the settings file accepts exponent
                // strings such as 1e1.
                EXPECT_TRUE(dialog.isVisible()) << "a refused text keeps the dialog open";
                EXPECT_EQ(dialog.hours_field()->typed_text(), c.typed);
                ASSERT_EQ(prompts.shown().size(), 1u);
                EXPECT_EQ(prompts.last().title, "Communication Details");
                EXPECT_EQ(prompts.last().text, "Hours must be a number between 0 and 24.");
                dialog.reject();
            } else {
                EXPECT_EQ(dialog.result(), QDialog::Accepted);
            }
        });
        // A refused text leaves the stored 0.75 in place, while empty and 0 store null.
        EXPECT_EQ(text_of(id, "duration"), c.stored.empty() ? "0.75" : c.stored);
    }
}

// Writes to this row are made to fail, so save returns false and the warning carries the refusal
// text, parented to the dialog. The row keeps its old memo and nothing counts as saved.
TEST_F(CommunicationDetailsTest, SaveFailureWarnsAndKeepsTheDialogOpen) {
    const long long id = add_communication({});
    fail_writes_to("communications", "NEW.id = " + std::to_string(id));
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.memo_edit()->setPlainText("Edited");
        EXPECT_FALSE(dialog.save());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(prompts.last().title, "Save Failed");
        EXPECT_EQ(prompts.last().text, "refused by test");
        EXPECT_EQ(prompts.last().parent, &dialog);
        dialog.reject();
    });
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(text_of(id, "memo"), "memo");
}

// Mark Ignored sets the billing status to ignored, saves the memo with it and accepts. When the
// write is refused, the dialog still closes, as rejected, after the Save Failed warning.
TEST_F(CommunicationDetailsTest, MarkIgnoredSavesAndCloses) {
    const long long id = add_communication({});
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.memo_edit()->setPlainText("Not billable");
        dialog.ignore_button()->click();
        EXPECT_EQ(dialog.billing_selector()->currentText(), "ignored");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    EXPECT_EQ(text_of(id, "billing_status"), "ignored");
    EXPECT_EQ(text_of(id, "memo"), "Not billable");
    EXPECT_EQ(saved, 1);

    // Closed even when the change is refused.
    fail_writes_to("communications", "NEW.id = " + std::to_string(id));
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.ignore_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(prompts.last().title, "Save Failed");
    });
}

// Creating checks in order: a case must be chosen, the hours must not be zero, and then they must
// be valid hours. The typed 1e1 is kept and nothing is written.
TEST_F(CommunicationDetailsTest, CreateTimeEntryNeedsACaseAndHours) {
    add_case("Smith");
    Seed seed;
    seed.source = "voice_note";  // no default: the box starts at 0
    const long long id = add_communication(seed);
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.create_button()->click();
        EXPECT_EQ(prompts.last().title, "Select Case");
        EXPECT_EQ(prompts.last().text, "Choose a case before creating a time entry.");
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Smith"));
        dialog.create_button()->click();
        EXPECT_EQ(prompts.last().title, "Enter Hours");
        EXPECT_EQ(prompts.last().text, "Enter hours before creating a time entry.");
        type_hours(dialog.hours_field(), "1e1");
        dialog.create_button()->click();
        EXPECT_EQ(prompts.last().title, "Communication Details");
        EXPECT_EQ(prompts.last().text, "Hours must be a number between 0 and 24.");
        EXPECT_EQ(dialog.hours_field()->typed_text(), "1e1");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.reject();
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
}

// Creating stores the case, hours and memo under the communication id and marks the communication
// billed, with the hours as its duration. It asks for the case to be reloaded, counts one save,
// and reports the new id both in the status line and in a prompt.
TEST_F(CommunicationDetailsTest, CreateTimeEntryBillsTheCommunicationAndCloses) {
    const long long smith = add_case("Smith");
    const long long id = add_communication({});
    long long entry_id = 0;
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Smith"));
        type_hours(dialog.hours_field(), "0.5");
        dialog.memo_edit()->setPlainText("Reviewed the reply");
        dialog.create_button()->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });

    SQLite::Statement entry(*db,
                            "SELECT id, case_id, hours, memo FROM time_entries WHERE communication_id = ?");
    entry.bind(1, static_cast<int64_t>(id));
    ASSERT_TRUE(entry.executeStep());
    entry_id = entry.getColumn(0).getInt64();
    EXPECT_EQ(entry.getColumn(1).getInt64(), smith);
    EXPECT_DOUBLE_EQ(entry.getColumn(2).getDouble(), 0.5);
    EXPECT_EQ(entry.getColumn(3).getString(), "Reviewed the reply");
    EXPECT_EQ(text_of(id, "billing_status"), "billed");
    EXPECT_EQ(text_of(id, "duration"), "0.5");
    EXPECT_EQ(reloaded_cases, std::vector<long long>{smith});
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(status(), QString("Time entry created from communication: %1").arg(entry_id));
    EXPECT_EQ(prompts.last().title, "Time Entry Created");
    EXPECT_EQ(prompts.last().text, QString("Created time entry ID %1.").arg(entry_id));
}

// An entry is found by the communication id, or for the second communication by its external ID
// alone. Create is then disabled, Open Existing shows the entry, and calling create_time_entry
// directly shows it again instead of adding one.
TEST_F(CommunicationDetailsTest, ExistingTimeEntryIsShownInsteadOfCreatingAnother) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long by_id = add_communication(seed);
    const long long entry = add_time_entry(smith, by_id);
    seed.external_id = "OUTLOOK-9";
    const long long by_outlook_item = add_communication(seed);
    const long long outlook_entry = add_time_entry(smith, std::nullopt, "OUTLOOK-9");

    // The message lists the entry's fields one per line, with the date month first.
    const QString expected = QString(
                                 "Time entry ID: %1\nCase: Smith\nDate: 03-18-2026\nType: Email\nHours: 0.4\n"
                                 "Memo: logged")
                                 .arg(entry);
    open_details(by_id, [&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.time_entry_label()->text(), QString("Linked Time Entry: ID %1").arg(entry));
        EXPECT_FALSE(dialog.create_button()->isEnabled());
        EXPECT_TRUE(dialog.open_existing_button()->isEnabled());
        dialog.open_existing_button()->click();
        EXPECT_EQ(prompts.last().title, "Existing Time Entry");
        EXPECT_EQ(prompts.last().text, expected);
        prompts.clear();
        dialog.create_time_entry();
        EXPECT_EQ(prompts.last().title, "Existing Time Entry");
        dialog.reject();
    });
    open_details(by_outlook_item, [&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.time_entry_label()->text(), QString("Linked Time Entry: ID %1").arg(outlook_entry));
        dialog.reject();
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 2);
}

// The entry is added while the dialog is already open. Create checks again at click time and
// refuses with Already Logged, so no second entry is written and nothing counts as saved.
TEST_F(CommunicationDetailsTest, EntryLoggedElsewhereMeanwhileIsAlreadyLogged) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long id = add_communication(seed);
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        add_time_entry(smith, id);
        type_hours(dialog.hours_field(), "0.2");
        dialog.create_button()->click();
        EXPECT_EQ(prompts.last().title, "Already Logged");
        EXPECT_EQ(prompts.last().text, "This communication already has a time entry.");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.reject();
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    EXPECT_EQ(saved, 0);
}

// An unknown id gives one prompt on the main window and runs no dialog.
TEST_F(CommunicationDetailsTest, MissingCommunicationIsReported) {
    communications_ui::open_communication_details(*ui, 404, [this]() { ++saved; });
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Communication");
    EXPECT_EQ(prompts.last().text, "Communication not found.");
    EXPECT_EQ(prompts.last().parent, &main_window);
    EXPECT_EQ(dialogs_run, 0);
}

// Without an entry, a plain notice is shown. With one, hours print as stored, whatever their kind:
// 1.5, the integer 2, the text abc verbatim, and nothing for a missing value. Fields left unset
// print empty.
TEST(ExistingTimeEntryMessageTest, NoEntryAndStoredHoursAsTheyAre) {
    ui::ScriptedPrompts prompts;
    communications_ui::show_existing_time_entry_message(prompts, nullptr, std::nullopt);
    EXPECT_EQ(prompts.last().title, "Time Entry");
    EXPECT_EQ(prompts.last().text, "No linked time entry found.");

    communication_to_time::ExistingTimeEntry entry;
    entry.id = 3;
    entry.case_id = 1;
    entry.date = "01-02-2026";
    entry.type = "Text";
    const std::vector<std::pair<workflow_validation::NumericInput, QString>> hours = {
        {1.5, "1.5"}, {std::int64_t{2}, "2"}, {std::string("abc"), "abc"}, {std::monostate{}, ""}};
    for (const auto& [value, text] : hours) {
        entry.hours = value;
        communications_ui::show_existing_time_entry_message(prompts, nullptr, entry);
        EXPECT_EQ(prompts.last().title, "Existing Time Entry");
        EXPECT_EQ(prompts.last().text,
                  "Time entry ID: 3\nCase: \nDate: 01-02-2026\nType: Text\nHours: " + text + "\nMemo: ");
    }
}

// ---- Failures nobody foresaw -----------------------------------------------------------------

class UnexpectedFailureTest : public CommunicationsUiTest {
protected:
    // The correlation record the application's event hook writes for the failure being handled.
    static std::string record_of_current_failure(const RawStack& here) {
        // std::current_exception is empty outside a catch block, so this must be called while a
        // failure is being handled.
        const auto error = std::current_exception();
        return error_reference::safe_error_diagnostic("ERR-00000000", error_reference::DEFAULT_OPERATION_CODE,
                                                      error_reference::error_type_name(error),
                                                      error_reference::traceback_frames(error, here));
    }
};

// Each window catches a failure it did not expect and passes its operation code to
// report_unexpected instead of letting it escape. The details dialog's saved callback, the hub's
// time_entry_created hook and the defaults dialog's save function each throw, and the three codes
// must be reported once each, in this order.
TEST_F(UnexpectedFailureTest, ReportedUnderTheOperationsCodes) {
    std::vector<std::string> reported;
    ui->report_unexpected = [&](const std::string& code) { reported.push_back(code); };
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long id = add_communication(seed);

    // Inside the details dialog.
    expect_dialog<CommunicationDetailsDialog>([](CommunicationDetailsDialog& dialog) {
        dialog.save_button()->click();
        dialog.reject();
    });
    communications_ui::open_communication_details(*ui, id, []() { throw std::runtime_error("unforeseen"); });

    // Inside the bulk time entries.
    ui->time_entry_created = [](long long) { throw std::runtime_error("unforeseen"); };
    CommunicationHubDialog hub(*ui, &main_window);
    hub.refresh_table();
    hub.table()->selectAll();
    // Queues a yes for the question the create button asks.
    prompts.push_question(true);
    hub.create_button()->click();

    // Inside the defaults dialog.
    CommunicationDefaultsDialog settings(
        prompts, [](const QString&) { throw std::runtime_error("unforeseen"); }, ui->report_unexpected);
    settings.button_box()->button(QDialogButtonBox::Save)->click();

    EXPECT_EQ(reported, (std::vector<std::string>{"COMMUNICATION_EDIT", "TIME_ENTRY_CREATE",
                                                  "SETTINGS_COMMUNICATION_DEFAULTS"}));
}

// Here report_unexpected is left as the fixture sets it, and the failures escape to the caller.
// The record built from each must name its operation, and the spaces around each search make it
// match a whole field.
TEST_F(UnexpectedFailureTest, EscapingFailuresNameTheirOperation) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long id = add_communication(seed);

    const auto record_of = [](const std::function<void()>& action) {
        try {
            action();
        } catch (...) {
            // capture_stack is called inside the handler and passed in as the place where the
            // failure was caught.
            return record_of_current_failure(capture_stack());
        }
        ADD_FAILURE() << "nothing escaped";
        return std::string();
    };

    expect_dialog<CommunicationDetailsDialog>(
        [](CommunicationDetailsDialog& dialog) { dialog.save_button()->click(); });
    const std::string details = record_of([&]() {
        communications_ui::open_communication_details(*ui, id,
                                                      []() { throw std::runtime_error("unforeseen"); });
    });
    EXPECT_NE(details.find(" operation=COMMUNICATION_EDIT "), std::string::npos) << details;

    ui->time_entry_created = [](long long) { throw std::runtime_error("unforeseen"); };
    CommunicationHubDialog hub(*ui, &main_window);
    hub.refresh_table();
    hub.table()->selectAll();
    prompts.push_question(true);
    // Emitting clicked runs the connected handler inside record_of's try block.
    const std::string bulk = record_of([&]() { Q_EMIT hub.create_button()->clicked(false); });
    EXPECT_NE(bulk.find(" operation=TIME_ENTRY_CREATE "), std::string::npos) << bulk;

    // The next dialog run throws instead of returning a result, so the failure arises while the
    // defaults dialog is running.
    dialog_script.push_back([](QDialog&) -> int { throw Error("unforeseen"); });
    const std::string settings =
        record_of([&]() { communications_ui::show_communication_defaults(*page, nullptr, runner()); });
    EXPECT_NE(settings.find(" operation=SETTINGS_COMMUNICATION_DEFAULTS "), std::string::npos) << settings;
}

}  // namespace
}  // namespace qv::testing
