#pragma once
// The export actions of the list pages: each asks where to save (in the folder of the last
// export), writes the file under a temporary name and renames it into place, and reports how many
// rows it holds. Pages hand over the ids of the rows they show, in their order.
#include <QString>
#include <optional>
#include <vector>

class QAbstractItemView;
class QWidget;

namespace qv::ui {
class Prompts;
struct PageContext;
}  // namespace qv::ui

namespace qv::exports_ui {

// The ids in `id_column` of the rows the view shows (hidden rows left out), top to bottom.
std::vector<long long> shown_row_ids(const QAbstractItemView* view, int id_column);
// The id in `id_column` of the view's current row.
std::optional<long long> current_row_id(const QAbstractItemView* view, int id_column);

// A save dialog opened in the folder of the last export with `suggested_name`; `suffix` (".csv")
// is added when the chosen name has no suffix, and the folder is remembered. Empty when cancelled.
QString choose_export_path(ui::Prompts& prompts, QWidget* parent, const QString& caption,
                           const QString& suggested_name, const QString& filter, const QString& suffix);

void export_time_entries_csv(ui::PageContext& context, QWidget* parent,
                             const std::vector<long long>& entry_ids);
// Asks whether to write one row per invoice or one per invoice item.
void export_invoices_csv(ui::PageContext& context, QWidget* parent,
                         const std::vector<long long>& invoice_ids);
void export_communications_csv(ui::PageContext& context, QWidget* parent,
                               const std::vector<long long>& communication_ids);
void export_mobile_intake_csv(ui::PageContext& context, QWidget* parent,
                              const std::vector<long long>& item_ids);

// "Export LEDES…": checks the identifiers and the snapshot before asking for a file, so an
// invoice that cannot be exported writes nothing.
void export_invoice_ledes(ui::PageContext& context, QWidget* parent, std::optional<long long> invoice_id);

}  // namespace qv::exports_ui
