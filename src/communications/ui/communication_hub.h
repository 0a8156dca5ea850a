#pragma once
// The Communication Hub: every captured communication listed, filtered and previewed, linked to
// cases, marked ignored and turned into time entries in bulk.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <vector>

#include "communications/communication_framework.h"
#include "communications/ui/communication_details_dialog.h"
#include "ui/record_table.h"

class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QVBoxLayout;

namespace qv::communications_ui {

inline constexpr char COMMUNICATION_HUB_OPEN[] = "COMMUNICATION_HUB_OPEN";
inline constexpr char TIME_ENTRY_CREATE[] = "TIME_ENTRY_CREATE";

// A count followed by "communication(s)", as the hub's messages and result label read.
QString communications_count(std::size_t count);

// The most recent communications one refresh lists; quick filters work on these.
inline constexpr int HUB_LIST_LIMIT = 300;
inline constexpr int SEARCH_DEBOUNCE_MS = 250;

// The small dialog of the bulk assignment: a case, or "No linked case" to unlink.
class AssignCaseDialog : public QDialog {
    Q_OBJECT

public:
    AssignCaseDialog(SQLite::Database& db, int count, QWidget* parent = nullptr);
    QComboBox* case_selector() const { return case_selector_; }
    QDialogButtonBox* button_box() const { return button_box_; }

private:
    QComboBox* case_selector_ = nullptr;
    QDialogButtonBox* button_box_ = nullptr;
};

class CommunicationHubDialog : public QDialog {
    Q_OBJECT

public:
    enum Column {
        ID_COLUMN,
        DATE_TIME_COLUMN,
        SOURCE_COLUMN,
        SENDER_COLUMN,
        LINKED_CASE_COLUMN,
        MEMO_COLUMN,
        BILLING_STATUS_COLUMN,
        DIRECTION_COLUMN,
        DURATION_COLUMN,
        EXTERNAL_ID_COLUMN,
        COLUMN_COUNT
    };

    // Reads the sources and cases for the filters once; the table is empty until refresh_table.
    explicit CommunicationHubDialog(CommunicationsUiContext& ui, QWidget* parent = nullptr);

    // Lists the most recent communications that pass the drop-down filters and the search (at most
    // HUB_LIST_LIMIT), keeps those that pass the checked quick filter, and updates the preview.
    void refresh_table();
    // Runs a refresh the search timer still holds back, at once.
    void flush_search();
    // The preview of the selection: one communication, "Multiple selected" or
    // "Select one communication".
    void update_preview();

    // Ids of the selected rows, top to bottom.
    std::vector<long long> selected_ids() const;

    // The actions. Each bulk action changes all selected communications in one transaction, or
    // none of them.
    void assign_selected_case();
    void ignore_selected();
    void create_selected_time_entries();
    void open_selected_communication();

    QString checked_quick_filter() const;
    // Checks the quick filter's button and refreshes; false for an unknown name.
    bool set_quick_filter(const QString& name);

    record_table::RecordTableView* table() const { return table_; }
    QLineEdit* search_edit() const { return search_edit_; }
    QTimer* search_timer() const { return search_timer_; }
    QComboBox* source_filter() const { return source_filter_; }
    QComboBox* billing_filter() const { return billing_filter_; }
    QComboBox* case_filter() const { return case_filter_; }
    QLabel* result_label() const { return result_label_; }
    QSplitter* splitter() const { return splitter_; }
    // Value labels of the preview, in the order of the preview fields.
    const std::vector<QLabel*>& preview_values() const { return preview_values_; }
    QPushButton* quick_filter_button(const QString& name) const;
    QPushButton* assign_button() const { return assign_button_; }
    QPushButton* create_button() const { return create_button_; }
    QPushButton* ignore_button() const { return ignore_button_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* close_button() const { return close_button_; }

private:
    void build_action_row(QVBoxLayout* layout);
    void build_quick_filter_row(QVBoxLayout* layout);
    void build_filter_row(QVBoxLayout* layout);
    void build_table_and_preview(QVBoxLayout* layout);
    void build_shortcuts();
    void fill_table(std::vector<communication_framework::CommunicationListRow> rows);
    void set_preview_text(const QString& text);
    void set_status(const QString& text) const;

    CommunicationsUiContext& ui_;
    QButtonGroup* quick_filters_ = nullptr;
    std::vector<QPushButton*> quick_filter_buttons_;
    QLineEdit* search_edit_ = nullptr;
    QTimer* search_timer_ = nullptr;
    QComboBox* source_filter_ = nullptr;
    QComboBox* billing_filter_ = nullptr;
    QComboBox* case_filter_ = nullptr;
    QSplitter* splitter_ = nullptr;
    record_table::VectorTableModel<communication_framework::CommunicationListRow>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    std::vector<QLabel*> preview_values_;
    QLabel* result_label_ = nullptr;
    QPushButton* assign_button_ = nullptr;
    QPushButton* create_button_ = nullptr;
    QPushButton* ignore_button_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

// Opens the hub, at most one at a time. Held by the main window for the application's life; its
// "Open Communication Hub" button calls open_communication_hub.
class CommunicationHub {
public:
    explicit CommunicationHub(CommunicationsUiContext ui);
    ~CommunicationHub();
    CommunicationHub(const CommunicationHub&) = delete;
    CommunicationHub& operator=(const CommunicationHub&) = delete;

    // Raises and activates the open hub when it is visible; otherwise builds the hub over the
    // main window, refreshes it and runs it. The hub is forgotten once it is no longer visible.
    // A failure while building or showing it is reported as COMMUNICATION_HUB_OPEN.
    void open_communication_hub();

    // The open hub, if any.
    CommunicationHubDialog* dialog() const { return dialog_; }
    CommunicationsUiContext& context() { return ui_; }

private:
    CommunicationsUiContext ui_;
    QPointer<CommunicationHubDialog> dialog_;
};

}  // namespace qv::communications_ui
