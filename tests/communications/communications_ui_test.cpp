/*
 * Drives the communications screens end to end against a real SQLite database: the defaults
 * dialog, the Communication Hub with its filters, search, preview and bulk actions, the hub
 * opener, the details dialog, the existing-time-entry message and the reporting of unexpected
 * failures. Each test seeds rows, queues dialog drivers and question answers, triggers the action
 * through buttons, keys or signals, then checks the database, the prompts, the status texts and
 * the table. No dialog runs a modal loop; the fixture's runner hands each to the next queued step,
 * so steps are queued in the order the code opens dialogs. Failure paths come from triggers that
 * refuse writes to chosen rows.
 */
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
#include <QTableWidget>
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
#include "support/temp_app_data.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"

// What a key press does first: offer it to the shortcuts of the window. Exported by Qt GUI for
// its test library, which this target does not link.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace qv::testing {
namespace {

// A key pressed and released on the widget as the user would: a shortcut takes it first,
// otherwise the widget gets it.
void press_key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A true result means a shortcut consumed the key, and the widget gets no press or release.
    if (qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, QString(), false, 1)) {
        return;
    }
    // Sent synchronously, so the widget has handled both events before this returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// Text typed one character at a time, each a change of its own.
void type_text(QLineEdit* edit, const QString& text) {
    // One insert per character: each fires its own textChanged, as real typing does.
    for (const QChar c : text) {
        edit->insert(QString(c));
    }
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
    // Defaults describe an unbilled incoming email; tests override only what they check.
    std::string source = "email";
    // Left empty, the column is stored as NULL.
    std::optional<std::string> external_id;
    std::optional<std::string> sender = "ann@example.com";
    std::optional<std::string> contact;
    std::optional<std::string> timestamp = "2026-03-18T09:00:00";
    std::optional<std::string> direction = "incoming";
    std::optional<double> duration;
    // Becomes linked_case_id; empty means unlinked.
    std::optional<long long> case_id;
    std::optional<std::string> memo = "memo";
    std::optional<std::string> status = "unbilled";
};

// NULL for an empty optional; long long goes through int64_t to reach the 64-bit bind overload.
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
    CommunicationsUiTest() {
        std::filesystem::create_directories(app_data());
        // No busy wait: a test that locks the file wants the failure at once.
        db = std::make_unique<SQLite::Database>((app_data() / "pellamon.db").string(),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0);
        db->exec("PRAGMA foreign_keys = ON");
        schema::initialize_database(*db);
        // Statuses are collected in order; dialogs get main_window as their parent through the
        // getter.
        page = std::make_unique<ui::PageContext>(
            ui::PageContext{*db, prompts, [this](const QString& text) { statuses.push_back(text); },
                            [this]() -> QWidget* { return &main_window; }});
        // The third member stays default-constructed; case reloads are recorded in reloaded_cases.
        ui = std::make_unique<communications_ui::CommunicationsUiContext>(
            communications_ui::CommunicationsUiContext{
                *page, runner(), {}, [this](long long case_id) { reloaded_cases.push_back(case_id); }});
    }

    // Leftover dialog steps or answers fail the test: something expected never happened.
    void TearDown() override {
        EXPECT_TRUE(dialog_script.empty()) << "scripted dialogs never opened";
        EXPECT_EQ(prompts.pending_answers(), 0u) << "scripted answers never used";
    }

    // Replaces exec(): counts the run and returns the result of the next queued step, or fails the
    // test and returns Rejected when the queue is empty.
    records_ui::DialogRunner runner() {
        return [this](QDialog& dialog) {
            ++dialogs_run;
            if (dialog_script.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            // Removed from the queue before running, so a nested dialog reaches the following
            // step.
            auto step = std::move(dialog_script.front());
            dialog_script.pop_front();
            return step(dialog);
        };
    }

    // The step returns the dialog's own result, so the driver's button click decides accept or
    // reject.
    template <class D>
    void expect_dialog(std::function<void(D&)> drive) {
        dialog_script.push_back([drive = std::move(drive)](QDialog& dialog) {
            // A dialog of another type here fails the test and is rejected without driving it.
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

    long long add_communication(const Seed& seed) {
        // Every column is bound, so NULLs from the seed are stored; the returned row id is the
        // communication id.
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

    long long add_time_entry(long long case_id, std::optional<long long> communication_id,
                             std::optional<std::string> outlook_entry_id = std::nullopt) {
        // Fixed type Email, date 03-18-2026, 0.4 hours and memo "logged"; the link can be by
        // communication id, by Outlook id, or both.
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
        // Names are numbered per call, so several refusals can be installed; condition is SQL over
        // NEW, such as "NEW.memo = 'refuse me'".
        const std::string name = "fail_" + table + "_" + std::to_string(++triggers);
        for (const char* event : {"INSERT", "UPDATE"}) {
            db->exec("CREATE TRIGGER " + name + "_" + event + " BEFORE " + event + " ON " + table + " WHEN " +
                     condition + " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
        }
    }

    std::string text_of(long long id, const std::string& column) {
        // Missing row or NULL read as "<null>"; a REAL reads as its text, e.g. "0.5".
        SQLite::Statement query(*db, "SELECT " + column + " FROM communications WHERE id = ?");
        query.bind(1, static_cast<int64_t>(id));
        if (!query.executeStep() || query.getColumn(0).isNull()) {
            return "<null>";
        }
        return query.getColumn(0).getString();
    }

    // For single-integer queries such as COUNT(*).
    int count(const std::string& sql) { return db->execAndGet(sql).getInt(); }

    // Empty when no status was shown.
    QString status() const { return statuses.isEmpty() ? QString() : statuses.back(); }

    std::unique_ptr<SQLite::Database> db;
    ui::ScriptedPrompts prompts;
    QStringList statuses;
    std::vector<long long> reloaded_cases;
    QWidget main_window;
    std::unique_ptr<ui::PageContext> page;
    std::unique_ptr<communications_ui::CommunicationsUiContext> ui;
    // One step per expected dialog, consumed in order.
    std::deque<std::function<int(QDialog&)>> dialog_script;
    int dialogs_run = 0;
    int triggers = 0;
};

// ---- Communication Defaults ------------------------------------------------------------------

class CommunicationDefaultsDialogTest : public CommunicationsUiTest {
protected:
    // Clicks the standard button in the dialog's box; its handlers run before click() returns.
    static void press(CommunicationDefaultsDialog& dialog, QDialogButtonBox::StandardButton button) {
        dialog.button_box()->button(button)->click();
    }

    // Parses the saved defaults file; fails the test with an exception if it is missing or not
    // JSON.
    nlohmann::json stored_file() {
        return nlohmann::json::parse(read_file(defaults::get_communication_defaults_file()));
    }

    // Sets every field, with both use-actual-duration flags off; tests compare loaded values and
    // dialog contents against it.
    static defaults::CommunicationDefaults customised() {
        defaults::CommunicationDefaults values;
        values.email_default_hours = 0.5;
        values.text_default_hours = 0.25;
        values.call_use_actual_duration = false;
        values.call_default_hours = 1.0;
        values.call_minimum_hours = 0.3;
        values.meeting_use_actual_duration = false;
        values.meeting_default_hours = 2.0;
        values.meeting_minimum_hours = 0.75;
        return values;
    }
};

// Restore only resets the controls: the file keeps its exact bytes and no status appears until
// Save writes the built-in values and reports once.
TEST_F(CommunicationDefaultsDialogTest, RestoreDefaultsWritesNothingUntilSaveWritesTheBuiltIns) {
    defaults::save_communication_defaults(customised());
    const std::string before = read_file(defaults::get_communication_defaults_file());

    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Communication Defaults");
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        EXPECT_EQ(dialog.values(), customised());
        press(dialog, QDialogButtonBox::RestoreDefaults);
        // The dialog now holds the built-in constant in every control.
        EXPECT_EQ(dialog.values(), defaults::COMMUNICATION_DEFAULTS);
        EXPECT_EQ(read_file(defaults::get_communication_defaults_file()), before);
        EXPECT_TRUE(statuses.isEmpty());
        press(dialog, QDialogButtonBox::Save);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });

    // A null parent falls back to the main window, as the step above checks.
    communications_ui::show_communication_defaults(*page, nullptr, runner());

    nlohmann::json built_in;
    // Serialised with the same to_json, so the comparison is between JSON values, not text layout.
    defaults::to_json(built_in, defaults::COMMUNICATION_DEFAULTS);
    EXPECT_EQ(stored_file(), built_in);
    EXPECT_EQ(statuses, QStringList{"Communication defaults saved."});
    EXPECT_TRUE(prompts.shown().empty());
}

// Each control is set from customised() and saved; loading the file must give back the same
// struct, and the file must use the expected key names.
TEST_F(CommunicationDefaultsDialogTest, SaveWritesEveryControlUnderItsKey) {
    QWidget other_parent;
    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        EXPECT_EQ(dialog.values(), defaults::COMMUNICATION_DEFAULTS);
        EXPECT_EQ(dialog.parentWidget(), &other_parent);
        const defaults::CommunicationDefaults wanted = customised();
        dialog.email_default_spin()->setValue(wanted.email_default_hours);
        dialog.text_default_spin()->setValue(wanted.text_default_hours);
        dialog.call_use_actual_check()->setChecked(wanted.call_use_actual_duration);
        dialog.call_default_spin()->setValue(wanted.call_default_hours);
        dialog.call_minimum_spin()->setValue(wanted.call_minimum_hours);
        dialog.meeting_use_actual_check()->setChecked(wanted.meeting_use_actual_duration);
        dialog.meeting_default_spin()->setValue(wanted.meeting_default_hours);
        dialog.meeting_minimum_spin()->setValue(wanted.meeting_minimum_hours);
        press(dialog, QDialogButtonBox::Save);
    });

    // An explicit parent is used as given.
    communications_ui::show_communication_defaults(*page, &other_parent, runner());

    EXPECT_EQ(defaults::load_communication_defaults(), customised());
    const nlohmann::json file = stored_file();
    // One number and one boolean read by key, pinning the stored names and JSON types.
    EXPECT_EQ(file.at("meeting_minimum_hours"), 0.75);
    EXPECT_EQ(file.at("call_use_actual_duration"), false);
    EXPECT_EQ(status(), "Communication defaults saved.");
}

// A failed save keeps the dialog open with its values and shows one warning parented to the
// dialog; no status appears, the folder stays and no temporary file is left beside it.
TEST_F(CommunicationDefaultsDialogTest, UnwritableFileWarnsAndKeepsTheDialogOpen) {
    // A folder where the file belongs: the temporary file cannot replace it.
    std::filesystem::create_directories(defaults::get_communication_defaults_file());

    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        dialog.email_default_spin()->setValue(0.4);
        press(dialog, QDialogButtonBox::Save);
        // Not accepted, so the step can still press Cancel afterwards.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
        EXPECT_EQ(prompts.last().title, "Invalid Communication Defaults");
        EXPECT_FALSE(prompts.last().text.isEmpty());
        EXPECT_EQ(prompts.last().parent, &dialog);
        EXPECT_DOUBLE_EQ(dialog.email_default_spin()->value(), 0.4);
        press(dialog, QDialogButtonBox::Cancel);
    });

    communications_ui::show_communication_defaults(*page, nullptr, runner());

    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(defaults::get_communication_defaults_file()));
    EXPECT_FALSE(std::filesystem::exists(app_data() / "communication_defaults.tmp"));
}

// Cancel rejects and writes no file at all, not even one with built-in values.
TEST_F(CommunicationDefaultsDialogTest, CancelWritesNothing) {
    expect_dialog<CommunicationDefaultsDialog>([&](CommunicationDefaultsDialog& dialog) {
        dialog.email_default_spin()->setValue(3.0);
        press(dialog, QDialogButtonBox::Cancel);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    });

    communications_ui::show_communication_defaults(*page, nullptr, runner());

    EXPECT_FALSE(std::filesystem::exists(defaults::get_communication_defaults_file()));
    EXPECT_TRUE(statuses.isEmpty());
}

// ---- Communication Hub -----------------------------------------------------------------------

class CommunicationHubTest : public CommunicationsUiTest {
protected:
    // The hub as the opener builds it: read and refreshed, not shown.
    CommunicationHubDialog& open_hub() {
        hub = std::make_unique<CommunicationHubDialog>(*ui, &main_window);
        hub->refresh_table();
        return *hub;
    }

    QStringList column(int column_index) const {
        QStringList texts;
        for (int row = 0; row < hub->table()->rowCount(); ++row) {
            texts << hub->table()->item(row, column_index)->text();
        }
        return texts;
    }

    std::vector<long long> listed_ids() const {
        std::vector<long long> ids;
        for (const QString& text : column(Column::ID_COLUMN)) {
            ids.push_back(text.toLongLong());
        }
        return ids;
    }

    int row_of(long long id) const {
        const QStringList ids = column(Column::ID_COLUMN);
        return static_cast<int>(ids.indexOf(QString::number(id)));
    }

    // Selects the rows of these communications, as Control-clicks would.
    void select(std::initializer_list<long long> ids) {
        auto* table = hub->table();
        table->clearSelection();
        for (long long id : ids) {
            const int row = row_of(id);
            ASSERT_GE(row, 0) << "communication " << id << " not listed";
            table->selectionModel()->select(table->model()->index(row, Column::DATE_TIME_COLUMN),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    QStringList preview() const {
        QStringList values;
        for (QLabel* label : hub->preview_values()) {
            values << label->text();
        }
        return values;
    }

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

// 350 rows an hour apart from the start of 2025; only the 300 newest are listed, newest first, so
// ids[349] leads and ids[50] ends the list. Quick filters act on those 300 only: for i from 50 to
// 349 the unlinked ones are those with i % 3 == 0, which is 100 rows.
TEST_F(CommunicationHubTest, ListsThe300MostRecentAndQuickFiltersWorkOnThose) {
    const long long smith = add_case("Smith");
    std::vector<long long> ids;
    // One transaction for all inserts; the hub reads only after the commit.
    SQLite::Transaction seeding(*db);
    for (int i = 0; i < 350; ++i) {
        Seed seed;
        // ISO text, e.g. i = 2 gives 2025-01-01T02:00:00, so text order is time order.
        seed.timestamp =
            QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(i * 3600).toString(Qt::ISODate).toStdString();
        // The 50 oldest are all unlinked; among the 300 newest every third one is.
        seed.case_id = (i < 50 || i % 3 == 0) ? std::nullopt : std::optional<long long>(smith);
        ids.push_back(add_communication(seed));
    }
    seeding.commit();

    open_hub();

    ASSERT_EQ(hub->table()->rowCount(), communications_ui::HUB_LIST_LIMIT);
    EXPECT_EQ(hub->result_label()->text(), "300 communication(s)");
    EXPECT_EQ(listed_ids().front(), ids.back());
    // ids[50] is the oldest of the 300 newest.
    EXPECT_EQ(listed_ids().back(), ids[50]);
    EXPECT_TRUE(hub->table()->isColumnHidden(Column::ID_COLUMN));

    // Multiples of 3 from 51 to 348: 100 rows.
    int unlinked_among_newest = 0;
    for (int i = 50; i < 350; ++i) {
        unlinked_among_newest += i % 3 == 0 ? 1 : 0;
    }
    ASSERT_TRUE(hub->set_quick_filter("Unlinked"));
    EXPECT_EQ(hub->checked_quick_filter(), "Unlinked");
    EXPECT_EQ(hub->table()->rowCount(), unlinked_among_newest);
    EXPECT_EQ(hub->result_label()->text(), QString::number(unlinked_among_newest) + " communication(s)");
    EXPECT_FALSE(column(Column::LINKED_CASE_COLUMN).contains("Smith"));
    // Every listed id is newer than ids[49], so the 50 older unlinked rows stay out.
    for (long long id : listed_ids()) {
        EXPECT_GT(id, ids[49]);
    }

    // The buttons act like the filter names: exclusive, and a click refreshes.
    hub->quick_filter_button("All")->click();
    EXPECT_FALSE(hub->quick_filter_button("Unlinked")->isChecked());
    EXPECT_EQ(hub->table()->rowCount(), 300);
}

// A full row and a nearly empty one: an empty sender falls back to the contact, NULL sender,
// direction, memo and duration show as empty text, a NULL status shows as Unbilled, and statuses
// are capitalised, including the unhandled "disputed", which gets its own colour.
TEST_F(CommunicationHubTest, CellsShowTheListValuesWithTheirColours) {
    const long long smith = add_case("Smith");
    Seed billed;
    billed.source = "call";
    billed.sender = "";
    billed.contact = "+1 555 0100";
    billed.case_id = smith;
    billed.status = "billed";
    billed.duration = 1.5;
    billed.direction = "outgoing";
    billed.external_id = "CALL-1";
    billed.memo = "Settlement call";
    billed.timestamp = "2026-03-18T10:00:00";
    const long long billed_id = add_communication(billed);
    Seed bare;
    bare.sender.reset();
    bare.status.reset();
    bare.direction.reset();
    bare.memo.reset();
    bare.timestamp = "03-17-2026";
    const long long bare_id = add_communication(bare);
    Seed ignored;
    ignored.status = "ignored";
    ignored.timestamp = "2026-03-16";
    const long long ignored_id = add_communication(ignored);
    Seed other;
    other.status = "disputed";
    other.timestamp = "2026-03-15";
    const long long other_id = add_communication(other);

    open_hub();

    ASSERT_EQ(hub->table()->rowCount(), 4);
    // Header texts in column order.
    const QStringList headers = [&]() {
        QStringList texts;
        for (int c = 0; c < hub->table()->columnCount(); ++c) {
            texts << hub->table()->horizontalHeaderItem(c)->text();
        }
        return texts;
    }();
    EXPECT_EQ(headers, (QStringList{"ID", "Date/Time", "Source", "Sender/Contact", "Linked Case", "Memo",
                                    "Billing Status", "Direction", "Duration", "External ID"}));
    // Newest first by the timestamp text: "2026-..." sorts after "03-...".
    const int b = row_of(billed_id);
    const int n = row_of(bare_id);
    QStringList billed_cells;
    QStringList bare_cells;
    // Also checks that no cell of the billed row is editable.
    for (int c = 0; c < Column::COLUMN_COUNT; ++c) {
        billed_cells << hub->table()->item(b, c)->text();
        bare_cells << hub->table()->item(n, c)->text();
        EXPECT_FALSE(hub->table()->item(b, c)->flags() & Qt::ItemIsEditable);
    }
    EXPECT_EQ(billed_cells,
              (QStringList{QString::number(billed_id), "2026-03-18T10:00:00", "call", "+1 555 0100", "Smith",
                           "Settlement call", "Billed", "outgoing", "1.5", "CALL-1"}));
    // No linked case shows as Unlinked and a NULL status as Unbilled; the other NULLs show as
    // empty text.
    EXPECT_EQ(bare_cells, (QStringList{QString::number(bare_id), "03-17-2026", "email", "", "Unlinked", "",
                                       "Unbilled", "", "", ""}));

    // Foreground colour as #rrggbb text, so each comparison is against the exact colour the hub
    // sets.
    const auto colour = [&](long long id, int column_index) {
        return hub->table()->item(row_of(id), column_index)->foreground().color().name();
    };
    EXPECT_EQ(colour(billed_id, Column::LINKED_CASE_COLUMN), "#476b52");
    EXPECT_EQ(colour(bare_id, Column::LINKED_CASE_COLUMN), "#8a5a2b");
    EXPECT_EQ(colour(billed_id, Column::BILLING_STATUS_COLUMN), "#476b52");
    EXPECT_EQ(colour(bare_id, Column::BILLING_STATUS_COLUMN), "#7a5b20");
    EXPECT_EQ(colour(ignored_id, Column::BILLING_STATUS_COLUMN), "#66717c");
    EXPECT_EQ(hub->table()->item(row_of(other_id), Column::BILLING_STATUS_COLUMN)->text(), "Disputed");
    EXPECT_EQ(colour(other_id, Column::BILLING_STATUS_COLUMN), "#333333");
}

// Source choices are the distinct non-empty sources, sorted, after "All sources"; case choices put
// "Unlinked" after "All cases", then case names sorted, so Jones comes before Smith. Each
// drop-down change refreshes at once, and each filter returns to its All choice before the next is
// tried, so filters never combine here.
TEST_F(CommunicationHubTest, DropDownFiltersNarrowTheQueryAtOnce) {
    const long long smith = add_case("Smith");
    const long long jones = add_case("Jones");
    Seed seed;
    seed.source = "sms";
    seed.case_id = smith;
    const long long sms_smith = add_communication(seed);
    seed.source = "email";
    seed.case_id = jones;
    seed.status = "billed";
    const long long email_jones = add_communication(seed);
    seed.case_id.reset();
    seed.status = "ignored";
    seed.source = "";
    const long long blank_unlinked = add_communication(seed);

    open_hub();
    QStringList sources;
    for (int i = 0; i < hub->source_filter()->count(); ++i) {
        sources << hub->source_filter()->itemText(i);
    }
    EXPECT_EQ(sources, (QStringList{"All sources", "email", "sms"}));
    QStringList case_items;
    for (int i = 0; i < hub->case_filter()->count(); ++i) {
        case_items << hub->case_filter()->itemText(i);
    }
    EXPECT_EQ(case_items, (QStringList{"All cases", "Unlinked", "Jones", "Smith"}));
    EXPECT_EQ(hub->billing_filter()->count(), 4);

    struct Case {
        QComboBox* filter;
        QString choice;
        std::vector<long long> listed;
    };
    // All three rows share the default timestamp, so they list by id, newest first.
    const std::vector<Case> cases = {
        {hub->source_filter(), "sms", {sms_smith}},
        {hub->source_filter(), "All sources", {blank_unlinked, email_jones, sms_smith}},
        {hub->billing_filter(), "billed", {email_jones}},
        {hub->billing_filter(), "ignored", {blank_unlinked}},
        {hub->billing_filter(), "All billing statuses", {blank_unlinked, email_jones, sms_smith}},
        {hub->case_filter(), "Unlinked", {blank_unlinked}},
        {hub->case_filter(), "Smith", {sms_smith}},
        {hub->case_filter(), "All cases", {blank_unlinked, email_jones, sms_smith}},
    };
    // findText gives the index of the shown choice; setting it triggers the refresh.
    for (const auto& c : cases) {
        c.filter->setCurrentIndex(c.filter->findText(c.choice));
        EXPECT_EQ(listed_ids(), c.listed) << c.choice.toStdString();
    }
}

// Search waits for a pause: typing starts a 250 ms single-shot timer and the list stays as it was
// until it fires. flush_search refreshes at once, and Enter in the field refreshes without
// waiting.
TEST_F(CommunicationHubTest, SearchRefreshesOnceTheTypingPausesOrOnEnter) {
    Seed seed;
    seed.sender = "Anna Karenina";
    const long long anna = add_communication(seed);
    seed.sender = "Boris";
    seed.memo = "anna's brother";
    const long long boris = add_communication(seed);
    seed.sender = "Clara";
    seed.memo = "unrelated";
    add_communication(seed);

    open_hub();
    ASSERT_EQ(hub->table()->rowCount(), 3);
    EXPECT_EQ(hub->search_timer()->interval(), 250);
    EXPECT_TRUE(hub->search_timer()->isSingleShot());

    // The leading spaces do not stop the match, and case is ignored over sender and memo: Anna
    // Karenina and "anna's brother" match, Clara does not.
    type_text(hub->search_edit(), "  ann");
    EXPECT_TRUE(hub->search_timer()->isActive());
    EXPECT_EQ(hub->table()->rowCount(), 3) << "refreshed before the pause";
    hub->flush_search();
    EXPECT_FALSE(hub->search_timer()->isActive());
    // Same timestamp, so the newer id, Boris, comes first.
    EXPECT_EQ(listed_ids(), (std::vector<long long>{boris, anna}));
    EXPECT_EQ(hub->result_label()->text(), "2 communication(s)");

    // The timer itself refreshes once the pause is over.
    type_text(hub->search_edit(), "a k");
    EXPECT_EQ(hub->table()->rowCount(), 2);
    // qWaitFor runs the event loop, up to 2000 ms, so the timer can fire.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return hub->table()->rowCount() == 1; }, 2000));
    EXPECT_EQ(listed_ids(), std::vector<long long>{anna});

    // Enter does not wait.
    hub->search_edit()->clear();
    // Clearing is a change too, so the timer starts again; Return then refreshes at once and stops
    // it.
    EXPECT_TRUE(hub->search_timer()->isActive());
    press_key(hub->search_edit(), Qt::Key_Return);
    EXPECT_FALSE(hub->search_timer()->isActive());
    EXPECT_EQ(hub->table()->rowCount(), 3);
}

// Eight preview labels: one selected row fills them all, while none or several show a placeholder
// in each. A NULL duration reads "Not recorded".
TEST_F(CommunicationHubTest, PreviewFollowsTheSelection) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.source = "call";
    seed.case_id = smith;
    seed.duration = 0.75;
    seed.memo = "Called opposing counsel";
    seed.timestamp = "2026-03-18T10:00:00";
    const long long call = add_communication(seed);
    Seed unlinked;
    unlinked.timestamp = "2026-03-17T10:00:00";
    const long long email = add_communication(unlinked);

    open_hub();
    // QStringList(8, text) is eight copies of the same text.
    EXPECT_EQ(preview(), QStringList(8, "Select one communication"));

    select({call});
    EXPECT_EQ(preview(), (QStringList{"call", "2026-03-18T10:00:00", "Smith", "0.75", "Unbilled", "Linked",
                                      "call", "Called opposing counsel"}));
    select({email});
    EXPECT_EQ(preview(), (QStringList{"email", "2026-03-17T10:00:00", "Unlinked", "Not recorded", "Unbilled",
                                      "Unlinked", "email", "memo"}));
    select({call, email});
    EXPECT_EQ(hub->selected_ids().size(), 2u);
    EXPECT_EQ(preview(), QStringList(8, "Multiple selected"));
    hub->table()->clearSelection();
    EXPECT_EQ(preview(), QStringList(8, "Select one communication"));
}

// With a row listed but none selected, each action shows one information prompt parented to the
// hub, opens no dialog and writes no status.
TEST_F(CommunicationHubTest, ActionsWithoutSelectionAskForOne) {
    add_communication({});
    open_hub();
    struct Case {
        QPushButton* button;
        const char* title;
        const char* text;
    };
    const std::vector<Case> cases = {
        {hub->assign_button(), "Assign Case", "Select one or more communications."},
        {hub->ignore_button(), "Mark Ignored", "Select one or more communications."},
        {hub->create_button(), "Create Time Entries", "Select communications first."},
        {hub->open_button(), "Open Details", "Select one communication."},
    };
    for (const auto& c : cases) {
        // Cleared per case, so last() belongs to this button.
        prompts.clear();
        c.button->click();
        ASSERT_EQ(prompts.shown().size(), 1u) << c.title;
        EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Information);
        EXPECT_EQ(prompts.last().title, c.title);
        EXPECT_EQ(prompts.last().text, c.text);
        EXPECT_EQ(prompts.last().parent, hub.get());
    }
    EXPECT_EQ(dialogs_run, 0);
    EXPECT_TRUE(statuses.isEmpty());
}

// Assignment first asks for the case in a dialog, then for confirmation naming the count and the
// case; it updates only the selected rows, reports once and refreshes the list.
TEST_F(CommunicationHubTest, AssignLinksOrUnlinksEverySelectedCommunication) {
    const long long smith = add_case("Smith");
    const long long beta = add_case("Beta");
    Seed seed;
    const long long a = add_communication(seed);
    seed.case_id = smith;
    const long long b = add_communication(seed);
    const long long untouched = add_communication(seed);

    open_hub();
    select({a, b});
    expect_assign_dialog("Beta");
    // Queues the answer for the next question prompt; true confirms.
    prompts.push_question(true);
    hub->assign_button()->click();

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().kind, ShownKind::Question);
    EXPECT_EQ(prompts.last().title, "Confirm Assignment");
    EXPECT_EQ(prompts.last().text, "Assign 2 communication(s) to Beta?");
    EXPECT_EQ(text_of(a, "linked_case_id"), std::to_string(beta));
    EXPECT_EQ(text_of(b, "linked_case_id"), std::to_string(beta));
    EXPECT_EQ(text_of(untouched, "linked_case_id"), std::to_string(smith));
    EXPECT_EQ(status(), "Assigned 2 communication(s) to Beta.");
    // Refreshed after the write, so the row already shows the new case.
    EXPECT_EQ(hub->table()->item(row_of(a), Column::LINKED_CASE_COLUMN)->text(), "Beta");

    // "No linked case" unlinks.
    select({a, untouched});
    // The unlink choice stores NULL; b keeps Beta because it was not selected this time.
    expect_assign_dialog("No linked case");
    prompts.push_question(true);
    hub->assign_button()->click();
    EXPECT_EQ(prompts.last().text, "Assign 2 communication(s) to No linked case?");
    EXPECT_EQ(text_of(a, "linked_case_id"), "<null>");
    EXPECT_EQ(text_of(untouched, "linked_case_id"), "<null>");
    EXPECT_EQ(text_of(b, "linked_case_id"), std::to_string(beta));
    EXPECT_EQ(status(), "Assigned 2 communication(s) to No linked case.");
}

// Cancel in the dialog ends the action before any question; No at the confirmation ends it
// afterwards. Neither writes a link or a status.
TEST_F(CommunicationHubTest, AssignStopsOnCancelOrNo) {
    add_case("Smith");
    const long long a = add_communication({});
    open_hub();
    select({a});

    expect_dialog<AssignCaseDialog>([](AssignCaseDialog& dialog) {
        const auto* label = dialog.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Assign 1 selected communication(s) to:");
        QStringList items;
        for (int i = 0; i < dialog.case_selector()->count(); ++i) {
            items << dialog.case_selector()->itemText(i);
        }
        // The unlink choice first, then the one case.
        EXPECT_EQ(items, (QStringList{"No linked case", "Smith"}));
        dialog.button_box()->button(QDialogButtonBox::Cancel)->click();
    });
    hub->assign_button()->click();
    EXPECT_TRUE(prompts.shown().empty());

    expect_assign_dialog("Smith");
    prompts.push_question(false);
    hub->assign_button()->click();
    EXPECT_EQ(prompts.last().title, "Confirm Assignment");
    EXPECT_EQ(text_of(a, "linked_case_id"), "<null>");
    EXPECT_TRUE(statuses.isEmpty());
}

// The trigger refuses only the middle row, yet none of the three is left linked afterwards,
// including the first one written before the refusal.
TEST_F(CommunicationHubTest, AssignFailingPartWayChangesNothing) {
    add_case("Smith");
    Seed seed;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    const long long second = add_communication(seed);
    seed.timestamp = "2026-03-18T10:00:00";
    const long long third = add_communication(seed);
    // NEW is the row being updated, so only writes to second fail.
    fail_writes_to("communications", "NEW.id = " + std::to_string(second));

    open_hub();
    select({first, second, third});
    expect_assign_dialog("Smith");
    prompts.push_question(true);
    hub->assign_button()->click();

    EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
    EXPECT_EQ(prompts.last().title, "Assign Failed");
    EXPECT_EQ(prompts.last().text, "The selected communications could not be assigned.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE linked_case_id IS NOT NULL"), 0);
    EXPECT_TRUE(statuses.isEmpty());
}

// Ignoring changes billing_status only: the billed row's time entry stays. The first attempt is
// declined and must change nothing.
TEST_F(CommunicationHubTest, IgnoreMarksEverySelectedOneAndKeepsTheirTimeEntries) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    seed.status = "billed";
    const long long billed = add_communication(seed);
    const long long entry = add_time_entry(smith, billed);
    seed.status = "unbilled";
    const long long unbilled = add_communication(seed);
    const long long untouched = add_communication(seed);

    open_hub();
    select({billed, unbilled});
    // false declines the confirmation.
    prompts.push_question(false);
    hub->ignore_button()->click();
    EXPECT_EQ(prompts.last().title, "Confirm Ignore");
    EXPECT_EQ(prompts.last().text, "Mark 2 communication(s) ignored?");
    EXPECT_EQ(text_of(billed, "billing_status"), "billed");

    prompts.push_question(true);
    hub->ignore_button()->click();
    EXPECT_EQ(text_of(billed, "billing_status"), "ignored");
    EXPECT_EQ(text_of(unbilled, "billing_status"), "ignored");
    EXPECT_EQ(text_of(untouched, "billing_status"), "unbilled");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE id = " + std::to_string(entry)), 1);
    EXPECT_EQ(status(), "Marked 2 communication(s) ignored.");
    EXPECT_EQ(hub->table()->item(row_of(billed), Column::BILLING_STATUS_COLUMN)->text(), "Ignored");
}

TEST_F(CommunicationHubTest, IgnoreFailingPartWayChangesNothing) {
    Seed seed;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    const long long second = add_communication(seed);
    // Refuses only the later of the two selected rows.
    fail_writes_to("communications", "NEW.id = " + std::to_string(second));

    open_hub();
    select({first, second});
    prompts.push_question(true);
    hub->ignore_button()->click();

    EXPECT_EQ(prompts.last().title, "Ignore Failed");
    EXPECT_EQ(prompts.last().text, "The selected communications could not be updated.");
    // The first row is not left ignored, although it came before the refused one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM communications WHERE billing_status = 'ignored'"), 0);
    EXPECT_TRUE(statuses.isEmpty());
}

// Three selected, one proposed: a is unlinked and b is ignored, so only c qualifies. Its entry
// takes c's case, memo and external id as Outlook id, type Email, hours 0.1 for an email without a
// duration and no saved defaults, and the date rewritten from 2026-03-18 to 03-18-2026; c becomes
// billed and Smith is reloaded once.
TEST_F(CommunicationHubTest, CreateTimeEntriesProposesOnlyLinkedUnloggedCommunications) {
    const long long smith = add_case("Smith");
    Seed unlinked;
    unlinked.timestamp = "2026-03-18T12:00:00";
    const long long a = add_communication(unlinked);
    Seed ignored = unlinked;
    ignored.case_id = smith;
    ignored.status = "ignored";
    ignored.timestamp = "2026-03-18T11:00:00";
    const long long b = add_communication(ignored);
    Seed email = unlinked;
    email.case_id = smith;
    email.external_id = "OUTLOOK-1";
    email.memo = "Reply to client";
    email.timestamp = "2026-03-18T10:00:00";
    const long long c = add_communication(email);

    open_hub();
    select({a, b, c});
    prompts.push_question(true);
    hub->create_button()->click();

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Confirm Time Entries");
    // "entry" for one; "entries" for more, as later tests show.
    EXPECT_EQ(prompts.last().text, "Create 1 time entry?");
    SQLite::Statement entry(*db,
                            "SELECT case_id, type, hours, memo, communication_id, outlook_entry_id, date "
                            "FROM time_entries");
    ASSERT_TRUE(entry.executeStep());
    EXPECT_EQ(entry.getColumn(0).getInt64(), smith);
    EXPECT_EQ(entry.getColumn(1).getString(), "Email");
    EXPECT_DOUBLE_EQ(entry.getColumn(2).getDouble(), 0.1);
    EXPECT_EQ(entry.getColumn(3).getString(), "Reply to client");
    EXPECT_EQ(entry.getColumn(4).getInt64(), c);
    EXPECT_EQ(entry.getColumn(5).getString(), "OUTLOOK-1");
    EXPECT_EQ(entry.getColumn(6).getString(), "03-18-2026");
    EXPECT_FALSE(entry.executeStep());
    EXPECT_EQ(text_of(c, "billing_status"), "billed");
    EXPECT_EQ(text_of(a, "billing_status"), "unbilled");
    EXPECT_EQ(text_of(b, "billing_status"), "ignored");
    EXPECT_EQ(status(), "Created 1 time entry/entries.");
    EXPECT_EQ(reloaded_cases, std::vector<long long>{smith});
    // The list is refreshed, so the row already reads Billed.
    EXPECT_EQ(hub->table()->item(row_of(c), Column::BILLING_STATUS_COLUMN)->text(), "Billed");
}

// A positive stored duration is used as is; zero or NULL falls back to the saved default for the
// source: call, calendar as meeting, sms as text. "note" has no default but its stored 0.5 is
// used.
TEST_F(CommunicationHubTest, CreateTimeEntriesUsesStoredDurationsElseTheDefaults) {
    defaults::CommunicationDefaults saved;
    saved.call_default_hours = 0.3;
    saved.meeting_default_hours = 0.6;
    saved.text_default_hours = 0.2;
    defaults::save_communication_defaults(saved);
    const long long smith = add_case("Smith");
    struct Case {
        const char* source;
        std::optional<double> duration;
        double hours;
    };
    const std::vector<Case> cases = {
        {"call", 1.25, 1.25},       {"call", 0.0, 0.3}, {"calendar", std::nullopt, 0.6},
        {"sms", std::nullopt, 0.2}, {"note", 0.5, 0.5},
    };
    std::vector<long long> ids;
    for (const auto& c : cases) {
        Seed seed;
        seed.source = c.source;
        seed.duration = c.duration;
        seed.case_id = smith;
        ids.push_back(add_communication(seed));
    }

    open_hub();
    // Selects all five listed rows.
    hub->table()->selectAll();
    prompts.push_question(true);
    hub->create_button()->click();

    EXPECT_EQ(prompts.last().text, "Create 5 time entries?");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SQLite::Statement entry(*db, "SELECT hours FROM time_entries WHERE communication_id = ?");
        entry.bind(1, static_cast<int64_t>(ids[i]));
        ASSERT_TRUE(entry.executeStep()) << cases[i].source;
        EXPECT_DOUBLE_EQ(entry.getColumn(0).getDouble(), cases[i].hours) << cases[i].source;
    }
    EXPECT_EQ(status(), "Created 5 time entry/entries.");
}

// Four ways to be ineligible: an entry tied by communication id, one tied only by an Outlook id
// equal to external_id, a source with neither default nor duration, and a duration too small to
// give hours. Only an information prompt appears and no question is asked.
TEST_F(CommunicationHubTest, CreateTimeEntriesWithNothingEligibleSaysSo) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long logged = add_communication(seed);
    add_time_entry(smith, logged);
    seed.external_id = "OUTLOOK-2";
    const long long logged_from_outlook = add_communication(seed);
    add_time_entry(smith, std::nullopt, "OUTLOOK-2");
    seed.external_id.reset();
    seed.source = "voice_note";
    const long long no_default = add_communication(seed);
    seed.source = "call";
    seed.duration = 0.001;  // rounds to nothing
    const long long too_short = add_communication(seed);

    open_hub();
    select({logged, logged_from_outlook, no_default, too_short});
    hub->create_button()->click();

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Create Time Entries");
    EXPECT_EQ(prompts.last().text, "No selection is linked, unlogged, and configured with valid hours.");
    // The two seeded entries, nothing added.
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 2);
}

// One stored duration outside 0 to 24, here 30, blocks the whole batch, valid rows included,
// before any question is asked.
TEST_F(CommunicationHubTest, InvalidStoredDurationStopsTheWholeAction) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long valid = add_communication(seed);
    seed.duration = 30;
    seed.timestamp = "2026-03-18T11:00:00";
    const long long invalid = add_communication(seed);

    open_hub();
    select({valid, invalid});
    hub->create_button()->click();

    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().icon, ui::MessageIcon::Warning);
    EXPECT_EQ(prompts.last().title, "Invalid Stored Duration");
    EXPECT_EQ(prompts.last().text,
              "Stored duration must be a number between 0 and 24. Open the communication details and correct "
              "it first.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
    EXPECT_EQ(text_of(valid, "billing_status"), "unbilled");
}

// Each literal is written straight into SQLite, bypassing the application: two texts, a blob and
// an empty text. Texts and the blob are refused like an out-of-range number, while the empty text
// counts as no duration. Rows are deleted and the hub rebuilt after each pass, so each literal is
// checked alone.
TEST_F(CommunicationHubTest, StoredDurationsThatAreNotNumbersStopTheWholeAction) {
    // Values of earlier releases or made by hand, in every storage class that is not a number.
    const std::vector<std::string> stored = {"'abc'", "'1.5 hours'", "x'312e35'", "''"};
    const long long smith = add_case("Smith");
    for (const auto& literal : stored) {
        Seed seed;
        seed.case_id = smith;
        seed.timestamp = "2026-03-18T12:00:00";
        const long long valid = add_communication(seed);
        seed.timestamp = "2026-03-18T11:00:00";
        const long long broken = add_communication(seed);
        // Set by a raw UPDATE because Seed can only bind a double.
        db->exec("UPDATE communications SET duration = " + literal + " WHERE id = " + std::to_string(broken));

        prompts.clear();
        open_hub();
        select({valid, broken});
        hub->create_button()->click();

        if (literal == "''") {
            // An empty text is no duration: the valid one alone is proposed.
            ASSERT_EQ(prompts.shown().size(), 1u) << literal;
            EXPECT_EQ(prompts.last().title, "Confirm Time Entries") << literal;
        } else {
            ASSERT_EQ(prompts.shown().size(), 1u) << literal;
            EXPECT_EQ(prompts.last().title, "Invalid Stored Duration") << literal;
            EXPECT_EQ(prompts.last().text,
                      "Stored duration must be a number between 0 and 24. Open the communication details and "
                      "correct it first.")
                << literal;
        }
        // Nothing is written either way: the invalid cases stop before the question, and the empty
        // case gets no yes queued.
        EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0) << literal;
        EXPECT_EQ(text_of(valid, "billing_status"), "unbilled") << literal;
        db->exec("DELETE FROM communications");
    }
}

// The trigger refuses the second entry by its memo; afterwards no entry exists at all, the first
// row stays unbilled with a NULL duration, and no status or case reload happens.
TEST_F(CommunicationHubTest, CreateTimeEntriesFailingPartWayCreatesNothing) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    seed.memo = "refuse me";
    const long long second = add_communication(seed);
    fail_writes_to("time_entries", "NEW.memo = 'refuse me'");

    open_hub();
    select({first, second});
    prompts.push_question(true);
    hub->create_button()->click();

    EXPECT_EQ(prompts.last().title, "Create Failed");
    EXPECT_EQ(prompts.last().text, "No time entries were created.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
    EXPECT_EQ(text_of(first, "billing_status"), "unbilled");
    EXPECT_EQ(text_of(first, "duration"), "<null>");
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(reloaded_cases.empty());

    // Declining the confirmation creates nothing either.
    prompts.push_question(false);
    hub->create_button()->click();
    // Both rows are still eligible after the failure, hence 2.
    EXPECT_EQ(prompts.last().text, "Create 2 time entries?");
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
}

// A saved details dialog makes the hub refresh, so the row shows Smith with no manual refresh.
// Activating a row opens the same dialog.
TEST_F(CommunicationHubTest, OpenDetailsRunsTheDetailsDialogAndRefreshesAfterASave) {
    const long long smith = add_case("Smith");
    const long long id = add_communication({});
    open_hub();
    select({id});

    expect_dialog<CommunicationDetailsDialog>([&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.communication_id(), id);
        EXPECT_EQ(dialog.parentWidget(), hub.get());
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Smith"));
        dialog.save_button()->click();
    });
    hub->open_button()->click();

    EXPECT_EQ(text_of(id, "linked_case_id"), std::to_string(smith));
    // Row 0 because this is the only communication.
    EXPECT_EQ(hub->table()->item(0, Column::LINKED_CASE_COLUMN)->text(), "Smith");

    // Activating a row opens it too.
    expect_dialog<CommunicationDetailsDialog>([&](CommunicationDetailsDialog& dialog) { dialog.reject(); });
    select({id});
    // Emitting the signal directly needs no visible window.
    Q_EMIT hub->table()->activated(hub->table()->model()->index(0, Column::MEMO_COLUMN));
    // One run per opening, two in all.
    EXPECT_EQ(dialogs_run, 2);
}

// The hub is shown, exposed and made active so window shortcuts can match. Ctrl+F focuses search,
// Ctrl+A selects every row even from a drop-down, Delete asks to ignore, Ctrl+T creates entries,
// Ctrl+L assigns, Return opens details and F5 refreshes; Return in the search field refreshes
// instead of opening.
TEST_F(CommunicationHubTest, KeyboardShortcutsReachTheActions) {
    add_case("Smith");
    Seed seed;
    seed.timestamp = "2026-03-18T12:00:00";
    const long long first = add_communication(seed);
    seed.timestamp = "2026-03-18T11:00:00";
    add_communication(seed);
    open_hub();
    hub->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hub.get()));
    hub->activateWindow();
    QApplication::setActiveWindow(hub.get());
    hub->table()->setFocus();

    press_key(hub.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(hub->search_edit()->hasFocus());

    hub->source_filter()->setFocus();
    // Focus is in the source filter, yet the table rows are selected.
    press_key(hub->source_filter(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(hub->selected_ids().size(), 2u);

    prompts.push_question(false);
    press_key(hub->table(), Qt::Key_Delete);
    EXPECT_EQ(prompts.last().title, "Confirm Ignore");

    // Both rows are unlinked, so creation finds nothing eligible and shows its information prompt.
    press_key(hub->table(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(prompts.last().title, "Create Time Entries");

    // Rejected here, the assignment ends before any question.
    expect_dialog<AssignCaseDialog>([](AssignCaseDialog& dialog) { dialog.reject(); });
    press_key(hub->table(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(dialogs_run, 1);

    select({first});
    expect_dialog<CommunicationDetailsDialog>([&](CommunicationDetailsDialog& dialog) {
        EXPECT_EQ(dialog.communication_id(), first);
        dialog.reject();
    });
    press_key(hub->table(), Qt::Key_Return);
    EXPECT_EQ(dialogs_run, 2);

    // Added after the list was read, so only F5's refresh can show a third row.
    add_communication(seed);
    press_key(hub->table(), Qt::Key_F5);
    EXPECT_EQ(hub->table()->rowCount(), 3);

    // Return in the search field searches; it opens nothing.
    add_communication(seed);
    hub->search_edit()->setFocus();
    press_key(hub->search_edit(), Qt::Key_Return);
    EXPECT_EQ(hub->table()->rowCount(), 4);
    EXPECT_EQ(dialogs_run, 2);
    prompts.clear();
    hub->hide();
}

// Fixed layout facts on an empty database: size, row-wise extended selection, accessible names, a
// zero count, and one checkable, non-default button per quick filter with only All checked.
TEST_F(CommunicationHubTest, LayoutMatchesTheReviewWorkflow) {
    open_hub();
    EXPECT_EQ(hub->windowTitle(), "Communication Hub");
    EXPECT_EQ(hub->parentWidget(), &main_window);
    EXPECT_EQ(hub->size(), QSize(1280, 760));
    EXPECT_EQ(hub->table()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(hub->table()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(hub->table()->accessibleName(), "Communication processing list");
    EXPECT_EQ(hub->search_edit()->accessibleName(), "Search communications");
    EXPECT_EQ(hub->result_label()->text(), "0 communication(s)");
    QStringList names;
    // string_view need not end in a zero, so each name is converted with its explicit size.
    for (std::string_view name : communication_hub_helpers::QUICK_FILTERS) {
        QPushButton* button =
            hub->quick_filter_button(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isCheckable());
        EXPECT_FALSE(button->isDefault());
        EXPECT_EQ(button->isChecked(), name == "All");
    }
    EXPECT_EQ(preview(), QStringList(8, "Select one communication"));
}

// ---- Opening the hub -------------------------------------------------------------------------

TEST_F(CommunicationHubTest, OpeningWhileOpenBringsTheOpenHubToTheFront) {
    // The opener runs the hub through the dialog runner. While the hub is up the script asks again
    // and gets the same hub, not a second run. After the runner returns, a still-visible hub is
    // kept and a request starts nothing new. Once hidden, the next request builds and runs a new
    // hub, and that one, rejected and never shown, is not kept.
    add_communication({});
    communications_ui::CommunicationHub opener(*ui);
    CommunicationHubDialog* first = nullptr;
    // Pushed raw rather than through expect_dialog, to capture the hub pointer and return a fixed
    // result.
    dialog_script.push_back([&](QDialog& dialog) {
        first = dynamic_cast<CommunicationHubDialog*>(&dialog);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(first->table()->rowCount(), 1) << "not refreshed before it is shown";
        EXPECT_EQ(dialog.parentWidget(), &main_window);
        dialog.show();
        // A second request while it is up: no second hub.
        opener.open_communication_hub();
        EXPECT_EQ(opener.dialog(), first);
        // Rejected is returned while the hub stays visible, leaving it open after the runner
        // returns.
        return static_cast<int>(QDialog::Rejected);
    });

    opener.open_communication_hub();
    EXPECT_EQ(dialogs_run, 1);
    ASSERT_EQ(opener.dialog(), first) << "a visible hub is remembered";
    opener.open_communication_hub();
    EXPECT_EQ(dialogs_run, 1);

    // Closed, it is forgotten and the next request builds a new one.
    first->hide();
    expect_dialog<CommunicationHubDialog>([](CommunicationHubDialog& dialog) { dialog.reject(); });
    opener.open_communication_hub();
    EXPECT_EQ(dialogs_run, 2);
    EXPECT_EQ(opener.dialog(), nullptr);
}

// Renaming the table makes the hub's read fail; the opener reports it once under
// COMMUNICATION_HUB_OPEN, keeps no dialog and runs none.
TEST_F(CommunicationHubTest, FailureWhileOpeningIsReportedAsHubOpen) {
    std::vector<std::string> reported;
    ui->report_unexpected = [&](const std::string& code) { reported.push_back(code); };
    db->exec("ALTER TABLE communications RENAME TO communications_elsewhere");
    communications_ui::CommunicationHub opener(*ui);

    opener.open_communication_hub();

    EXPECT_EQ(reported, std::vector<std::string>{"COMMUNICATION_HUB_OPEN"});
    EXPECT_EQ(opener.dialog(), nullptr);
    EXPECT_EQ(dialogs_run, 0);
}

// ---- Communication details -------------------------------------------------------------------

class CommunicationDetailsTest : public CommunicationsUiTest {
protected:
    // Opens the details of the communication; `drive` acts on the dialog while it is up.
    void open_details(long long id, std::function<void(CommunicationDetailsDialog&)> drive) {
        // Queued before opening, because the opener runs the dialog at once; the callback counts
        // each save that completes.
        expect_dialog<CommunicationDetailsDialog>(std::move(drive));
        communications_ui::open_communication_details(*ui, id, [this]() { ++saved; });
    }

    // Times the after-save callback ran.
    int saved = 0;
};

// Read-only facts are labels of the form "Name: value"; only labels holding ": " are collected,
// and each expected line must be among them. Created At is not seeded, so only its date-time shape
// is matched, and exactly once.
TEST_F(CommunicationDetailsTest, ShowsTheStoredCommunication) {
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
        EXPECT_TRUE(lines.filter(QRegularExpression("^Created At: \\d{4}-\\d\\d-\\d\\d \\d\\d:")).size() ==
                    1);
        // The unlink choice comes first, with the stored case selected.
        EXPECT_EQ(dialog.case_selector()->itemText(0), "No linked case");
        EXPECT_EQ(dialog.case_selector()->currentText(), "Smith");
        EXPECT_DOUBLE_EQ(dialog.hours_spin()->value(), 0.75);
        EXPECT_EQ(dialog.billing_selector()->currentText(), "billed");
        EXPECT_EQ(dialog.memo_edit()->toPlainText(), "First line\nsecond line");
        // With no entry logged, create is enabled and open-existing disabled.
        EXPECT_TRUE(dialog.create_button()->isEnabled());
        EXPECT_FALSE(dialog.open_existing_button()->isEnabled());
        dialog.cancel_button()->click();
    });

    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(saved, 0);
}

// Without a stored duration the hours start from the saved default for the source: email, sms as
// text, call, calendar as meeting; voice_note has none and starts at 0. A stored duration wins,
// even 0, and shows rounded to two places: 2.345 becomes 2.35.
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
            EXPECT_DOUBLE_EQ(dialog.hours_spin()->value(), c.hours) << c.source;
            dialog.reject();
        });
    }
    EXPECT_TRUE(prompts.shown().empty());
}

// 30 hours is outside 0 to 24: the box starts at 0 with one warning, and only opening stores
// nothing, so the column still reads 30.0.
TEST_F(CommunicationDetailsTest, InvalidStoredDurationIsResetWithAWarning) {
    Seed seed;
    seed.duration = 30;
    const long long id = add_communication(seed);
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        EXPECT_DOUBLE_EQ(dialog.hours_spin()->value(), 0.0);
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
    // Non-numeric stored values, as text or blob, get the same reset and warning.
    for (const std::string literal : {"'abc'", "'1.5 hours'", "x'3130'"}) {
        const long long id = add_communication(Seed{});
        db->exec("UPDATE communications SET duration = " + literal + " WHERE id = " + std::to_string(id));
        prompts.clear();
        open_details(id, [&](CommunicationDetailsDialog& dialog) {
            EXPECT_DOUBLE_EQ(dialog.hours_spin()->value(), 0.0) << literal;
            ASSERT_EQ(prompts.shown().size(), 1u) << literal;
            EXPECT_EQ(prompts.last().title, "Invalid Stored Duration") << literal;
            dialog.reject();
        });
    }
}

// Save writes case, hours, status and memo, accepts the dialog, runs the callback once and shows
// one status. Index 0, the unlink choice, stores NULL, and 0 hours stores a NULL duration rather
// than 0.
TEST_F(CommunicationDetailsTest, SaveStoresTheFields) {
    const long long smith = add_case("Smith");
    const long long id = add_communication({});
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Smith"));
        dialog.hours_spin()->setValue(1.25);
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
        dialog.hours_spin()->setValue(0);
        dialog.save_button()->click();
    });
    EXPECT_EQ(text_of(id, "linked_case_id"), "<null>");
    EXPECT_EQ(text_of(id, "duration"), "<null>");
    EXPECT_EQ(saved, 2);
}

// save() is called directly to read its false result; the trigger's message becomes the warning
// text, the memo stays as seeded and the callback never runs.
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

// Mark ignored sets the status selector, saves together with the edited memo and accepts. When the
// save is refused it still closes, rejected, after the warning.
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

// Create checks the case first, then the hours; voice_note has no default, so hours stay 0 and the
// second check fails.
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
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.reject();
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 0);
}

// Creating writes the entry with the chosen case, hours and memo, marks the communication billed,
// stores the hours as its duration, reloads the case, runs the callback, and shows a status and an
// information prompt naming the new entry id, read back after the dialog closes.
TEST_F(CommunicationDetailsTest, CreateTimeEntryBillsTheCommunicationAndCloses) {
    const long long smith = add_case("Smith");
    const long long id = add_communication({});
    long long entry_id = 0;
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        dialog.case_selector()->setCurrentIndex(dialog.case_selector()->findText("Smith"));
        dialog.hours_spin()->setValue(0.5);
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

// An entry found by communication id, or by an Outlook id equal to external_id, disables create
// and enables open-existing; calling create_time_entry anyway shows the existing entry rather than
// making a second one.
TEST_F(CommunicationDetailsTest, ExistingTimeEntryIsShownInsteadOfCreatingAnother) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long by_id = add_communication(seed);
    const long long entry = add_time_entry(smith, by_id);
    seed.external_id = "OUTLOOK-9";
    const long long by_outlook_item = add_communication(seed);
    const long long outlook_entry = add_time_entry(smith, std::nullopt, "OUTLOOK-9");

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
        // Cleared so the next prompt is known to come from create_time_entry.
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

// The entry is added while the dialog is already open; create checks again and refuses with
// Already Logged, so the count stays 1 and no save is counted.
TEST_F(CommunicationDetailsTest, EntryLoggedElsewhereMeanwhileIsAlreadyLogged) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long id = add_communication(seed);
    open_details(id, [&](CommunicationDetailsDialog& dialog) {
        add_time_entry(smith, id);
        dialog.hours_spin()->setValue(0.2);
        dialog.create_button()->click();
        EXPECT_EQ(prompts.last().title, "Already Logged");
        EXPECT_EQ(prompts.last().text, "This communication already has a time entry.");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.reject();
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries"), 1);
    EXPECT_EQ(saved, 0);
}

TEST_F(CommunicationDetailsTest, MissingCommunicationIsReported) {
    // No row has this id: one prompt parented to the main window, and no dialog runs.
    communications_ui::open_communication_details(*ui, 404, [this]() { ++saved; });
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.last().title, "Communication");
    EXPECT_EQ(prompts.last().text, "Communication not found.");
    EXPECT_EQ(prompts.last().parent, &main_window);
    EXPECT_EQ(dialogs_run, 0);
}

// The message needs only prompts, so there is no fixture. Hours show as stored: a double, an
// integer, text and an empty value give "1.5", "2", "abc" and an empty string. The case line is
// empty although case_id is set, and the memo is empty.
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
        // Must run inside a catch block, where current_exception is set. The default operation
        // code is passed, yet the record must name the operation carried by the escaping failure,
        // as the next tests check.
        const auto error = std::current_exception();
        return error_reference::safe_error_diagnostic("ERR-00000000", error_reference::DEFAULT_OPERATION_CODE,
                                                      error_reference::error_type_name(error),
                                                      error_reference::traceback_frames(error, here));
    }
};

// With a reporter set, a throw inside each callback is caught and reported once under its
// operation's code, in the order the actions ran: the details save callback, the hub's time-entry
// callback, then the defaults dialog's status callback.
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
    // The after-save callback throws after the save itself has run.
    communications_ui::open_communication_details(*ui, id, []() { throw std::runtime_error("unforeseen"); });

    // Inside the bulk time entries.
    ui->time_entry_created = [](long long) { throw std::runtime_error("unforeseen"); };
    CommunicationHubDialog hub(*ui, &main_window);
    hub.refresh_table();
    hub.table()->selectAll();
    prompts.push_question(true);
    hub.create_button()->click();

    // Inside the defaults dialog.
    CommunicationDefaultsDialog settings(
        prompts, [](const QString&) { throw std::runtime_error("unforeseen"); }, ui->report_unexpected);
    settings.button_box()->button(QDialogButtonBox::Save)->click();

    EXPECT_EQ(reported, (std::vector<std::string>{"COMMUNICATION_EDIT", "TIME_ENTRY_CREATE",
                                                  "SETTINGS_COMMUNICATION_DEFAULTS"}));
}

// No reporter is assigned here; the same failures escape to the caller, and the record built from
// each names its operation.
TEST_F(UnexpectedFailureTest, EscapingFailuresNameTheirOperation) {
    const long long smith = add_case("Smith");
    Seed seed;
    seed.case_id = smith;
    const long long id = add_communication(seed);

    // Returns the record of whatever the action throws; a normal return fails the test and gives
    // an empty string.
    const auto record_of = [](const std::function<void()>& action) {
        try {
            action();
        } catch (...) {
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
    // The clicked signal is emitted directly, so the slot runs inside record_of and its throw
    // reaches the catch.
    const std::string bulk = record_of([&]() { Q_EMIT hub.create_button()->clicked(false); });
    EXPECT_NE(bulk.find(" operation=TIME_ENTRY_CREATE "), std::string::npos) << bulk;

    // The runner itself throws while the defaults dialog is up, and the failure still carries the
    // settings operation.
    dialog_script.push_back([](QDialog&) -> int { throw Error("unforeseen"); });
    const std::string settings =
        record_of([&]() { communications_ui::show_communication_defaults(*page, nullptr, runner()); });
    EXPECT_NE(settings.find(" operation=SETTINGS_COMMUNICATION_DEFAULTS "), std::string::npos) << settings;
}

}  // namespace
}  // namespace qv::testing
