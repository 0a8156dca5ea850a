#pragma once
// The case workspace: a non-modal window for one case with its overview, communications, time
// entries and billing. It is owned by Qt and deleted when closed; every refresh first checks that
// the window is built, not closing and still alive, so late callbacks do nothing.
#include <QDialog>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/cases.h"
#include "ui/record_table.h"
#include "workspace/ui/case_workspace_context.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qv::case_workspace_tabs {
class CaseCommunicationsTab;
class CaseTimeEntriesTab;
class CaseBillingTab;
}  // namespace qv::case_workspace_tabs

namespace qv::case_workspace_window {

inline constexpr char CASE_WORKSPACE_OPEN[] = "CASE_WORKSPACE_OPEN";
inline constexpr char CASE_WORKSPACE_REFRESH[] = "CASE_WORKSPACE_REFRESH";
inline constexpr char CASE_WORKSPACE_BILLING_OPEN[] = "CASE_WORKSPACE_BILLING_OPEN";
inline constexpr char NOT_LINKED_TO_CASE[] = "Communication is not linked to this case.";

class CaseWorkspaceWindow : public QDialog {
    Q_OBJECT

public:
    enum Tab { OVERVIEW, COMMUNICATIONS, TIME_ENTRIES, BILLING, DOCUMENTS, DEADLINES, CONTACTS };
    // Overview fields in display order.
    static const std::vector<std::pair<std::string, QString>> OVERVIEW_FIELDS;

    CaseWorkspaceWindow(CaseWorkspaceContext& context, long long case_id, QWidget* parent = nullptr);

    long long case_id() const { return case_id_; }
    bool is_closing() const { return closing_; }

    // Each returns false when the guard refuses (the window is closing or not yet built).
    bool refresh_case(bool refresh_all = true);
    bool refresh_active_tab(std::optional<int> index = std::nullopt);
    bool refresh_workspace_tabs();
    void refresh_communications();
    void refresh_time_entries();
    void refresh_billing();

    void edit_current_case();
    void open_case_communication(long long communication_id);
    void ignore_case_communication(long long communication_id);
    void add_case_time_entry();
    void edit_case_time_entry(long long entry_id);
    void delete_case_time_entry(long long entry_id);
    void create_case_invoice();
    void open_invoice_pdf_by_id(long long invoice_id);

    QTabWidget* tabs() const { return tabs_; }
    QLabel* header() const { return header_; }
    QLabel* sub_header() const { return sub_header_; }
    QLabel* overview_value(const std::string& key) const { return overview_values_.at(key); }
    QPlainTextEdit* notes() const { return notes_; }
    QPushButton* edit_case_button() const { return edit_case_; }
    QPushButton* overview_refresh_button() const { return refresh_; }
    case_workspace_tabs::CaseCommunicationsTab* communications_tab() const { return communications_tab_; }
    case_workspace_tabs::CaseTimeEntriesTab* time_entries_tab() const { return time_entries_tab_; }
    case_workspace_tabs::CaseBillingTab* billing_tab() const { return billing_tab_; }
    record_table::RecordTableView* invoice_table() const;

public Q_SLOTS:
    // Esc closes the window like its close button, so the registry forgets it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool can_refresh() const;
    QWidget* build_overview();
    QWidget* build_placeholder(const QString& title, const QString& text);
    void connect_tabs();
    void tab_changed(int index);
    void show_case(const std::optional<cases::CaseRecord>& record);
    // The after-save callback for dialogs opened from here: refreshes the tabs if the window
    // still exists then.
    OnSaved refresh_later();
    // Whether the communication belongs to this case; shows the refusal when not.
    bool communication_belongs_here(long long communication_id);
    // Shows the billing warning after the current event, once per distinct set of invalid values.
    void queue_billing_warning(const std::string& text, const std::string& log_line);
    // Runs `action`; an unforeseen failure is reported under `operation_code`.
    template <class Action>
    void reported(const char* operation_code, Action&& action);

    CaseWorkspaceContext& context_;
    const long long case_id_;
    bool closing_ = false;
    bool constructed_ = false;
    bool billing_warning_queued_ = false;
    std::string last_billing_warning_;
    QMetaObject::Connection tab_change_;

    QLabel* header_ = nullptr;
    QLabel* sub_header_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::map<std::string, QLabel*> overview_values_;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* edit_case_ = nullptr;
    QPushButton* refresh_ = nullptr;
    case_workspace_tabs::CaseCommunicationsTab* communications_tab_ = nullptr;
    case_workspace_tabs::CaseTimeEntriesTab* time_entries_tab_ = nullptr;
    case_workspace_tabs::CaseBillingTab* billing_tab_ = nullptr;
};

template <class Action>
void CaseWorkspaceWindow::reported(const char* operation_code, Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (...) {
        if (!context_.report_unexpected) {
            throw;
        }
        context_.report_unexpected(operation_code);
    }
}

// Opens the case's workspace: the live one is refreshed, shown and raised; otherwise a new one
// is built over the main window and registered. "The selected case no longer exists." when the
// case is gone.
void open_case_workspace_by_id(CaseWorkspaceContext& context, long long case_id,
                               const QString& case_name = QString());
// The same for the case list's selection; asks for a selection when there is none.
void open_case_workspace(CaseWorkspaceContext& context, const std::optional<long long>& selected_case_id,
                         const QString& selected_case_name = QString());

}  // namespace qv::case_workspace_window
