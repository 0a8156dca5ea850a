/*
 * Builds the harness for the communications widget tests. Each test gets its own data folder and a
 * freshly initialised SQLite database, plus a page context that collects status texts in a list. A
 * dialog runner answers each modal dialog from a queue of scripted steps instead of a modal loop.
 * Tests seed rows with add_communication and add_time_entry, queue dialog drivers with
 * expect_dialog before the action that opens them, and read results back with text_of and count.
 * CommunicationHubTest adds the hub as its opener builds it, with helpers that read its table,
 * select rows by communication id and drive the case-assignment dialog.
 */
#pragma once
// The widget tests of the communications: a fresh data folder and database, scripted prompts and
// dialogs, communications seeded row by row, and the hub as its opener builds it.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStringList>
#include "ui/record_table.h"
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/error_reference.h"
#include "common/errors.h"
#include "communications/communication_defaults.h"
#include "communications/communication_hub_helpers.h"
#include "communications/ui/communication_defaults_dialog.h"
#include "communications/ui/communication_details_dialog.h"
#include "communications/ui/communication_hub.h"
#include "communications/ui/existing_time_entry_message.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/hours_field.h"
#include "support/temp_app_data.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"

// What a key press does first: offer it to the shortcuts of the window. Exported by Qt GUI for
// its test library, which this target does not link.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace qv::testing {

// A key pressed and released on the widget as the user would: a shortcut takes it first,
// otherwise the widget gets it.
inline void press_key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A true result means a window shortcut took the key, so neither press nor release reaches the
    // widget; timestamp 0 and count 1 describe one fresh, unrepeated press.
    if (qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, QString(), false, 1)) {
        return;
    }
    // Both events go through sendEvent, which delivers them synchronously, so the widget has
    // reacted before the function returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// Text typed one character at a time, each a change of its own.
inline void type_text(QLineEdit* edit, const QString& text) {
    // Each insert is a separate edit, so a textChanged handler runs once per character: typing
    // "ann" gives three changes, not one.
    for (const QChar c : text) {
        edit->insert(QString(c));
    }
}

// Types `text` over the hours field's text, key by key, as after selecting it with Ctrl+A.
inline void type_hours(records_ui::HoursField* field, const QString& text) {
    // Focus first, so the key clicks that follow land in the field.
    field->setFocus(Qt::TabFocusReason);
    // Ctrl+A selects the current text so the typed keys replace it instead of appending to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // An empty text types no keys, which would leave the old text selected but still there; Delete
    // clears it so the field ends blank.
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Delete);
    }
    QTest::keyClicks(field, text);
}

namespace defaults = communication_defaults;
using communications_ui::AssignCaseDialog;
using communications_ui::CommunicationDefaultsDialog;
using communications_ui::CommunicationDetailsDialog;
using communications_ui::CommunicationHubDialog;
using ShownKind = ui::ShownPrompt::Kind;
using Column = CommunicationHubDialog::Column;

// A communication row as tests store it; every column can be set, nulls included.
struct Seed {
    // The defaults make a valid, unbilled, incoming email, so a test sets only what it checks;
    // source is the one column that cannot be NULL.
    std::string source = "email";
    // An empty optional is stored as NULL, not as empty text.
    std::optional<std::string> external_id;
    std::optional<std::string> sender = "ann@example.com";
    std::optional<std::string> contact;
    std::optional<std::string> timestamp = "2026-03-18T09:00:00";
    std::optional<std::string> direction = "incoming";
    std::optional<double> duration;
    // Stored as linked_case_id; nullopt leaves the communication unlinked.
    std::optional<long long> case_id;
    std::optional<std::string> memo = "memo";
    std::optional<std::string> status = "unbilled";
};

// Binds the value at the 1-based index, or NULL when the optional is empty; long long is cast to
// int64_t so the 64-bit integer overload of bind is the one taken.
template <class T>
void bind_optional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        if constexpr (std::is_same_v<T, long long>) {
            statement.bind(index, static_cast<int64_t>(*value));
        } else {
            statement.bind(index, *value);
        }
    } else {
        statement.bind(index);
    }
}

// A fresh data folder and database file, scripted prompts, the status texts collected and every
// modal dialog answered by a queued script instead of a modal loop.
class CommunicationsUiTest : public AppDataTest {
protected:
    // Order matters: the folder must exist before the database file is created in it, foreign keys
    // are switched on for this connection before the schema so every test write is checked, and
    // the page context must exist before the communications context that refers to it.
    CommunicationsUiTest() {
        std::filesystem::create_directories(app_data());
        // No busy wait: a test that locks the file wants the failure at once.
        db = std::make_unique<SQLite::Database>((app_data() / "pellamon.db").string(),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0);
        db->exec("PRAGMA foreign_keys = ON");
        schema::initialize_database(*db);
        // Each status text is appended to statuses in the order shown; the window getter returns
        // the fixture's main_window, which lets tests check dialogs are parented to it.
        page = std::make_unique<ui::PageContext>(
            ui::PageContext{*db, prompts, [this](const QString& text) { statuses.push_back(text); },
                            [this]() -> QWidget* { return &main_window; }});
        // The third member is left default-constructed; the last callback records every case id it
        // receives in reloaded_cases, in order.
        ui = std::make_unique<communications_ui::CommunicationsUiContext>(
            communications_ui::CommunicationsUiContext{
                *page, runner(), {}, [this](long long case_id) { reloaded_cases.push_back(case_id); }});
    }

    // Runs after each test body: a scripted dialog step or question answer left unused means an
    // expected dialog or prompt never appeared.
    void TearDown() override {
        EXPECT_TRUE(dialog_script.empty()) << "scripted dialogs never opened";
        EXPECT_EQ(prompts.pending_answers(), 0u) << "scripted answers never used";
    }

    // Stands in for exec(): counts the run, takes the next scripted step and returns its result
    // code. With nothing queued it fails the test and returns Rejected, so the code under test
    // sees a cancelled dialog instead of blocking.
    records_ui::DialogRunner runner() {
        return [this](QDialog& dialog) {
            ++dialogs_run;
            if (dialog_script.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            // Popped before it runs, so a step that opens another dialog hands that one to the
            // next queued step, not to itself.
            auto step = std::move(dialog_script.front());
            dialog_script.pop_front();
            return step(dialog);
        };
    }

    // Queues a driver for the next dialog, which must be of type D. The step returns
    // dialog.result(), so the driver decides the outcome by clicking a button that accepts or
    // rejects.
    template <class D>
    void expect_dialog(std::function<void(D&)> drive) {
        dialog_script.push_back([drive = std::move(drive)](QDialog& dialog) {
            // The cast checks the order of dialogs: a dialog of another type at this place fails
            // the test and is rejected undriven.
            auto* typed = dynamic_cast<D*>(&dialog);
            if (typed == nullptr) {
                ADD_FAILURE() << "another dialog opened: " << dialog.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            drive(*typed);
            return dialog.result();
        });
    }

    long long add_case(const std::string& name) {
        cases::CaseRecord record;
        record.name = name;
        return cases::insert_case(*db, record);
    }

    // All ten columns are bound explicitly so a NULL in the seed reaches the row; the new row id
    // is returned and used by tests as the communication id.
    long long add_communication(const Seed& seed) {
        SQLite::Statement insert(
            *db,
            "INSERT INTO communications (source, external_id, sender, contact, timestamp, "
            "direction, duration, linked_case_id, memo, billing_status) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, seed.source);
        bind_optional(insert, 2, seed.external_id);
        bind_optional(insert, 3, seed.sender);
        bind_optional(insert, 4, seed.contact);
        bind_optional(insert, 5, seed.timestamp);
        bind_optional(insert, 6, seed.direction);
        bind_optional(insert, 7, seed.duration);
        bind_optional(insert, 8, seed.case_id);
        bind_optional(insert, 9, seed.memo);
        bind_optional(insert, 10, seed.status);
        insert.exec();
        return db->getLastInsertRowid();
    }

    // A time entry with fixed type, date, hours and memo, tied to a communication by
    // communication_id, by outlook_entry_id, or by both; either may be NULL.
    long long add_time_entry(long long case_id, std::optional<long long> communication_id,
                             std::optional<std::string> outlook_entry_id = std::nullopt) {
        SQLite::Statement insert(
            *db,
            "INSERT INTO time_entries (case_id, type, date, hours, memo, communication_id, "
            "outlook_entry_id) VALUES (?, 'Email', '03-18-2026', 0.4, 'logged', ?, ?)");
        insert.bind(1, static_cast<int64_t>(case_id));
        bind_optional(insert, 2, communication_id);
        bind_optional(insert, 3, outlook_entry_id);
        insert.exec();
        return db->getLastInsertRowid();
    }

    // Makes every change of the table fail for one row, as a database failure part-way through.
    void fail_writes_to(const std::string& table, const std::string& condition) {
        // The counter gives each call a new trigger name, so several refusals can coexist.
        // condition is raw SQL over NEW, e.g. "NEW.id = 7" refuses inserts and updates of row 7
        // only; RAISE(ABORT) fails the statement with the text "refused by test".
        const std::string name = "fail_" + table + "_" + std::to_string(++triggers);
        for (const char* event : {"INSERT", "UPDATE"}) {
            db->exec("CREATE TRIGGER " + name + "_" + event + " BEFORE " + event + " ON " + table + " WHEN " +
                     condition + " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
        }
    }

    // A missing row and a NULL both read as "<null>"; other values read as text, so a REAL
    // duration of 30 reads "30.0".
    std::string text_of(long long id, const std::string& column) {
        SQLite::Statement query(*db, "SELECT " + column + " FROM communications WHERE id = ?");
        query.bind(1, static_cast<int64_t>(id));
        if (!query.executeStep() || query.getColumn(0).isNull()) {
            return "<null>";
        }
        return query.getColumn(0).getString();
    }

    // For queries that return one integer, such as COUNT(*).
    int count(const std::string& sql) { return db->execAndGet(sql).getInt(); }

    // The latest status text, or an empty string when none was shown.
    QString status() const { return statuses.isEmpty() ? QString() : statuses.back(); }

    std::unique_ptr<SQLite::Database> db;
    ui::ScriptedPrompts prompts;
    // Every status text shown, oldest first.
    QStringList statuses;
    // Case ids passed to the reload callback, in call order.
    std::vector<long long> reloaded_cases;
    // Parent the page context hands out for dialogs.
    QWidget main_window;
    std::unique_ptr<ui::PageContext> page;
    std::unique_ptr<communications_ui::CommunicationsUiContext> ui;
    // Consumed front to back, one step per dialog run.
    std::deque<std::function<int(QDialog&)>> dialog_script;
    // Counts every run, scripted or not.
    int dialogs_run = 0;
    // Suffix that keeps trigger names unique.
    int triggers = 0;
};

// ---- Communication Hub -----------------------------------------------------------------------

class CommunicationHubTest : public CommunicationsUiTest {
protected:
    // The hub as the opener builds it: read and refreshed, not shown.
    CommunicationHubDialog& open_hub() {
        // Replaces any earlier hub; refresh_table fills the list before tests read it.
        hub = std::make_unique<CommunicationHubDialog>(*ui, &main_window);
        hub->refresh_table();
        return *hub;
    }

    // Cell texts of one column, in row order.
    QStringList column(int column_index) const {
        QStringList texts;
        for (int row = 0; row < hub->table()->rowCount(); ++row) {
            texts << hub->table()->text(row, column_index);
        }
        return texts;
    }

    // Ids parsed from the hidden ID column, in list order.
    std::vector<long long> listed_ids() const {
        std::vector<long long> ids;
        for (const QString& text : column(Column::ID_COLUMN)) {
            ids.push_back(text.toLongLong());
        }
        return ids;
    }

    // -1 when the id is not listed, as indexOf returns.
    int row_of(long long id) const {
        const QStringList ids = column(Column::ID_COLUMN);
        return static_cast<int>(ids.indexOf(QString::number(id)));
    }

    // Selects the rows of these communications, as Control-clicks would.
    void select(std::initializer_list<long long> ids) {
        // The selection is cleared first, so the call leaves exactly these rows selected;
        // selecting one cell with the Rows flag selects its whole row.
        auto* table = hub->table();
        table->clearSelection();
        for (long long id : ids) {
            const int row = row_of(id);
            // An ASSERT in a void helper returns from the helper only; the calling test goes on.
            ASSERT_GE(row, 0) << "communication " << id << " not listed";
            table->selectionModel()->select(table->model()->index(row, Column::DATE_TIME_COLUMN),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // One text per preview label, in the order the hub exposes them.
    QStringList preview() const {
        QStringList values;
        for (QLabel* label : hub->preview_values()) {
            values << label->text();
        }
        return values;
    }

    // Queues an AssignCaseDialog step that checks title and hub parent, picks the case by its
    // shown name and clicks OK or Cancel; a name not offered fails and leaves the dialog undriven.
    void expect_assign_dialog(const QString& choice, bool ok = true) {
        expect_dialog<AssignCaseDialog>([this, choice, ok](AssignCaseDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Assign Case");
            EXPECT_EQ(dialog.parentWidget(), hub.get());
            const int index = dialog.case_selector()->findText(choice);
            ASSERT_GE(index, 0) << choice.toStdString();
            dialog.case_selector()->setCurrentIndex(index);
            dialog.button_box()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    }

    std::unique_ptr<CommunicationHubDialog> hub;
};

}  // namespace qv::testing
