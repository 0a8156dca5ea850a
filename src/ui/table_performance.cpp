#include "ui/table_performance.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace qv::table_performance {

TablePopulation::TablePopulation(QTableWidget* table, int row_count) : table_(table) {
    if (table_ == nullptr) {
        return;
    }
    sorting_was_enabled_ = table_->isSortingEnabled();
    updates_were_enabled_ = table_->updatesEnabled();
    table_->setUpdatesEnabled(false);
    table_->setSortingEnabled(false);
    table_->setRowCount(std::max(row_count, 0));
}

TablePopulation::~TablePopulation() {
    if (table_ == nullptr) {
        return;
    }
    table_->setSortingEnabled(sorting_was_enabled_);
    table_->setUpdatesEnabled(updates_were_enabled_);
    table_->viewport()->update();
}

TablePopulation table_population(QTableWidget* table, int row_count) {
    return TablePopulation(table, row_count);
}

void configure_responsive_columns(QTableView* table, std::optional<int> stretch_column,
                                  const std::map<int, int>& widths) {
    if (table == nullptr) {
        return;
    }
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(MINIMUM_COLUMN_WIDTH);
    // A width never cuts its own header: bold header text is wider in some fonts than the width
    // was chosen for. The header's hint reads only the header, never the cells.
    header->ensurePolished();
    for (const auto& [column, width] : widths) {
        table->setColumnWidth(column, std::max(width, header->sectionSizeHint(column)));
    }
    if (stretch_column && *stretch_column >= 0 && *stretch_column < header->count()) {
        header->setSectionResizeMode(*stretch_column, QHeaderView::Stretch);
    }
}

}  // namespace qv::table_performance
