#pragma once
// Keyboard and screen-reader defaults applied centrally, so dialogs only add what the defaults
// cannot derive. Accessible names and descriptions carry fixed interface wording only, never
// record values or secrets.
#include <QString>

class QApplication;
class QLabel;
class QTableView;
class QWidget;

namespace qv::ui_accessibility {

// Appended to the application style sheet by `install_accessibility`: a 2 px teal border on the
// focused input, button, list, table or tab bar.
QString focus_rule();

// Appends the focus rule to the application style sheet unless it is already there, and installs
// (once) an application-wide filter that applies `apply_accessibility_defaults` to every
// top-level window each time it is shown, together with the keyboard and screen rules of
// window_fit (Enter in dialogs, Tab out of date fields, windows that fit their screen). The
// filter is owned by the application.
void install_accessibility(QApplication& app);

// The start-up look: the application theme followed by `install_accessibility`.
void apply_theme_and_accessibility(QApplication& app);

// Fills in what is missing under `root`: label buddies and field names from form rows and
// "Label:" + field pairs of its own layouts, button, line edit (placeholder), group box, table
// and tab widget names, button-box button names and the default button. Names already present
// are kept, so applying it again changes nothing. Every table, named or not, lets Tab and
// Shift+Tab leave it instead of moving its current cell.
void apply_accessibility_defaults(QWidget* root);

// `name` cleaned for use as an accessible name: "&" removed, ":" turned into a blank, runs of
// white space collapsed and the ends trimmed.
QString clean_accessible_name(const QString& name);

// Sets the cleaned name when it is not empty and the description when it is not empty.
// Tolerates a null widget; returns the widget.
QWidget* set_accessible(QWidget* widget, const QString& name, const QString& description = {});
template <class W>
W* set_accessible(W* widget, const QString& name, const QString& description = {}) {
    set_accessible(static_cast<QWidget*>(widget), name, description);
    return widget;
}

// Makes `label` the buddy of `field` (its mnemonic then focuses the field) and names the field
// with `name`, or with the label's text when `name` is empty.
void associate_label(QLabel* label, QWidget* field, const QString& name = {},
                     const QString& description = {});

// Names the table, makes it reachable by Tab and click, lets Tab and Shift+Tab leave it without
// moving its current cell, and turns "no selection" into single selection.
void configure_accessible_table(QTableView* table, const QString& name, const QString& description = {});

}  // namespace qv::ui_accessibility
