#pragma once
// The Invoices page: the global invoice history with a search, its count, and opening an
// invoice's PDF or its case.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "invoicing/invoice_records.h"
#include "ui/record_table.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace qv::ui {
struct PageContext;
}

namespace qv::platform {
class Desktop;
}

namespace qv::invoicing_ui {

inline constexpr int SEARCH_DELAY_MS = 250;
inline constexpr char INVALID_TOTAL_STATUS[] =
    "An invoice has an invalid stored total. Export diagnostics and contact support.";

class InvoicesWorkspace : public QWidget {
    Q_OBJECT

public:
    enum Column {
        ID_COLUMN,
        NUMBER_COLUMN,
        DATE_COLUMN,
        CASE_ID_COLUMN,
        CASE_COLUMN,
        CLIENT_COLUMN,
        FILENAME_COLUMN,
        TOTAL_COLUMN,
        STATUS_COLUMN,
        PDF_PATH_COLUMN,
    };

    // An unforeseen failure while loading goes to `report_unexpected` with the operation code,
    // or escapes when it is unset.
    InvoicesWorkspace(ui::PageContext& context, platform::Desktop& desktop,
                      std::function<void(const std::string& operation_code)> report_unexpected = {},
                      QWidget* parent = nullptr);

    // Reloads the table for the search text (Refresh, Enter, a pause in typing, showing the page).
    void refresh_invoices();
    // Opens the PDF of the selected row with the desktop's default application.
    void open_global_invoice_pdf();
    // Opens the selected row's case through the handler; without one the button stays disabled.
    void open_global_invoice_case();
    void set_open_case_handler(std::function<void(long long case_id)> handler);

    QLineEdit* search_field() const { return search_; }
    QPushButton* refresh_button() const { return refresh_; }
    record_table::RecordTableView* invoice_table() const { return table_; }
    QLabel* count_label() const { return count_; }
    QPushButton* open_pdf_button() const { return open_pdf_; }
    QPushButton* open_case_button() const { return open_case_; }
    QPushButton* export_ledes_button() const { return export_ledes_; }
    QPushButton* export_csv_button() const { return export_csv_; }
    QTimer* search_timer() const { return search_timer_; }

private:
    void add_table(QWidget* heading, QVBoxLayout* layout);
    void connect_controls();
    void fill_table();
    // The selected invoice; null without a selection.
    const invoicing::InvoiceListRow* selected_invoice() const;

    ui::PageContext& context_;
    platform::Desktop& desktop_;
    std::function<void(const std::string&)> report_unexpected_;
    std::function<void(long long)> open_case_handler_;
    QLineEdit* search_ = nullptr;
    QPushButton* refresh_ = nullptr;
    record_table::VectorTableModel<invoicing::InvoiceListRow>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* open_pdf_ = nullptr;
    QPushButton* open_case_ = nullptr;
    QPushButton* export_ledes_ = nullptr;
    QPushButton* export_csv_ = nullptr;
    QTimer* search_timer_ = nullptr;
};

// Opens the archived PDF of one of the case's invoices (the case workspace's billing tab).
void open_invoice_pdf_by_id(ui::PageContext& context, platform::Desktop& desktop, long long invoice_id,
                            long long case_id, QWidget* parent = nullptr);

}  // namespace qv::invoicing_ui
