#pragma once
// The desktop side of the e-mail hand-over from Outlook: the task pane names an e-mail, the
// bridge raises email_received, and the user completes the entry in the "Quick Add Email Time
// Entry" dialog. Also the reaction to time saved directly from the pane (email_time_saved).
// Everything here runs on the user-interface thread over the shared connection.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/ui/dialog_runner.h"
#include "ui/page_context.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qv::records_ui {
class HoursField;
}

namespace qv::bridge_ui {

inline constexpr char QUICK_EMAIL_TITLE[] = "Quick Add Email Time Entry";
inline constexpr char ALREADY_LOGGED_TITLE[] = "Already Logged";
inline constexpr char ALREADY_LOGGED_TEXT[] = "This email has already been logged.";
inline constexpr char NO_CASE_STATUS[] = "Add a case before logging email time.";
inline constexpr char ADDED_STATUS[] = "Email time entry added.";
inline constexpr char ADDED_FROM_OUTLOOK_STATUS[] = "Email time entry added from Outlook.";
inline constexpr char ADD_FAILED_STATUS[] = "Error adding email time entry: ";
inline constexpr char CHOOSE_CASE_TEXT[] = "Choose a case before saving the time entry.";
inline constexpr char KEPT_FOR_REVIEW_STATUS[] = "Email kept in the Communication Hub for review.";

// What the handlers need from the main window.
struct QuickEmailContext {
    ui::PageContext page;                                     // shared connection, prompts, status, parent
    std::function<std::optional<long long>()> selected_case;  // the case selected in the case list
    std::function<void()> reload_time_entries;                // the main window's time entry table
    records_ui::DialogRunner run_dialog;                      // empty: exec the dialog
};

// A case earlier e-mails of the sender were billed to, with how many entries.
struct SenderCaseSuggestion {
    long long case_id = 0;
    QString name;
    long long count = 0;
};

// At most three cases of the time entries whose sender is exactly `sender`, by count descending.
std::vector<SenderCaseSuggestion> get_case_suggestions_for_sender(SQLite::Database& db,
                                                                  const QString& sender);

// Connected to EmailBridge::email_received: warns when the e-mail already has a time entry,
// otherwise opens the quick entry dialog.
void handle_email_from_bridge(QuickEmailContext& context, const QString& sender,
                              const QString& outlook_entry_id, const QString& subject = {});

// Connected to EmailBridge::email_time_saved: reloads the time entries when that case is selected
// and reports the save on the status label.
void handle_email_time_saved_from_bridge(QuickEmailContext& context, long long case_id);

// The dialog flow: nothing without cases; on OK one billed communication and its time entry. The
// dialog starts on the case the sender's earlier e-mails were billed to most, or on no case. A
// cancelled entry keeps the e-mail as an unbilled, unlinked communication, waiting for review in
// the Communication Hub.
// The subject, when the caller sent one, is shown above the case choice and not stored.
void open_quick_email_time_entry_dialog(QuickEmailContext& context, const QString& sender,
                                        const QString& outlook_entry_id, const QString& subject = {});

class QuickEmailEntryDialog : public QDialog {
    Q_OBJECT

public:
    // `cases` are (id, name) in display order; the first is selected. The sender is shown as
    // plain text. OK closes the dialog only when the typed hours are valid; otherwise `prompts`
    // shows why and it stays open.
    QuickEmailEntryDialog(ui::Prompts& prompts, const QString& sender,
                          const std::vector<SenderCaseSuggestion>& suggestions,
                          const std::vector<std::pair<long long, QString>>& cases, double default_hours,
                          QWidget* parent = nullptr);

    std::optional<long long> case_id() const;
    // The hours read from the field when OK was pressed; 0 before.
    double hours() const { return hours_; }
    QString memo() const;

    const std::vector<QPushButton*>& suggestion_buttons() const { return suggestion_buttons_; }
    QLabel* sender_label() const { return sender_label_; }
    // Hidden while no subject is set.
    QLabel* subject_label() const { return subject_label_; }
    // Shows the e-mail's subject as plain text; an empty one hides the line.
    void set_subject(const QString& subject);
    QLabel* no_suggestions_label() const { return no_suggestions_; }
    QComboBox* case_selector() const { return case_selector_; }
    records_ui::HoursField* hours_field() const { return hours_field_; }
    QPlainTextEdit* memo_edit() const { return memo_edit_; }
    QDialogButtonBox* button_box() const { return button_box_; }

    // OK: reads the hours, then accepts.
    void accept_if_valid();

private:
    ui::Prompts& prompts_;
    double hours_ = 0;
    QLabel* sender_label_ = nullptr;
    QLabel* subject_label_ = nullptr;
    std::vector<QPushButton*> suggestion_buttons_;
    QLabel* no_suggestions_ = nullptr;
    QComboBox* case_selector_ = nullptr;
    records_ui::HoursField* hours_field_ = nullptr;
    QPlainTextEdit* memo_edit_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
};

}  // namespace qv::bridge_ui
