#pragma once
// The case workspace's Billing tab: the case's invoices, the uninvoiced hours, and the requests
// to invoice or open a PDF as signals.
#include <QWidget>
#include <optional>
#include <vector>

#include "common/decimal.h"
#include "ui/record_table.h"
#include "workspace/ui/case_workspace_tab_values.h"

class QLabel;
class QPushButton;

namespace qv::case_workspace_tabs {

class CaseBillingTab : public QWidget {
    Q_OBJECT

public:
    enum Column { ID, INVOICE_NUMBER, DATE, FILENAME, TOTAL, STATUS, PDF_PATH };

    explicit CaseBillingTab(QWidget* parent = nullptr);

    // Rows of seven values in column order, the total already formatted, and the hours of the
    // valid uninvoiced entries.
    void set_rows(const std::vector<TabRow>& rows, const Decimal& uninvoiced_hours);
    std::optional<long long> selected_id() const;

    record_table::RecordTableView* table() const { return table_; }
    QLabel* empty_label() const { return empty_; }
    QLabel* summary_label() const { return summary_; }
    QPushButton* create_button() const { return create_; }
    QPushButton* open_pdf_button() const { return open_pdf_; }
    QPushButton* refresh_button() const { return refresh_; }

Q_SIGNALS:
    void create_requested();
    void open_pdf_requested(qlonglong invoice_id);
    void refresh_requested();

private:
    record_table::VectorTableModel<TabRow>* model_ = nullptr;
    record_table::RecordTableView* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* open_pdf_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

}  // namespace qv::case_workspace_tabs
