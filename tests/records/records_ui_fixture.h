#pragma once
// A Cases page and a Time Entries page over a fresh database file, with scripted prompts, the
// status texts collected and every dialog answered by a queued script instead of a modal loop.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/case_dialog.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/hours_field.h"
#include "records/ui/time_entries_workspace.h"
#include "records/ui/time_entry_dialog.h"
#include "support/temp_app_data.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"

namespace qv::testing {

class RecordsUiTest : public ::testing::Test {
protected:
    using CaseDialog = records_ui::CaseDialog;
    using TimeEntryDialog = records_ui::TimeEntryDialog;

    RecordsUiTest() {
        // No busy wait: a test that locks the file wants the failure at once.
        db = std::make_unique<SQLite::Database>((dir.path() / "pellamon.db").string(),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0);
        db->exec("PRAGMA foreign_keys = ON");
        schema::initialize_database(*db);
        context = std::make_unique<ui::PageContext>(
            ui::PageContext{*db, prompts, [this](const QString& text) { statuses.push_back(text); },
                            [this]() -> QWidget* { return &main_window; }});
        build_pages();
    }

    void TearDown() override { EXPECT_TRUE(dialog_script.empty()) << "scripted dialogs never opened"; }

    // Pages built after the test's own rows exist, as at start-up.
    void build_pages() {
        time_page.reset();
        cases_page = std::make_unique<records_ui::CasesWorkspace>(*context);
        time_page = std::make_unique<records_ui::TimeEntriesWorkspace>(*context, *cases_page);
        cases_page->set_dialog_runner(runner());
        time_page->set_dialog_runner(runner());
    }

    records_ui::DialogRunner runner() {
        return [this](QDialog& dialog) {
            ++dialogs_run;
            if (dialog_script.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                return static_cast<int>(QDialog::Rejected);
            }
            auto step = dialog_script.front();
            dialog_script.pop_front();
            return step(dialog);
        };
    }

    static int press(QDialog& dialog, QDialogButtonBox* box, QDialogButtonBox::StandardButton button) {
        box->button(button)->click();
        return dialog.result();
    }

    // Queues a case dialog: `fill` sets fields, then Save (or Cancel) is pressed.
    void expect_case_dialog(std::function<void(CaseDialog&)> fill, bool save = true) {
        dialog_script.push_back([fill = std::move(fill), save](QDialog& dialog) {
            auto& case_dialog = dynamic_cast<CaseDialog&>(dialog);
            fill(case_dialog);
            return press(dialog, case_dialog.button_box(),
                         save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel);
        });
    }

    void expect_time_entry_dialog(std::function<void(TimeEntryDialog&)> fill, bool ok = true) {
        dialog_script.push_back([fill = std::move(fill), ok](QDialog& dialog) {
            auto& entry_dialog = dynamic_cast<TimeEntryDialog&>(dialog);
            fill(entry_dialog);
            return press(dialog, entry_dialog.button_box(),
                         ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
    }

    // Shows the window and makes it the active one, so typed keys, Tab and Enter reach it as
    // they reach a window a person works in.
    static void show_for_typing(QWidget& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Replaces the field's text by typing it, as after selecting the old text with Ctrl+A.
    static void type_into(QWidget* field, const QString& text) {
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Delete);
        }
        QTest::keyClicks(field, text);
    }

    // Queues a time-entry dialog worked from the keyboard: it is shown, `keys` types into it,
    // then Enter is pressed in the hours field. `after_enter` looks at the dialog then; one that
    // is still open is left with Escape.
    void expect_keyboard_time_entry_dialog(std::function<void(TimeEntryDialog&)> keys,
                                           std::function<void(TimeEntryDialog&)> after_enter = {}) {
        dialog_script.push_back(
            [keys = std::move(keys), after_enter = std::move(after_enter)](QDialog& dialog) {
                auto& entry_dialog = dynamic_cast<TimeEntryDialog&>(dialog);
                show_for_typing(entry_dialog);
                keys(entry_dialog);
                QTest::keyClick(entry_dialog.hours_field(), Qt::Key_Return);
                if (after_enter) {
                    after_enter(entry_dialog);
                }
                if (entry_dialog.isVisible()) {
                    QTest::keyClick(&entry_dialog, Qt::Key_Escape);
                }
                return entry_dialog.result();
            });
    }

    long long add_case_row(const std::string& name) {
        cases::CaseRecord record;
        record.name = name;
        return cases::insert_case(*db, record);
    }

    long long add_entry_row(long long case_id, const std::string& date, const std::string& hours_sql,
                            const std::string& memo = "memo",
                            std::optional<long long> invoice_id = std::nullopt) {
        SQLite::Statement insert(*db,
                                 "INSERT INTO time_entries (case_id, type, date, hours, memo, invoice_id) "
                                 "VALUES (?, 'Email', ?, " +
                                     hours_sql + ", ?, ?)");
        insert.bind(1, static_cast<int64_t>(case_id));
        insert.bind(2, date);
        insert.bind(3, memo);
        if (invoice_id) {
            insert.bind(4, static_cast<int64_t>(*invoice_id));
        } else {
            insert.bind(4);
        }
        insert.exec();
        return db->getLastInsertRowid();
    }

    long long add_invoice_row(long long case_id) {
        SQLite::Statement insert(
            *db,
            "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, "
            "pdf_filename, pdf_path, subtotal, total) "
            "VALUES ('INV-' || ?, ?, '2026-01-01', 'Heading', 'f.pdf', '/f.pdf', 1, 1)");
        insert.bind(1, static_cast<int64_t>(case_id));
        insert.bind(2, static_cast<int64_t>(case_id));
        insert.exec();
        return db->getLastInsertRowid();
    }

    int count(const std::string& sql) { return db->execAndGet(sql).getInt(); }

    QString status() const { return statuses.isEmpty() ? QString() : statuses.back(); }

    // Names of the Cases list, top to bottom.
    QStringList listed_cases() const;

    TempDir dir;
    std::unique_ptr<SQLite::Database> db;
    ui::ScriptedPrompts prompts;
    QStringList statuses;
    QWidget main_window;
    std::unique_ptr<ui::PageContext> context;
    std::unique_ptr<records_ui::CasesWorkspace> cases_page;
    std::unique_ptr<records_ui::TimeEntriesWorkspace> time_page;
    std::deque<std::function<int(QDialog&)>> dialog_script;
    int dialogs_run = 0;
};

inline QStringList RecordsUiTest::listed_cases() const {
    QStringList names;
    auto* list = cases_page->case_list();
    for (int row = 0; row < list->count(); ++row) {
        names << list->item(row)->text();
    }
    return names;
}

}  // namespace qv::testing
