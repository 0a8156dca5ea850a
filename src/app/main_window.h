#pragma once
// The one top-level window: header, the sidebar of seven workspaces with their page stack, the
// menu bar through which every tool is reached, and the status bar whose left label is where
// every operation reports its outcome.
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include <nlohmann/json_fwd.hpp>

class QLabel;
class QListWidget;
class QStackedWidget;
class QMenu;
class QAction;
class QPushButton;
class QVBoxLayout;

namespace qv::ui {
struct PageContext;
class SettingsSectionRow;
}  // namespace qv::ui

namespace qv::records_ui {
class CasesWorkspace;
class TimeEntriesWorkspace;
}  // namespace qv::records_ui

namespace qv::communications_ui {
class CommunicationHub;
}

namespace qv::invoicing_ui {
class InvoicesWorkspace;
}

namespace qv::app {

struct AppContext;
class DashboardWidget;

inline const QStringList WORKSPACES = {"Dashboard", "Cases",        "Communication Hub", "Mobile Intake",
                                       "Time Entries", "Invoices", "Settings"};
enum WorkspaceIndex { DASHBOARD = 0, CASES, COMMUNICATION_HUB, MOBILE_INTAKE, TIME_ENTRIES, INVOICES, SETTINGS };

// Behaviour owned by components that plug into the window later.
struct MainWindowHooks {
    // Whether the backup reminder is due for these first-use settings; unset: never due.
    std::function<bool(const nlohmann::json& beta_settings)> backup_reminder_due;
    // Raises the reminder prompt over the window.
    std::function<void(QWidget* parent)> show_backup_reminder;
    // Whether the LAN receiver runs; unset: it does not.
    std::function<bool()> receiver_running;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppContext& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    QLabel* operation_status() const { return operation_status_; }
    QLabel* receiver_status() const { return receiver_status_; }
    void set_status(const QString& text);

    QListWidget* sidebar() const { return sidebar_; }
    QStackedWidget* page_stack() const { return pages_; }
    QMenu* view_menu() const { return view_menu_; }
    DashboardWidget* dashboard() const { return dashboard_; }
    ui::PageContext& page_context() const { return *page_context_; }

    // The window opens on the dashboard; the six other pages are built once it has been drawn
    // (the start-up calls build_pages() then), or earlier by the first call of anything below
    // that needs one of them. Components that connect to a page do it in when_pages_built().
    void build_pages();
    bool pages_built() const { return pages_state_ == PagesState::Built; }
    // Runs `action` at once if the pages exist, else right after they are built, in call order.
    void when_pages_built(std::function<void()> action);

    const std::vector<QWidget*>& workspace_pages();
    records_ui::CasesWorkspace* cases_workspace();
    records_ui::TimeEntriesWorkspace* time_entries_workspace();
    communications_ui::CommunicationHub* communication_hub();
    invoicing_ui::InvoicesWorkspace* invoices_workspace();

    // Menu entries and Settings rows by their text, so the components behind them can connect.
    // Entries whose component is not in this build stay disabled.
    QAction* menu_action(const QString& text) const;
    ui::SettingsSectionRow* settings_row(const QString& title);
    QPushButton* page_button(const QString& text);

    MainWindowHooks& hooks() { return hooks_; }
    bool backup_reminder_shown() const { return backup_reminder_shown_; }

    void switch_workspace(int index);
    void finish_view_menu();
    void refresh_dashboard();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menu_bar();
    void build_header(QVBoxLayout* layout);
    void build_sidebar();
    QWidget* build_dashboard_workspace();
    QWidget* build_cases_workspace();
    QWidget* build_communication_workspace();
    QWidget* build_mobile_intake_workspace();
    QWidget* build_time_entries_workspace();
    QWidget* build_invoices_workspace();
    QWidget* build_settings_workspace();
    void build_status_bar();
    // Enables the Help and Tools entries and the Settings row of software updates.
    void connect_update_entries();
    // Reports a failure being handled under `operation_code`; call inside a catch block.
    void report_unexpected(const std::string& operation_code);
    void show_communication_defaults();
    void show_invoice_settings();
    QAction* add_entry(QMenu* menu, const QString& text, std::function<void()> action = {});
    QPushButton* add_page_button(QWidget* page, const QString& text, bool primary);

    AppContext& context_;
    std::unique_ptr<ui::PageContext> page_context_;
    MainWindowHooks hooks_;
    bool backup_reminder_shown_ = false;

    QLabel* operation_status_ = nullptr;
    QLabel* receiver_status_ = nullptr;
    enum class PagesState { NotBuilt, Building, Built };
    PagesState pages_state_ = PagesState::NotBuilt;
    std::vector<std::function<void()>> after_pages_built_;
    QListWidget* sidebar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::vector<QWidget*> workspace_pages_;
    QMenu* view_menu_ = nullptr;
    DashboardWidget* dashboard_ = nullptr;
    records_ui::CasesWorkspace* cases_ = nullptr;
    records_ui::TimeEntriesWorkspace* time_entries_ = nullptr;
    invoicing_ui::InvoicesWorkspace* invoices_ = nullptr;
    std::map<QString, QAction*> actions_;
    std::map<QString, ui::SettingsSectionRow*> settings_rows_;
    std::map<QString, QPushButton*> page_buttons_;
    std::unique_ptr<communications_ui::CommunicationHub> hub_;
};

}  // namespace qv::app
