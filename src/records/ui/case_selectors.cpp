/*
 * Fills Qt selectors and lists with cases and reads case ids back out of them. Each case item
 * carries its id as a qlonglong, while marker entries carry no data or a string. case_id_of relies
 * on that difference to tell cases from markers. find_case_in_dropdown and get_selected_case both
 * resolve ids through it.
 */
#include "records/ui/case_selectors.h"

#include <QComboBox>
#include <QListWidget>
#include <QTableWidget>

#include "records/cases.h"

namespace qv::records_ui {

void add_case_options_to_dropdown(QComboBox* dropdown, SQLite::Database& db) {
    // Rows are fetched before clear(), so a failed query leaves the old items in place.
    const auto rows = cases::get_case_rows(db);
    dropdown->clear();
    for (const auto& row : rows) {
        dropdown->addItem(QString::fromStdString(row.name),
                          QVariant::fromValue(static_cast<qlonglong>(row.id)));
    }
}

// With both flags false the items are "No linked case" then the cases; with both true, "All
// cases", "Unlinked", then the cases.
void populate_case_dropdown(QComboBox* dropdown, SQLite::Database& db, bool include_all,
                            bool include_unlinked) {
    const auto rows = cases::get_case_rows(db);
    dropdown->clear();
    if (include_all) {
        dropdown->addItem(QStringLiteral("All cases"));
    }
    if (include_unlinked) {
        dropdown->addItem(QStringLiteral("Unlinked"), QString::fromLatin1(UNLINKED_CASE_DATA));
    }
    if (!include_all) {
        dropdown->addItem(QStringLiteral("No linked case"));
    }
    for (const auto& row : rows) {
        dropdown->addItem(QString::fromStdString(row.name),
                          QVariant::fromValue(static_cast<qlonglong>(row.id)));
    }
}

std::optional<long long> case_id_of(const QVariant& data) {
    // Only integer data is a case id; the "Unlinked" marker and empty items are not.
    if (!data.isValid() || data.typeId() == QMetaType::QString) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong id = data.toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return id;
}

int find_case_in_dropdown(const QComboBox* dropdown, long long case_id) {
    for (int index = 0; index < dropdown->count(); ++index) {
        // A nullopt never compares equal to an id, so marker items are skipped.
        if (case_id_of(dropdown->itemData(index)) == case_id) {
            return index;
        }
    }
    return -1;
}

QTableWidgetItem* set_table_item(QTableWidget* table, int row, int column, const QVariant& value) {
    // A null value gives an empty cell rather than the text of a default value.
    auto* item = new QTableWidgetItem(value.isNull() ? QString() : value.toString());
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item);
    return item;
}

void load_cases(QListWidget* list, SQLite::Database& db, const QString& search) {
    // The query runs before clear(), so an error leaves the current list intact.
    const auto rows = cases::search_case_rows(db, search.trimmed().toStdString());
    list->clear();
    for (const auto& row : rows) {
        // Giving the list as parent appends the item to it, and the list owns the item.
        auto* item = new QListWidgetItem(QString::fromStdString(row.name), list);
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<qlonglong>(row.id)));
    }
}

std::optional<SelectedCase> get_selected_case(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    if (item == nullptr) {
        return std::nullopt;
    }
    const auto id = case_id_of(item->data(Qt::UserRole));
    // An item whose data is not an integer id is treated as no selection.
    if (!id) {
        return std::nullopt;
    }
    return SelectedCase{*id, item->text()};
}

}  // namespace qv::records_ui
