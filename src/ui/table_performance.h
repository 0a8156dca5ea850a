#pragma once
// Keeping large tables fast: refills that neither repaint nor re-sort per cell, and column
// sizing that never scans cell contents.
#include <QPointer>

#include <map>
#include <optional>
#include <utility>

class QTableView;
class QTableWidget;

namespace qv::table_performance {

inline constexpr int MINIMUM_COLUMN_WIDTH = 64;

// Scoped table refill. Construction remembers the sorting and repaint settings, suspends both and
// sets the final row count in one step; destruction, also during stack unwinding, restores them
// and requests one repaint of the viewport. Re-enabling sorting sorts the filled rows once.
class TablePopulation {
public:
    TablePopulation(QTableWidget* table, int row_count);
    ~TablePopulation();
    TablePopulation(const TablePopulation&) = delete;
    TablePopulation& operator=(const TablePopulation&) = delete;

private:
    QPointer<QTableWidget> table_;
    bool sorting_was_enabled_ = false;
    bool updates_were_enabled_ = true;
};

// Guard form: `auto population = table_population(table, rows.size());` then fill the cells.
[[nodiscard]] TablePopulation table_population(QTableWidget* table, int row_count);

// Callable form: runs `fill()` inside the scoped refill; exceptions from `fill` propagate after
// the table's settings are restored.
template <class Fill>
void table_population(QTableWidget* table, int row_count, Fill&& fill) {
    TablePopulation population(table, row_count);
    std::forward<Fill>(fill)();
}

// Makes every column user-resizable with a minimum of MINIMUM_COLUMN_WIDTH pixels, gives the
// columns in `widths` (column -> pixels) their widths, widened where the header text needs more,
// and lets `stretch_column`, when given, take the remaining width. Set once when the table is
// built.
void configure_responsive_columns(QTableView* table, std::optional<int> stretch_column,
                                  const std::map<int, int>& widths = {});

}  // namespace qv::table_performance
