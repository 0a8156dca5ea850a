/*
 * Fills in keyboard and screen-reader defaults for whole windows. An application-wide event filter
 * runs apply_accessibility_defaults each time a top-level window is shown. That pass first walks
 * the root's own layouts to pair labels with fields, using form rows first and then "Label:"
 * followed by a field. It then visits every descendant widget and names it by type. Naming goes
 * through name_if_missing and set_accessible, so existing names are kept and every name is cleaned
 * of "&" and ":" before it is stored. The filter also hands events to the window_fit helpers.
 */
#include "ui/ui_accessibility.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

#include "ui/ui_theme.h"
#include "ui/window_fit.h"

namespace qv::ui_accessibility {
namespace {

// This object name marks the filter as installed, so install_accessibility adds it at most once
// per application.
constexpr char FILTER_OBJECT_NAME[] = "quorvaneAccessibilityFilter";
// Only the first five model columns are described. Hidden or untitled columns among them are
// skipped and are not replaced by later columns.
constexpr int DESCRIBED_COLUMNS = 5;

bool has_accessible_name(const QWidget* widget) {
    return !widget->accessibleName().isEmpty();
}

// The root's own layout and every layout nested in it, but not the layouts of child widgets:
// those belong to the child.
void collect_layouts(QLayout* layout, QList<QLayout*>& out) {
    if (layout == nullptr) {
        return;
    }
    out.append(layout);
    for (int i = 0; i < layout->count(); ++i) {
        // itemAt(i)->layout() is null for widget and spacer items, which ends the recursion on
        // that branch.
        collect_layouts(layout->itemAt(i)->layout(), out);
    }
}

// Flattens one form cell depth first: a widget item yields itself, and a nested layout yields
// every widget item inside it. The children of a widget are never entered.
void collect_widgets(QLayoutItem* item, QList<QWidget*>& out) {
    if (item == nullptr) {
        return;
    }
    if (QWidget* widget = item->widget()) {
        out.append(widget);
    } else if (QLayout* layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            collect_widgets(layout->itemAt(i), out);
        }
    }
}

void name_if_missing(QWidget* widget, const QString& name) {
    if (!has_accessible_name(widget)) {
        set_accessible(widget, name);
    }
}

// For a row labelled "&Start:" whose field is a layout holding a date edit and a time edit, the
// date edit becomes the buddy if the label has none. Both fields, if unnamed, are then named
// "Start" after cleaning.
void apply_form_rows(QFormLayout* form) {
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* label_item = form->itemAt(row, QFormLayout::LabelRole);
        auto* label = label_item != nullptr ? qobject_cast<QLabel*>(label_item->widget()) : nullptr;
        // Rows whose label cell is empty, a spanning widget or a non-label widget are left alone.
        if (label == nullptr) {
            continue;
        }
        QList<QWidget*> fields;
        collect_widgets(form->itemAt(row, QFormLayout::FieldRole), fields);
        if (fields.isEmpty()) {
            continue;
        }
        if (label->buddy() == nullptr) {
            label->setBuddy(fields.front());
        }
        for (QWidget* field : fields) {
            name_if_missing(field, label->text());
        }
    }
}

bool is_labelled_field(const QWidget* widget) {
    // Spin boxes, date edits and the fields built on them (such as the hours field).
    return qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr;
}

// Tab and Shift+Tab move the focus to the next or previous control, never the current cell:
// moving the current row by Tab would silently change the row an action button acts on.
void leave_table_on_tab(QTableView* table) {
    table->setTabKeyNavigation(false);
}

// "Label:" directly followed by its field in the same layout.
void apply_sequential_labels(QLayout* layout) {
    for (int i = 0; i + 1 < layout->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
        QWidget* field = layout->itemAt(i + 1)->widget();
        // A pair qualifies only when a QLabel whose trimmed text ends in ':' is immediately
        // followed by a widget item, not by a spacer or a nested layout.
        if (label == nullptr || field == nullptr || !label->text().trimmed().endsWith(QLatin1Char(':'))) {
            continue;
        }
        // Fields already named, for example by apply_form_rows, are skipped, so the two passes
        // never overwrite each other.
        if (!is_labelled_field(field) || has_accessible_name(field)) {
            continue;
        }
        // A label already serving another field must not lend its text to this one.
        if (label->buddy() != nullptr && label->buddy() != field) {
            continue;
        }
        associate_label(label, field);
    }
}

bool is_named_button(const QWidget* widget) {
    return qobject_cast<const QPushButton*>(widget) != nullptr ||
           qobject_cast<const QToolButton*>(widget) != nullptr ||
           qobject_cast<const QCheckBox*>(widget) != nullptr ||
           qobject_cast<const QRadioButton*>(widget) != nullptr;
}

QString header_text(const QTableView* table, int column) {
    if (const auto* widget_table = qobject_cast<const QTableWidget*>(table)) {
        // A table widget reports row numbers for columns without a header item; only real
        // header items describe a column.
        const QTableWidgetItem* item = widget_table->horizontalHeaderItem(column);
        return item != nullptr ? item->text().trimmed() : QString();
    }
    // model() is dereferenced here. table_description returns early for a view without a model
    // before it calls this.
    return table->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
}

QString table_description(const QTableView* table) {
    if (table->model() == nullptr) {
        return {};
    }
    QStringList headers;
    // For example, take columns 0 to 4 titled "Name", "Code" (hidden), "" , "Date" and "Total".
    // The result is "Columns: Name, Date, Total".
    const int columns = std::min(DESCRIBED_COLUMNS, table->model()->columnCount());
    for (int column = 0; column < columns; ++column) {
        if (table->isColumnHidden(column)) {
            continue;
        }
        const QString text = header_text(table, column);
        if (!text.isEmpty()) {
            headers.append(text);
        }
    }
    // An empty result makes set_accessible leave the table's description unset.
    if (headers.isEmpty()) {
        return {};
    }
    return QStringLiteral("Columns: ") + headers.join(QStringLiteral(", "));
}

bool window_has_default_button(const QWidget* widget) {
    // This searches the whole top-level window, not just the box, so a default button set anywhere
    // else in the window stops the box's own button from being made default.
    const QList<QPushButton*> buttons = widget->window()->findChildren<QPushButton*>();
    return std::any_of(buttons.begin(), buttons.end(), [](const QPushButton* b) { return b->isDefault(); });
}

void apply_button_box(QDialogButtonBox* box) {
    for (QAbstractButton* button : box->buttons()) {
        name_if_missing(button, button->text());
    }
    if (!window_has_default_button(box)) {
        // set_dialog_default picks and marks the box's default button.
        ui_theme::set_dialog_default(box);
    }
}

void apply_to_descendant(QWidget* widget) {
    // Only push, tool, check and radio buttons take their text as a name. Other QAbstractButton
    // subclasses fall through every branch and are left unnamed.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button != nullptr && is_named_button(widget)) {
        name_if_missing(button, button->text());
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // A line edit without a placeholder gets no name here. It can still be named by a form row
        // or a "Label:" pair.
        if (!edit->placeholderText().isEmpty()) {
            name_if_missing(edit, edit->placeholderText());
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        name_if_missing(group, group->title());
    } else if (auto* table = qobject_cast<QTableView*>(widget)) {
        // Tab handling is applied to every table, but only unnamed tables get the generic name,
        // the column description and the focus and selection setup.
        leave_table_on_tab(table);
        if (!has_accessible_name(table)) {
            configure_accessible_table(table, QStringLiteral("Data table"), table_description(table));
        }
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        name_if_missing(tabs, QStringLiteral("Workspace tabs"));
    } else if (auto* box = qobject_cast<QDialogButtonBox*>(widget)) {
        apply_button_box(box);
    }
}

class AccessibilityFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Menus, pop-up lists and tooltips are windows to Qt but not to the user.
            const Qt::WindowType type = widget->windowType();
            // Every show reruns the pass. This relies on the pass keeping existing names, so
            // re-showing a window adds only what new widgets lack.
            if (widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip) {
                apply_accessibility_defaults(widget);
                window_fit::keep_enter_safe(widget);
                window_fit::fit_to_screen(widget);
            }
        }
        // This runs for every event of every object. A true result consumes the event, so later
        // handlers never see it.
        if (window_fit::leave_date_field_on_tab(watched, event)) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QString focus_rule() {
    // The selector list covers inputs, buttons, lists, tables and tab bars. The border colour
    // comes from the theme's TEAL constant.
    return QStringLiteral(
               "QPushButton:focus, QToolButton:focus, QCheckBox:focus, QRadioButton:focus, QLineEdit:focus, "
               "QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QAbstractSpinBox:focus, "
               "QListView:focus, QTableView:focus, QTabBar:focus { border: 2px solid ") +
           QLatin1String(ui_theme::TEAL) + QStringLiteral("; }");
}

void install_accessibility(QApplication& app) {
    const QString rule = focus_rule();
    const QString sheet = app.styleSheet();
    // The check is textual, so calling this repeatedly appends the rule only once. A later
    // setStyleSheet that replaces the whole sheet would drop it.
    if (!sheet.contains(rule)) {
        app.setStyleSheet(sheet.isEmpty() ? rule : sheet + QLatin1Char('\n') + rule);
    }
    // The filter is parented to the application, which owns and deletes it. The direct-child
    // lookup by name prevents a second filter from being installed.
    if (app.findChild<QObject*>(QLatin1String(FILTER_OBJECT_NAME), Qt::FindDirectChildrenOnly) == nullptr) {
        auto* filter = new AccessibilityFilter(&app);
        filter->setObjectName(QLatin1String(FILTER_OBJECT_NAME));
        app.installEventFilter(filter);
    }
}

void apply_theme_and_accessibility(QApplication& app) {
    // The theme must come first because apply_application_theme replaces the whole style sheet,
    // which would discard a focus rule appended earlier.
    ui_theme::apply_application_theme(app);
    install_accessibility(app);
}

void apply_accessibility_defaults(QWidget* root) {
    if (root == nullptr) {
        return;
    }
    QList<QLayout*> layouts;
    collect_layouts(root->layout(), layouts);
    // Form rows run before the "Label:" pass so their buddies and names are already in place when
    // the second pass checks buddies and existing names.
    for (QLayout* layout : layouts) {
        if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            apply_form_rows(form);
        }
    }
    for (QLayout* layout : layouts) {
        apply_sequential_labels(layout);
    }
    // findChildren is recursive, so every widget below the root is visited, including those inside
    // child widgets' own layouts.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        apply_to_descendant(widget);
    }
}

// For example, "&File name:" becomes "File name", and "Start:date" becomes "Start date".
QString clean_accessible_name(const QString& name) {
    QString cleaned = name;
    cleaned.remove(QLatin1Char('&'));
    cleaned.replace(QLatin1Char(':'), QLatin1Char(' '));
    return cleaned.simplified();
}

QWidget* set_accessible(QWidget* widget, const QString& name, const QString& description) {
    if (widget == nullptr) {
        return nullptr;
    }
    const QString cleaned = clean_accessible_name(name);
    // A name that is empty after cleaning, such as "&" or ":", leaves any previous accessible name
    // untouched.
    if (!cleaned.isEmpty()) {
        widget->setAccessibleName(cleaned);
    }
    if (!description.isEmpty()) {
        widget->setAccessibleDescription(description);
    }
    return widget;
}

void associate_label(QLabel* label, QWidget* field, const QString& name, const QString& description) {
    if (label == nullptr || field == nullptr) {
        return;
    }
    label->setBuddy(field);
    // The label's raw text is passed on, and set_accessible strips its "&" and ":" marks.
    set_accessible(field, name.isEmpty() ? label->text() : name, description);
}

void configure_accessible_table(QTableView* table, const QString& name, const QString& description) {
    if (table == nullptr) {
        return;
    }
    set_accessible(table, name, description);
    table->setFocusPolicy(Qt::StrongFocus);
    leave_table_on_tab(table);
    // Only "no selection" is changed. Any other selection mode the table already has is kept.
    if (table->selectionMode() == QAbstractItemView::NoSelection) {
        table->setSelectionMode(QAbstractItemView::SingleSelection);
    }
}

}  // namespace qv::ui_accessibility
