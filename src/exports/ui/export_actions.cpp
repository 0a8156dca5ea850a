/*
 * Drives the exports the pages start: the CSV files for the time entry, invoice, communication and
 * mobile intake lists, and the LEDES 1998B file for one invoice. Pages collect ids with
 * shown_row_ids or current_row_id and pass them in. For CSV, export_csv reports an empty list,
 * asks for a path through choose_export_path, builds the table through list_exports, writes it
 * with write_file and reports the result. The LEDES export builds its file before asking for a
 * path. Every message box and status line goes through the PageContext's prompts and its optional
 * callbacks.
 */
#include "exports/ui/export_actions.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTableView>
#include <QWidget>

#include <SQLiteCpp/Exception.h>

#include <functional>

#include "common/errors.h"
#include "common/json_file.h"
#include "common/path_text.h"
#include "exports/export_settings.h"
#include "exports/ledes.h"
#include "exports/list_exports.h"
#include "ui/page_context.h"
#include "ui/prompts.h"

namespace qv::exports_ui {

namespace {

// Caps how many replaced field names the LEDES summary lists; the rest are counted as "and N
// more".
constexpr int MAX_LISTED_REPLACEMENTS = 10;

// Message boxes attach to the given parent. Without one they attach to the main window when a
// main_window callback is set, and otherwise to no parent.
QWidget* owner(ui::PageContext& context, QWidget* parent) {
    if (parent != nullptr) {
        return parent;
    }
    return context.main_window ? context.main_window() : nullptr;
}

void set_status(ui::PageContext& context, const QString& text) {
    if (context.set_status) {
        context.set_status(text);
    }
}

// The start folder is the remembered last export folder if it still exists. Otherwise it is the
// documents folder, and failing that the home folder.
QString start_folder() {
    const QString remembered =
        QString::fromStdString(export_settings::load_export_settings().last_export_folder);
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) {
        return remembered;
    }
    // A documents folder that does not exist would leave the dialog in the working directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void remember_folder(const QString& path) {
    export_settings::ExportSettings settings = export_settings::load_export_settings();
    // Stores the folder that holds the chosen file, not the file itself. For example,
    // /data/out/x.csv stores /data/out.
    settings.last_export_folder = QFileInfo(path).absolutePath().toStdString();
    try {
        export_settings::save_export_settings(settings);
    } catch (const Error&) {
        // Only the convenience is lost; the export itself goes on.
    }
}

// Writes under a temporary sibling name and renames it into place; nothing half-written is ever
// left under the chosen name. False (after the warning) when the file could not be written.
bool write_file(ui::PageContext& context, QWidget* parent, const QString& path, const std::string& bytes) {
    // The temporary name is the target with ".tmp" appended, so invoices.csv becomes
    // invoices.csv.tmp in the same folder.
    const std::filesystem::path target = path_text::from_utf8(path.toStdString());
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    try {
        json_file::write_bytes_atomic(target, bytes, temporary);
        return true;
    } catch (const Error&) {
        context.prompts.warning(parent, QStringLiteral("Export Failed"),
                                QStringLiteral("The file could not be written. Nothing was saved."));
        return false;
    }
}

// Gives the count with the matching plural: 1 gives "1 row", while 0 and 2 give "0 rows" and "2
// rows".
QString rows_text(std::size_t count) {
    return QString::number(static_cast<qulonglong>(count)) +
           (count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

// The CSV flow shared by the pages: nothing to export, choose the file, read the rows, write.
void export_csv(ui::PageContext& context, QWidget* parent, const QString& caption,
                const QString& suggested_name, std::size_t shown_rows,
                const std::function<csv_export::CsvTable()>& build) {
    QWidget* box_parent = owner(context, parent);
    // The check uses the count the page shows and runs before any file dialog, so an empty list
    // never asks for a path.
    if (shown_rows == 0) {
        context.prompts.information(box_parent, caption, QStringLiteral("There are no rows to export."));
        return;
    }
    const QString path = choose_export_path(context.prompts, box_parent, caption, suggested_name,
                                            QStringLiteral("CSV files (*.csv)"), QStringLiteral(".csv"));
    if (path.isEmpty()) {
        return;
    }
    // build runs only after a path is chosen, so cancelling reads nothing. The optional lets the
    // table built inside the try be used after it.
    std::optional<csv_export::CsvTable> table;
    try {
        table.emplace(build());
    } catch (const SQLite::Exception&) {
        context.prompts.warning(box_parent, QStringLiteral("Export Failed"),
                                QStringLiteral("The rows could not be read. Nothing was saved."));
        return;
    }
    if (!write_file(context, box_parent, path, table->bytes())) {
        return;
    }
    const QString name = QFileInfo(path).fileName();
    // The summary counts the built table's rows rather than shown_rows. The two can differ, for
    // example when an id no longer exists or invoices are split into items.
    const QString summary = QStringLiteral("Exported ") + rows_text(table->row_count()) +
                            QStringLiteral(" to ") + name + QStringLiteral(".");
    set_status(context, summary);
    context.prompts.information(box_parent, QStringLiteral("Export Complete"),
                                summary + QStringLiteral("\n\nSaved as: ") + QDir::toNativeSeparators(path));
}

// Gives the local date in yyyy-MM-dd form. It is appended to suggested file names, so they sort by
// date.
QString today_suffix() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

// Returns the ids in the model's row order. Rows a QTableView hides are skipped; for other views
// no row is skipped. A row whose id cell does not convert to an integer is dropped, and a null
// view or model gives an empty list.
std::vector<long long> shown_row_ids(const QAbstractItemView* view, int id_column) {
    std::vector<long long> ids;
    const QAbstractItemModel* model = view == nullptr ? nullptr : view->model();
    if (model == nullptr) {
        return ids;
    }
    const auto* table = qobject_cast<const QTableView*>(view);
    const int rows = model->rowCount();
    ids.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        if (table != nullptr && table->isRowHidden(row)) {
            continue;
        }
        bool ok = false;
        const qlonglong id = model->index(row, id_column).data().toLongLong(&ok);
        if (ok) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Reads id_column from the current index's row, so a current cell in any column still gives that
// row's id. The result is nullopt when there is no current index or the cell is not a number.
std::optional<long long> current_row_id(const QAbstractItemView* view, int id_column) {
    if (view == nullptr || view->model() == nullptr || !view->currentIndex().isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong id = view->model()->index(view->currentIndex().row(), id_column).data().toLongLong(&ok);
    return ok ? std::optional<long long>(id) : std::nullopt;
}

QString choose_export_path(ui::Prompts& prompts, QWidget* parent, const QString& caption,
                           const QString& suggested_name, const QString& filter, const QString& suffix) {
    // The dialog opens in the start folder with the suggested name filled in.
    QString path =
        prompts.save_file_name(parent, caption, QDir(start_folder()).filePath(suggested_name), filter);
    if (path.isEmpty()) {
        return {};
    }
    // The suffix is added only when the name has none. "report" becomes "report.csv", but
    // "report.v2" keeps ".v2" and gets nothing added.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += suffix;
    }
    // The folder is remembered as soon as a path is chosen, before anything is written, so it is
    // kept even if the export later fails.
    remember_folder(path);
    return path;
}

void export_time_entries_csv(ui::PageContext& context, QWidget* parent,
                             const std::vector<long long>& entry_ids) {
    // The lambda captures context and entry_ids by reference. The references stay valid because
    // export_csv calls build before it returns.
    export_csv(context, parent, QStringLiteral("Export Time Entries"),
               QStringLiteral("time-entries-") + today_suffix() + QStringLiteral(".csv"), entry_ids.size(),
               [&]() { return list_exports::time_entries_csv(context.db, entry_ids); });
}

void export_invoices_csv(ui::PageContext& context, QWidget* parent,
                         const std::vector<long long>& invoice_ids) {
    QWidget* box_parent = owner(context, parent);
    const QString caption = QStringLiteral("Export Invoices");
    // The empty check is done here as well as in export_csv, so an empty list is reported before
    // the row-layout question is asked.
    if (invoice_ids.empty()) {
        context.prompts.information(box_parent, caption, QStringLiteral("There are no rows to export."));
        return;
    }
    ui::MessageSpec spec;
    spec.icon = ui::MessageIcon::Question;
    spec.title = caption;
    spec.text = QStringLiteral("Export one row per invoice, or one row per invoice item?");
    spec.buttons = {QStringLiteral("One Row per Invoice"), QStringLiteral("One Row per Item"),
                    QStringLiteral("Cancel")};
    spec.default_button = 0;
    spec.escape_button = 2;
    const int choice = context.prompts.message(box_parent, spec);
    // Any answer other than the first two buttons, including Cancel and Escape (button 2), ends
    // the export.
    if (choice != 0 && choice != 1) {
        return;
    }
    const auto rows =
        choice == 0 ? list_exports::InvoiceRows::PerInvoice : list_exports::InvoiceRows::PerItem;
    // The suggested name follows the chosen layout: "invoices-" for per-invoice rows and
    // "invoice-items-" for per-item rows, each followed by the date.
    const QString name = (choice == 0 ? QStringLiteral("invoices-") : QStringLiteral("invoice-items-")) +
                         today_suffix() + QStringLiteral(".csv");
    export_csv(context, parent, caption, name, invoice_ids.size(),
               [&]() { return list_exports::invoices_csv(context.db, invoice_ids, rows); });
}

void export_communications_csv(ui::PageContext& context, QWidget* parent,
                               const std::vector<long long>& communication_ids) {
    export_csv(context, parent, QStringLiteral("Export Communications"),
               QStringLiteral("communications-") + today_suffix() + QStringLiteral(".csv"),
               communication_ids.size(),
               [&]() { return list_exports::communications_csv(context.db, communication_ids); });
}

void export_mobile_intake_csv(ui::PageContext& context, QWidget* parent,
                              const std::vector<long long>& item_ids) {
    export_csv(context, parent, QStringLiteral("Export Mobile Intake"),
               QStringLiteral("mobile-intake-") + today_suffix() + QStringLiteral(".csv"), item_ids.size(),
               [&]() { return list_exports::mobile_intake_csv(context.db, item_ids); });
}

void export_invoice_ledes(ui::PageContext& context, QWidget* parent, std::optional<long long> invoice_id) {
    QWidget* box_parent = owner(context, parent);
    const QString title = QStringLiteral("Export LEDES");
    // A missing id, which current_row_id gives when no invoice is current, stops the export before
    // any work is done.
    if (!invoice_id) {
        context.prompts.information(box_parent, title, QStringLiteral("Select an invoice first."));
        return;
    }
    ledes::LedesFile file;
    // The file is built before the save dialog, so a missing identifier or a missing invoice is
    // reported without asking for a path.
    try {
        file = ledes::build_ledes_1998b(context.db, *invoice_id, export_settings::load_export_settings());
    } catch (const ValidationError& e) {
        context.prompts.warning(box_parent, title, QString::fromStdString(e.what()));
        return;
    } catch (const NotFoundError& e) {
        context.prompts.warning(box_parent, title, QString::fromStdString(e.what()));
        return;
    } catch (const SQLite::Exception&) {
        context.prompts.warning(box_parent, QStringLiteral("Export Failed"),
                                QStringLiteral("The invoice could not be read. Nothing was saved."));
        return;
    }
    const QString path =
        choose_export_path(context.prompts, box_parent, QStringLiteral("Export LEDES 1998B"),
                           QString::fromStdString(ledes::suggested_file_name(file.invoice_number)),
                           QStringLiteral("LEDES files (*.txt);;All files (*)"), QStringLiteral(".txt"));
    // An empty path means the save dialog was cancelled. A write failure has already been reported
    // by write_file.
    if (path.isEmpty() || !write_file(context, box_parent, path, file.bytes)) {
        return;
    }
    const QString number = QString::fromStdString(file.invoice_number);
    QString summary =
        QStringLiteral("Invoice ") + number + QStringLiteral(" was exported as LEDES 1998B with ") +
        QString::number(static_cast<qulonglong>(file.line_item_count)) +
        (file.line_item_count == 1 ? QStringLiteral(" line item") : QStringLiteral(" line items")) +
        QStringLiteral(", invoice total ") + QString::fromStdString(file.invoice_total.to_string()) +
        QStringLiteral(".\n\nSaved as: ") + QDir::toNativeSeparators(path);
    if (!file.replaced_fields.empty()) {
        QStringList fields;
        // At most MAX_LISTED_REPLACEMENTS names are listed. With 13 replaced fields, the first 10
        // are named, followed by "and 3 more".
        for (std::size_t i = 0; i < file.replaced_fields.size() && i < MAX_LISTED_REPLACEMENTS; ++i) {
            fields << QString::fromStdString(file.replaced_fields[i]);
        }
        if (file.replaced_fields.size() > MAX_LISTED_REPLACEMENTS) {
            fields << QStringLiteral("and ") +
                          QString::number(static_cast<qulonglong>(file.replaced_fields.size() -
                                                                  MAX_LISTED_REPLACEMENTS)) +
                          QStringLiteral(" more");
        }
        summary += QStringLiteral(
                       "\n\nLEDES text cannot hold \"|\", square brackets or line breaks; they were replaced "
                       "(\"|\" by \"/\", brackets by parentheses, line breaks by blanks) in: ") +
                   fields.join(QStringLiteral(", ")) + QStringLiteral(".");
    }
    set_status(context, QStringLiteral("Exported invoice ") + number + QStringLiteral(" as LEDES 1998B."));
    context.prompts.information(box_parent, QStringLiteral("LEDES Export Complete"), summary);
}

}  // namespace qv::exports_ui
