#pragma once
// A case workspace over a fresh database file, wired to real Cases and Time Entries pages and the
// communication details dialog as in the application, with scripted prompts, a manual clock, a
// recording desktop and a log file to read back.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include "ui/record_table.h"
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/app_log.h"
#include "common/clock.h"
#include "communications/ui/communication_details_dialog.h"
#include "invoicing/invoice_letterhead.h"
#include "platform/desktop.h"
#include "records/cases.h"
#include "records/schema.h"
#include "records/ui/cases_workspace.h"
#include "records/ui/time_entries_workspace.h"
#include "support/temp_app_data.h"
#include "ui/page_context.h"
#include "ui/scripted_prompts.h"
#include "workspace/ui/case_workspace_context.h"
#include "workspace/ui/case_workspace_dialogs.h"
#include "workspace/ui/case_workspace_lifecycle.h"
#include "workspace/ui/case_workspace_window.h"

namespace qv::testing {

class RecordingDesktop final : public platform::Desktop {
public:
    bool open_path(const std::filesystem::path& path) override {
        opened.push_back(path);
        return true;
    }
    bool open_url(const std::string&) override { return true; }
    std::vector<std::filesystem::path> opened;
};

class WorkspaceTest : public ::testing::Test {
public:
    using Window = case_workspace_window::CaseWorkspaceWindow;

    WorkspaceTest();
    ~WorkspaceTest() override;

    // Opens (or raises) the case's workspace as the Cases page does.
    Window* open(long long case_id);
    // Closes the window as its close button does and lets Qt delete it.
    static void close_and_delete(Window* window);
    // Runs what the event loop has queued (deferred messages, deletions).
    static void settle();

    long long add_case(const std::string& name, const std::string& client = "");
    // `hours_sql` is an SQL literal, so the test chooses the storage class: 1.5, '0.2', 'abc'.
    long long add_entry(long long case_id, const std::string& date, const std::string& hours_sql,
                        const std::string& memo = "Work", std::optional<long long> invoice_id = std::nullopt);
    long long add_invoice(long long case_id, const std::string& number, const std::string& total_sql,
                          const std::string& pdf_path = "/nowhere/f.pdf");
    long long add_communication(std::optional<long long> case_id, const std::string& source,
                                const std::string& billing_status, const std::string& sender,
                                const std::string& timestamp = "2026-03-01T10:00:00");
    int count(const std::string& sql) { return db->execAndGet(sql).getInt(); }
    std::string text(const std::string& sql) { return db->execAndGet(sql).getString(); }

    // Cell texts of one visible-or-not table column, top to bottom.
    static QStringList column(const qv::record_table::RecordTableView* table, int column);
    std::vector<ui::ShownPrompt> prompts_titled(const QString& title) const;
    std::string log_text() const;

    // Dialogs of the pages are answered by this queue instead of a modal loop.
    std::deque<std::function<int(QDialog&)>> dialog_script;

    TempDir dir;
    std::unique_ptr<SQLite::Database> db;
    ui::ScriptedPrompts prompts;
    QStringList statuses;
    QWidget main_window;
    ManualClock clock;
    RecordingDesktop desktop;
    app_log::Logger logger;
    std::unique_ptr<ui::PageContext> page;
    std::unique_ptr<records_ui::CasesWorkspace> cases_page;
    std::unique_ptr<records_ui::TimeEntriesWorkspace> time_page;
    std::unique_ptr<communications_ui::CommunicationsUiContext> communications;
    case_workspace_lifecycle::CaseWorkspaceRegistry registry;
    std::unique_ptr<case_workspace_window::CaseWorkspaceContext> context;
    int invoices_created = 0;
    std::vector<std::string> reported;
};

}  // namespace qv::testing
