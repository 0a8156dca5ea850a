/*
 * Checks the table helpers in two ways. table_population must turn off sorting and repainting
 * while a table is refilled and restore them afterwards, whether it is given a fill callback or
 * returns an object that holds the suspension until the end of a block.
 * configure_responsive_columns must set header resize modes and column widths. Each table-driven
 * test builds a fresh QTableWidget for every row so that no setting carries over between cases,
 * and SCOPED_TRACE tags failures with the row's name. The population tests read the table's state
 * inside the fill, where the suspension must hold, and again after the call returns or throws.
 */
#include "ui/table_performance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>

#include <stdexcept>
#include <vector>

namespace {

using namespace qv::table_performance;

// One case of the population test: the sorting and repainting flags the table starts with, and
// whether the fill throws after checking the table.
struct PopulationRow {
    const char* name;
    bool sorting;
    bool updates;
    bool fill_throws;
};

TEST(TablePopulation, SuspendsAndRestoresEvenWhenFillingFails) {
    const std::vector<PopulationRow> rows = {
        {"sorted table", true, true, false},
        {"sorted table, fill throws", true, true, true},
        {"unsorted table", false, true, false},
        {"repainting already suspended, fill throws", true, false, true},
    };
    for (const PopulationRow& row : rows) {
        SCOPED_TRACE(row.name);
        QTableWidget table(3, 2);
        table.setSortingEnabled(row.sorting);
        table.setUpdatesEnabled(row.updates);
        // Counts rowsInserted on the model. Growing from 3 to 10 rows must raise it exactly once,
        // covering rows 3 to 9, so the row count has to be set in a single call rather than row by
        // row.
        QSignalSpy inserted(table.model(), &QAbstractItemModel::rowsInserted);

        bool suspended_while_filling = false;
        const auto fill = [&] {
            // Recorded inside the fill because that is the one moment both flags must be off.
            // Afterwards the flags are compared with their starting values instead.
            suspended_while_filling = !table.isSortingEnabled() && !table.updatesEnabled();
            // The row count is already 10 when the fill runs, so the callback only writes cells
            // into rows that already exist.
            EXPECT_EQ(table.rowCount(), 10);
            if (row.fill_throws) {
                throw std::runtime_error("fill failed");
            }
        };
        // A throwing fill must propagate out of table_population. The checks below still expect
        // the flags restored, so restoring them cannot depend on the fill returning normally.
        if (row.fill_throws) {
            EXPECT_THROW(table_population(&table, 10, fill), std::runtime_error);
        } else {
            table_population(&table, 10, fill);
        }
        EXPECT_TRUE(suspended_while_filling);
        // Restoring means returning to the starting values, not forcing them on. In the last row
        // repainting starts off and must still be off afterwards.
        EXPECT_EQ(table.isSortingEnabled(), row.sorting);
        EXPECT_EQ(table.updatesEnabled(), row.updates);
        EXPECT_EQ(table.rowCount(), 10);
        EXPECT_EQ(inserted.count(), 1);  // the row count is set in one step
    }
}

// With sorting left on, each new key cell would move its row and later cells would land in the
// wrong rows; the refill must sort once, after every cell is in place.
TEST(TablePopulation, SortsOnceAfterTheRefill) {
    QTableWidget table(0, 2);
    table.setSortingEnabled(true);
    table.sortByColumn(0, Qt::AscendingOrder);
    const QStringList keys = {QStringLiteral("delta"), QStringLiteral("alpha"), QStringLiteral("charlie"),
                              QStringLiteral("bravo")};
    {
        // The returned object keeps the table suspended until the closing brace destroys it.
        // Sorting then happens once, with all eight cells already in place.
        auto population = table_population(&table, static_cast<int>(keys.size()));
        for (int r = 0; r < keys.size(); ++r) {
            table.setItem(r, 0, new QTableWidgetItem(keys[r]));
            table.setItem(r, 1, new QTableWidgetItem(keys[r] + QStringLiteral(" memo")));
        }
    }
    // The expected order is alpha, bravo, charlie, delta, with each memo still beside its own key.
    // That only holds if no row moved while its cells were being written.
    QStringList sorted = keys;
    sorted.sort();
    for (int r = 0; r < table.rowCount(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_NE(table.item(r, 0), nullptr);
        ASSERT_NE(table.item(r, 1), nullptr);
        EXPECT_EQ(table.item(r, 0)->text(), sorted[r]);
        EXPECT_EQ(table.item(r, 1)->text(), sorted[r] + QStringLiteral(" memo"));
    }
}

TEST(TablePopulation, SurvivesTheTableBeingDestroyedDuringTheFill) {
    auto* table = new QTableWidget(0, 1);
    // The fill deletes the table, so nothing table_population does after the fill may touch the
    // deleted widget. Reaching SUCCEED without a crash is the whole check.
    table_population(table, 5, [&] { delete table; });
    SUCCEED();
}

// One case of the columns test: the column to stretch, if any, and the explicit widths keyed by
// column index.
struct ColumnsRow {
    const char* name;
    std::optional<int> stretch;
    std::map<int, int> widths;
};

TEST(ResponsiveColumns, InteractiveWithGivenWidthsAndOneStretchColumn) {
    const std::vector<ColumnsRow> rows = {
        {"stretch memo", 3, {{0, 90}, {1, 120}, {2, 70}}},
        {"stretch first", 0, {{1, 150}, {3, 100}}},
        {"no stretch", std::nullopt, {{0, 80}, {3, 200}}},
    };
    for (const ColumnsRow& row : rows) {
        SCOPED_TRACE(row.name);
        QTableWidget table(3, 4);
        table.resize(700, 300);
        // The width a column has before configuration. Columns without a given width must keep it.
        const int default_width = table.columnWidth(2);
        configure_responsive_columns(&table, row.stretch, row.widths);
        // Long cell text after configuration must not change any width.
        table.setItem(0, 1, new QTableWidgetItem(QString(200, QLatin1Char('x'))));
        table.show();
        QApplication::processEvents();

        QHeaderView* header = table.horizontalHeader();
        EXPECT_EQ(header->minimumSectionSize(), MINIMUM_COLUMN_WIDTH);
        int total = 0;
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(column);
            total += table.columnWidth(column);
            // Comparing an int with an empty optional is false, so in the no-stretch row every
            // column is checked as interactive.
            if (column == row.stretch) {
                EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Stretch);
                continue;
            }
            EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive);
            const auto given = row.widths.find(column);
            EXPECT_EQ(table.columnWidth(column), given != row.widths.end() ? given->second : default_width);
        }
        // With a stretch column the sections must fill the viewport exactly, because the stretch
        // column takes whatever width the others leave.
        if (row.stretch) {
            EXPECT_EQ(total, table.viewport()->width());
        }
    }
}

}  // namespace
