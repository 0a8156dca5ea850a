/*
 * Checks the accessibility helpers. set_accessible and associate_label turn label text into
 * accessible names, and configure_accessible_table names a table and makes it focusable and
 * selectable. apply_accessibility_defaults walks a window and fills in names, descriptions, label
 * buddies and a default button where they are missing. SampleDialog builds one widget of each kind
 * the defaults handle, and accessibility_state flattens a window's results into strings so a
 * second pass can be compared with the first. The last tests press real keys and show real
 * windows, and expect install_accessibility to apply the defaults whenever a window is shown.
 */
#include "ui/ui_accessibility.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include "ui/ui_theme.h"

namespace {

using namespace qv::ui_accessibility;

TEST(SetAccessible, CleansNamesAndKeepsWhatItCannotImprove) {
    struct Row {
        const char* name;
        QString given_name;
        QString given_description;
        QString expected_name;
        QString expected_description;
    };
    const QString old_name = QStringLiteral("Existing name");
    const QString old_description = QStringLiteral("Existing description");
    // Every row starts from an existing name and description. A given name that cleans down to
    // nothing, or is empty, leaves the old name, and an empty description leaves the old
    // description. For example, "  Hours:\n\t billed  " loses its colon, has its white space
    // collapsed and is trimmed to "Hours billed", and "Save && Close" drops the escaped ampersand
    // to give "Save Close".
    const std::vector<Row> rows = {
        {"mnemonic", QStringLiteral("&Open"), {}, QStringLiteral("Open"), old_description},
        {"trailing colon",
         QStringLiteral("Select Case:"),
         {},
         QStringLiteral("Select Case"),
         old_description},
        {"inner colon and white space",
         QStringLiteral("  Hours:\n\t billed  "),
         {},
         QStringLiteral("Hours billed"),
         old_description},
        {"escaped ampersand",
         QStringLiteral("Save && Close"),
         {},
         QStringLiteral("Save Close"),
         old_description},
        {"nothing left after cleaning", QStringLiteral(" &: "), QStringLiteral("Opens the case"), old_name,
         QStringLiteral("Opens the case")},
        {"empty name", QString(), {}, old_name, old_description},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QLineEdit edit;
        edit.setAccessibleName(old_name);
        edit.setAccessibleDescription(old_description);
        // set_accessible returns the widget it was given, so a call can wrap the expression that
        // creates the widget.
        EXPECT_EQ(set_accessible(&edit, row.given_name, row.given_description), &edit);
        EXPECT_EQ(edit.accessibleName(), row.expected_name);
        EXPECT_EQ(edit.accessibleDescription(), row.expected_description);
    }
    // A null widget is accepted and returned as null.
    EXPECT_EQ(set_accessible(static_cast<QWidget*>(nullptr), QStringLiteral("Open")), nullptr);
}

TEST(AssociateLabel, MakesTheBuddyAndNamesTheField) {
    struct Row {
        const char* name;
        QString explicit_name;
        QString expected;
    };
    // The label text "Case &name:" loses its mnemonic and colon to become the field's name, unless
    // an explicit name is passed, which is then used as given.
    for (const Row& row :
         {Row{"label text", {}, QStringLiteral("Case name")},
          Row{"explicit name", QStringLiteral("Matter title"), QStringLiteral("Matter title")}}) {
        SCOPED_TRACE(row.name);
        QWidget window;
        auto* label = new QLabel(QStringLiteral("Case &name:"), &window);
        auto* field = new QLineEdit(&window);
        associate_label(label, field, row.explicit_name, QStringLiteral("The case's display name"));
        EXPECT_EQ(label->buddy(), field);
        EXPECT_EQ(field->accessibleName(), row.expected);
        EXPECT_EQ(field->accessibleDescription(), QStringLiteral("The case's display name"));
    }
}

TEST(ConfigureAccessibleTable, NamesFocusesAndEnablesSelection) {
    struct Row {
        QAbstractItemView::SelectionMode before;
        QAbstractItemView::SelectionMode after;
    };
    // Only NoSelection is raised, to SingleSelection. A table that already allows selection keeps
    // its mode.
    for (const Row& row : {Row{QAbstractItemView::NoSelection, QAbstractItemView::SingleSelection},
                           Row{QAbstractItemView::ExtendedSelection, QAbstractItemView::ExtendedSelection},
                           Row{QAbstractItemView::MultiSelection, QAbstractItemView::MultiSelection}}) {
        SCOPED_TRACE(row.before);
        QTableWidget table(1, 1);
        table.setSelectionMode(row.before);
        // Focus is switched off first so the test shows configure_accessible_table turning it on
        // as StrongFocus.
        table.setFocusPolicy(Qt::NoFocus);
        configure_accessible_table(&table, QStringLiteral("Time entries"), QStringLiteral("Recorded time"));
        EXPECT_EQ(table.accessibleName(), QStringLiteral("Time entries"));
        EXPECT_EQ(table.accessibleDescription(), QStringLiteral("Recorded time"));
        EXPECT_EQ(table.focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(table.selectionMode(), row.after);
    }
}

// A dialog with one of everything the defaults handle.
struct SampleDialog {
    QDialog dialog;
    QLabel* name_label = nullptr;
    QLineEdit* name_edit = nullptr;
    QLabel* client_label = nullptr;
    QComboBox* client_combo = nullptr;
    QPushButton* add_client = nullptr;
    QLabel* reference_label = nullptr;
    QLineEdit* reference_edit = nullptr;
    QLabel* select_label = nullptr;
    QComboBox* select_combo = nullptr;
    QLabel* hours_label = nullptr;
    QDoubleSpinBox* hours = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* named_button = nullptr;
    QLineEdit* search = nullptr;
    QGroupBox* group = nullptr;
    QTableWidget* table = nullptr;
    QTabWidget* tabs = nullptr;
    QDialogButtonBox* box = nullptr;
    QLineEdit* child_form_edit = nullptr;

    SampleDialog() {
        auto* outer = new QVBoxLayout(&dialog);

        // Three form rows: a plain field, a row whose field is a nested layout of a combo box and
        // a button, and a field that already has a name of its own.
        auto* form = new QFormLayout;
        outer->addLayout(form);
        name_edit = new QLineEdit;
        form->addRow(QStringLiteral("Case &name:"), name_edit);
        client_combo = new QComboBox;
        add_client = new QPushButton(QStringLiteral("&Add"));
        auto* client_row = new QHBoxLayout;
        client_row->addWidget(client_combo);
        client_row->addWidget(add_client);
        form->addRow(QStringLiteral("Client:"), client_row);
        reference_edit = new QLineEdit;
        reference_edit->setAccessibleName(QStringLiteral("Matter reference"));
        form->addRow(QStringLiteral("Reference:"), reference_edit);
        // QFormLayout created the labels from the row texts, so they are fetched back by row for
        // the buddy checks.
        name_label = label_of(form, 0);
        client_label = label_of(form, 1);
        reference_label = label_of(form, 2);

        // A bare horizontal row where labels sit directly before their controls with no form to
        // pair them. The first label ends in a colon and the second does not.
        auto* row = new QHBoxLayout;
        outer->addLayout(row);
        select_label = new QLabel(QStringLiteral("Select Case:"));
        select_combo = new QComboBox;
        hours_label = new QLabel(QStringLiteral("Hours"));
        hours = new QDoubleSpinBox;
        row->addWidget(select_label);
        row->addWidget(select_combo);
        row->addWidget(hours_label);
        row->addWidget(hours);

        open_button = new QPushButton(QStringLiteral("&Open"));
        named_button = new QPushButton(QStringLiteral("Go"));
        named_button->setAccessibleName(QStringLiteral("Open selected case"));
        search = new QLineEdit;
        search->setPlaceholderText(QStringLiteral("Search communications"));
        group = new QGroupBox(QStringLiteral("&Billing"));
        table = new QTableWidget(0, 5);
        table->setHorizontalHeaderLabels({QStringLiteral("Id"), QStringLiteral("Date"),
                                          QStringLiteral("Type"), QStringLiteral("Hours"),
                                          QStringLiteral("Memo")});
        // The hidden Id column must be left out of the table's description, and NoSelection lets
        // the test see the defaults raise it.
        table->setColumnHidden(0, true);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Overview"));
        box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        for (QWidget* w :
             std::initializer_list<QWidget*>{open_button, named_button, search, group, table, tabs}) {
            outer->addWidget(w);
        }

        // A form inside a child widget belongs to that widget, not to this dialog's layouts.
        auto* child = new QWidget;
        auto* child_form = new QFormLayout(child);
        child_form_edit = new QLineEdit;
        child_form->addRow(QStringLiteral("Inner:"), child_form_edit);
        outer->addWidget(child);
        outer->addWidget(box);
    }

    // itemAt gives the layout item in the label role. qobject_cast yields null if that item's
    // widget is not a QLabel.
    static QLabel* label_of(QFormLayout* form, int row) {
        return qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
    }
};

// Every accessible name, description, buddy and default flag under `root`, for comparison.
QStringList accessibility_state(QWidget* root) {
    QStringList state;
    // Each line joins the class name, accessible name and description, plus the buddy's name for
    // labels and a default marker for push buttons. Any change a second pass makes therefore shows
    // up as a differing line.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('|') +
                       w->accessibleName() + QLatin1Char('|') + w->accessibleDescription();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            line +=
                QStringLiteral("|buddy=") + (label->buddy() ? label->buddy()->accessibleName() : QString());
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            line += button->isDefault() ? QStringLiteral("|default") : QString();
        }
        state.append(line);
    }
    return state;
}

TEST(AccessibilityDefaults, FillWhatIsMissing) {
    SampleDialog s;
    apply_accessibility_defaults(&s.dialog);

    struct Expected {
        const char* name;
        QWidget* widget;
        QString accessible_name;
        QString description;
    };
    // Empty expected strings mean the defaults must leave that widget unnamed, as for the label
    // without a colon and for the form owned by a child widget. Every widget in the nested client
    // row gets the row label's name, not just the first one.
    const std::vector<Expected> expected = {
        {"form row field", s.name_edit, QStringLiteral("Case name"), {}},
        {"form row layout: first widget", s.client_combo, QStringLiteral("Client"), {}},
        {"form row layout: every widget", s.add_client, QStringLiteral("Client"), {}},
        {"explicit name kept", s.reference_edit, QStringLiteral("Matter reference"), {}},
        {"label followed by combo box", s.select_combo, QStringLiteral("Select Case"), {}},
        {"label without colon", s.hours, {}, {}},
        {"button text", s.open_button, QStringLiteral("Open"), {}},
        {"explicit button name kept", s.named_button, QStringLiteral("Open selected case"), {}},
        {"placeholder", s.search, QStringLiteral("Search communications"), {}},
        {"group box title", s.group, QStringLiteral("Billing"), {}},
        {"table", s.table, QStringLiteral("Data table"), QStringLiteral("Columns: Date, Type, Hours, Memo")},
        {"tab widget", s.tabs, QStringLiteral("Workspace tabs"), {}},
        {"button box save", s.box->button(QDialogButtonBox::Save), QStringLiteral("Save"), {}},
        {"button box cancel", s.box->button(QDialogButtonBox::Cancel), QStringLiteral("Cancel"), {}},
        {"form of a child widget", s.child_form_edit, {}, {}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.widget->accessibleName(), e.accessible_name);
        EXPECT_EQ(e.widget->accessibleDescription(), e.description);
    }

    struct Buddy {
        const char* name;
        QLabel* label;
        QWidget* buddy;
    };
    // The form labels get their field, or the first widget of the nested row. Of the bare labels,
    // "Select Case:" gets the combo box after it, and "Hours", which has no colon, gets no buddy.
    for (const Buddy& b : {Buddy{"form row", s.name_label, s.name_edit},
                           Buddy{"form row layout", s.client_label, s.client_combo},
                           Buddy{"form row with named field", s.reference_label, s.reference_edit},
                           Buddy{"label followed by combo box", s.select_label, s.select_combo},
                           Buddy{"label without colon", s.hours_label, nullptr}}) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.label->buddy(), b.buddy);
    }

    // The dialog had no default button, so Save becomes the default and Cancel does not. The
    // unnamed table is also raised to SingleSelection and given StrongFocus.
    EXPECT_TRUE(s.box->button(QDialogButtonBox::Save)->isDefault());
    EXPECT_FALSE(s.box->button(QDialogButtonBox::Cancel)->isDefault());
    EXPECT_EQ(s.table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(s.table->focusPolicy(), Qt::StrongFocus);
}

TEST(AccessibilityDefaults, ApplyingTwiceChangesNothingMore) {
    SampleDialog s;
    apply_accessibility_defaults(&s.dialog);
    // The snapshot taken after a second pass must equal this one line for line, so a repeated
    // application adds to no name, description, buddy or default.
    const QStringList first = accessibility_state(&s.dialog);
    apply_accessibility_defaults(&s.dialog);
    EXPECT_EQ(accessibility_state(&s.dialog), first);
}

// A push button that is already the default outside the box keeps that role, and the box's Save
// button is not made default as well.
TEST(AccessibilityDefaults, KeepAnExistingDefaultButton) {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* search = new QPushButton(QStringLiteral("Search"));
    search->setDefault(true);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    layout->addWidget(search);
    layout->addWidget(box);
    apply_accessibility_defaults(&dialog);
    EXPECT_TRUE(search->isDefault());
    EXPECT_FALSE(box->button(QDialogButtonBox::Save)->isDefault());
}

TEST(AccessibilityDefaults, DescribeTablesByTheirVisibleHeaders) {
    struct Row {
        const char* name;
        QStringList headers;  // empty: no header items at all
        QSet<int> hidden;
        QString description;
    };
    // Descriptions list the visible, non-blank headers among the first five columns. For the A to
    // G table, F and G are left out. For A to F with B hidden, the list is A, C, D, E: four names,
    // because F sits outside the first five.
    const std::vector<Row> rows = {
        {"first column hidden",
         {"Id", "Date", "Type", "Hours", "Memo"},
         {0},
         QStringLiteral("Columns: Date, Type, Hours, Memo")},
        {"only the first five columns",
         {"A", "B", "C", "D", "E", "F", "G"},
         {},
         QStringLiteral("Columns: A, B, C, D, E")},
        {"hidden column inside the first five",
         {"A", "B", "C", "D", "E", "F"},
         {1},
         QStringLiteral("Columns: A, C, D, E")},
        {"blank header skipped", {"Date", " ", "Hours"}, {}, QStringLiteral("Columns: Date, Hours")},
        {"no header items", {}, {}, QString()},
        {"all described columns hidden", {"A", "B"}, {0, 1}, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Without header labels the table still gets three columns, and an empty description is
        // expected for it.
        auto* table = new QTableWidget(2, row.headers.isEmpty() ? 3 : static_cast<int>(row.headers.size()));
        if (!row.headers.isEmpty()) {
            table->setHorizontalHeaderLabels(row.headers);
        }
        // The same headers go on a plain model behind a QTableView, so the description must come
        // from the model's header data and not only from QTableWidget items.
        auto* model = new QStandardItemModel(2, table->columnCount(), &window);
        if (!row.headers.isEmpty()) {
            model->setHorizontalHeaderLabels(row.headers);
        }
        auto* view = new QTableView;
        view->setModel(model);
        for (int column : row.hidden) {
            table->setColumnHidden(column, true);
            view->setColumnHidden(column, true);
        }
        layout->addWidget(table);
        layout->addWidget(view);
        apply_accessibility_defaults(&window);
        EXPECT_EQ(table->accessibleName(), QStringLiteral("Data table"));
        EXPECT_EQ(table->accessibleDescription(), row.description);
        if (!row.headers.isEmpty()) {  // a bare model numbers its columns itself
            EXPECT_EQ(view->accessibleDescription(), row.description);
        }
    }
}

// An explicitly named table is left wholly untouched: no description is added and NoSelection is
// kept, unlike the unnamed table in SampleDialog.
TEST(AccessibilityDefaults, LeaveANamedTableAlone) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* table = new QTableWidget(1, 2);
    table->setAccessibleName(QStringLiteral("Invoices"));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setHorizontalHeaderLabels({QStringLiteral("Number"), QStringLiteral("Total")});
    layout->addWidget(table);
    apply_accessibility_defaults(&window);
    EXPECT_EQ(table->accessibleName(), QStringLiteral("Invoices"));
    EXPECT_TRUE(table->accessibleDescription().isEmpty());
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
}

// Tab and Shift+Tab move on to the neighbouring control and leave the current row alone: every
// table gets this, whether it was configured, named by the defaults or named by its own code.
TEST(AccessibilityDefaults, TabAndShiftTabLeaveEveryTable) {
    struct Row {
        const char* name;
        std::function<void(QWidget& window, QTableWidget* table)> configure;
    };
    // The rows reach the table through three setups: the explicit helper, the defaults naming the
    // table, and the defaults meeting a table that already has a name.
    const std::vector<Row> rows = {
        {"configured table",
         [](QWidget&, QTableWidget* table) { configure_accessible_table(table, QStringLiteral("Entries")); }},
        {"unnamed table", [](QWidget& window, QTableWidget*) { apply_accessibility_defaults(&window); }},
        {"table named by its code",
         [](QWidget& window, QTableWidget* table) {
             table->setAccessibleName(QStringLiteral("Invoices"));
             apply_accessibility_defaults(&window);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Refresh"));
        auto* table = new QTableWidget(3, 3);
        auto* after = new QPushButton(QStringLiteral("Delete"));
        layout->addWidget(before);
        layout->addWidget(table);
        layout->addWidget(after);
        row.configure(window, table);
        window.show();
        window.activateWindow();
        // Key clicks only move focus in an active window, so the test stops here if the window
        // never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus is placed on the table without a Tab press. Row 1, column 0 is the current cell
        // that the Tab presses below must not move.
        table->setFocus(Qt::MouseFocusReason);
        table->setCurrentCell(1, 0);

        // Tab must go straight to the next control instead of to cell (1, 1). The current cell
        // staying at (1, 0) shows the table did not consume the key.
        QTest::keyClick(table, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after);
        EXPECT_EQ(table->currentRow(), 1);
        EXPECT_EQ(table->currentColumn(), 0);
        // Backtab from the button returns to the table, and a second Backtab leaves the table for
        // the button before it.
        QTest::keyClick(after, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), table);
        QTest::keyClick(table, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), before);
        EXPECT_EQ(table->currentRow(), 1);
        EXPECT_EQ(table->currentColumn(), 0);
    }
}

TEST(InstallAccessibility, AddsTheFocusRuleOnceAndAppliesDefaultsOnShow) {
    // The theme is applied first so the focus rule is added to its sheet. Calling
    // install_accessibility twice must still leave exactly one copy of the rule.
    qv::ui_theme::apply_application_theme(*qApp);
    install_accessibility(*qApp);
    install_accessibility(*qApp);
    EXPECT_EQ(qApp->styleSheet().count(focus_rule()), 1);
    // startsWith checks that installing keeps the whole theme sheet at the front rather than
    // replacing it.
    EXPECT_TRUE(qApp->styleSheet().startsWith(qv::ui_theme::application_style_sheet()));

    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* remove = new QPushButton(QStringLiteral("&Delete"));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(remove);
    layout->addWidget(box);
    // apply_accessibility_defaults is not called here; the name and the default button come only
    // from showing the dialog after installing. processEvents lets that work run before the
    // checks.
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Delete"));
    EXPECT_TRUE(box->button(QDialogButtonBox::Ok)->isDefault());

    // Widgets added later are covered the next time the window is shown; names given in between stay.
    dialog.hide();
    // The name set while the dialog is hidden must survive the second show, while the button added
    // in between is named by the second pass.
    remove->setAccessibleName(QStringLiteral("Delete case"));
    auto* later = new QPushButton(QStringLiteral("&Print"));
    layout->addWidget(later);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(remove->accessibleName(), QStringLiteral("Delete case"));
    EXPECT_EQ(later->accessibleName(), QStringLiteral("Print"));
}

}  // namespace
