/*
 * Builds and installs the application's look. A style sheet is generated from a template whose
 * @NAME@ placeholders are replaced by named colour constants, and it is paired with a matching
 * palette, a font with a system fallback and the Fusion style. apply_application_theme installs
 * all four. Once per application it also adds an event filter that re-lays out item views after
 * they are polished. The other functions act on single widgets: set_marker sets a property that
 * the sheet's selectors match, role_font and apply_text_role derive sized fonts,
 * configure_dialog_layout applies the standard spacing, and set_dialog_default chooses a button
 * box's default button.
 */
#include "ui/ui_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

#include <array>
#include <utility>

namespace qv::ui_theme {
namespace {

// The sheet is written with @NAME@ placeholders so each rule reads in terms of the named colours.
// Colours set here replace the palette's, its disabled group included, so every control whose
// colours the sheet sets also has a :disabled rule in the disabled text colour. Check boxes and
// radio buttons keep a transparent border of the focus rule's width: the border drawn on focus
// then takes no room from their label.
// A min-height counts the content box only: each is the intended outer height (BUTTON_MIN_HEIGHT,
// CONTROL_MIN_HEIGHT, 38 for sidebar items) less the rule's padding and border. The combo box and
// spin box arrows are drawn as border triangles: once their buttons are styled, Qt draws no arrow
// of its own.
constexpr char STYLE_SHEET_TEMPLATE[] = R"QSS(
QWidget { color: @INK@; background-color: @PAPER@; selection-background-color: @TEAL@; selection-color: @WHITE@; }
QMainWindow, QDialog { background-color: @PAPER@; }

QMenuBar { background-color: @NAVY@; color: @WHITE@; padding: 3px 8px; }
QMenuBar::item { background: transparent; color: @WHITE@; padding: 7px 11px; border-radius: 6px; }
QMenuBar::item:selected { background-color: @NAVY_HOVER@; }
QMenu { background-color: @WHITE@; color: @INK@; border: 1px solid @SURFACE_BORDER@; padding: 5px; }
QMenu::item { padding: 8px 30px 8px 11px; border-radius: 6px; }
QMenu::item:selected { background-color: @TEAL_PALE@; color: @NAVY@; }
QMenu::item:disabled, QMenu::item:disabled:selected { color: @DISABLED@; }
QMenu::separator { height: 1px; background-color: @SURFACE_BORDER@; margin: 5px 8px; }

QLabel#quorvaneAppTitle { color: @NAVY@; font-weight: 700; font-size: 22px; }
*[pageHeading="true"] { color: @NAVY@; font-weight: 700; font-size: 20px; }
QLabel#quorvaneSlogan, QLabel#quorvaneVersion, *[secondaryText="true"] { color: @MUTED@; }
*[sectionHeading="true"] { color: @NAVY@; font-size: 12pt; font-weight: 600; }

QListView#commandCenterSidebar { background-color: @NAVY@; color: #c9d8df; border: none; border-radius: 10px; padding: 10px; outline: none; }
QListView#commandCenterSidebar::item { min-height: 28px; padding: 5px 11px; border-radius: 6px; }
QListView#commandCenterSidebar::item:hover { background-color: @NAVY_HOVER@; color: @WHITE@; }
QListView#commandCenterSidebar::item:selected { background-color: @TEAL@; color: @WHITE@; font-weight: 700; }
QListView { background-color: @WHITE@; alternate-background-color: @SURFACE_SOFT@; border: 1px solid @SURFACE_BORDER@; border-radius: 8px; padding: 4px; outline: none; }
QListView::item { min-height: 22px; padding: 4px 8px; border-radius: 6px; }
QListView::item:hover, QListView::item:selected { background-color: @TEAL_PALE@; color: @NAVY@; }

QPushButton { min-height: 22px; padding: 4px 14px; color: @NAVY@; background-color: @WHITE@; border: 1px solid @FIELD_BORDER@; border-radius: 6px; font-weight: 600; }
QPushButton:hover { background-color: @TEAL_PALE@; border-color: @TEAL@; }
QPushButton:default, QPushButton[primaryAction="true"] { color: @WHITE@; background-color: @NAVY@; border-color: @NAVY@; }
QPushButton:default:hover, QPushButton[primaryAction="true"]:hover { background-color: @NAVY_HOVER@; border-color: @NAVY_HOVER@; }
QPushButton[destructiveAction="true"] { color: @ERROR@; background-color: @WHITE@; border-color: #d9b7b2; }
QPushButton[destructiveAction="true"]:hover { background-color: @TEAL_PALE@; border-color: @TEAL@; }
QPushButton:pressed, QPushButton:default:pressed, QPushButton[primaryAction="true"]:pressed, QPushButton[destructiveAction="true"]:pressed { color: @WHITE@; background-color: @TEAL_HOVER@; border-color: @TEAL_HOVER@; }
QPushButton:disabled, QPushButton:default:disabled, QPushButton[primaryAction="true"]:disabled, QPushButton[destructiveAction="true"]:disabled { color: @DISABLED@; background-color: #eef1ef; border-color: @SURFACE_BORDER@; }
QToolButton { min-height: 22px; padding: 3px 8px; color: @NAVY@; background: transparent; border: 1px solid transparent; border-radius: 6px; }
QToolButton:hover { background-color: @TEAL_PALE@; border-color: @SURFACE_BORDER@; }
QToolButton:disabled { color: @DISABLED@; }

QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QAbstractSpinBox { min-height: 20px; color: @INK@; background-color: @WHITE@; border: 1px solid @FIELD_BORDER@; border-radius: 6px; padding: 4px 9px; }
QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover, QComboBox:hover, QAbstractSpinBox:hover { border-color: @TEAL@; }
QLineEdit:read-only, QTextEdit:read-only, QPlainTextEdit:read-only { background-color: @CREAM@; border-color: @SURFACE_BORDER@; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled, QAbstractSpinBox:disabled { color: @DISABLED@; background-color: #eef1ef; border-color: @SURFACE_BORDER@; }
QComboBox::drop-down, QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: top right; border: none; border-left: 1px solid @SURFACE_BORDER@; width: 28px; }
QComboBox::down-arrow { width: 0; height: 0; border-left: 5px solid @WHITE@; border-right: 5px solid @WHITE@; border-top: 6px solid @NAVY@; }
QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 22px; border: none; border-left: 1px solid @SURFACE_BORDER@; }
QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 22px; border: none; border-left: 1px solid @SURFACE_BORDER@; }
QAbstractSpinBox::up-arrow { width: 0; height: 0; border-left: 4px solid @WHITE@; border-right: 4px solid @WHITE@; border-bottom: 5px solid @NAVY@; }
QAbstractSpinBox::down-arrow { width: 0; height: 0; border-left: 4px solid @WHITE@; border-right: 4px solid @WHITE@; border-top: 5px solid @NAVY@; }
QComboBox QAbstractItemView { background-color: @WHITE@; color: @INK@; border: 1px solid @SURFACE_BORDER@; selection-background-color: @TEAL_PALE@; selection-color: @NAVY@; outline: none; }
QCheckBox, QRadioButton { spacing: 8px; border: 2px solid transparent; border-radius: 4px; padding: 0 3px; }
QCheckBox:disabled, QRadioButton:disabled { color: @DISABLED@; }
QCheckBox::indicator, QRadioButton::indicator { width: 17px; height: 17px; }

QGroupBox { margin-top: 18px; padding: 20px 14px 14px 14px; background-color: @SURFACE_SOFT@; border: 1px solid @SURFACE_BORDER@; border-radius: 8px; font-weight: 600; color: @NAVY@; }
QGroupBox QLabel { background: transparent; }
QGroupBox QCheckBox, QGroupBox QRadioButton { background-color: @SURFACE_SOFT@; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 12px; padding: 0 6px; background-color: @PAPER@; }
QTabWidget::pane { border: none; border-top: 1px solid @SURFACE_BORDER@; background-color: @WHITE@; top: -1px; }
QTabBar::tab { min-height: 16px; padding: 6px 12px; margin-right: 4px; color: @MUTED@; background: transparent; border: none; border-bottom: 2px solid transparent; }
QTabBar::tab:hover { color: @NAVY@; background-color: @TEAL_PALE@; }
QTabBar::tab:selected { color: @NAVY@; font-weight: 700; background-color: @WHITE@; border-bottom: 3px solid @TEAL@; }

QTableView, QTreeView { background-color: @WHITE@; alternate-background-color: @CREAM@; border: 1px solid @SURFACE_BORDER@; border-radius: 8px; gridline-color: @TABLE_GRID@; outline: none; }
QTableView::item, QTreeView::item { padding: 5px 7px; border: none; }
QTableView::item:selected, QTreeView::item:selected { background-color: @TEAL_PALE@; color: @NAVY@; }
QHeaderView::section, QTableCornerButton::section { padding: 8px; color: @NAVY@; background-color: @CREAM@; font-weight: 600; border: none; border-bottom: 1px solid @SURFACE_BORDER@; }

QFrame[frameShape="4"], QFrame[frameShape="5"] { background-color: @SURFACE_BORDER@; border: none; }
QSplitter::handle { background-color: @SURFACE_BORDER@; }
QStatusBar { color: @MUTED@; background-color: @CREAM@; border-top: 1px solid @SURFACE_BORDER@; padding: 2px 6px; }
QStatusBar::item { border: none; }
QStatusBar QLabel { color: @MUTED@; background: transparent; }
QProgressBar { color: @INK@; background-color: @CREAM@; text-align: center; border: 1px solid @SURFACE_BORDER@; border-radius: 6px; }
QProgressBar::chunk { background-color: @TEAL@; border-radius: 6px; }
QToolTip { color: @WHITE@; background-color: @NAVY@; border: 1px solid @NAVY_HOVER@; padding: 4px; }
QScrollArea, QStackedWidget { border: none; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
QScrollBar::handle:vertical { background-color: #b8c4c1; min-height: 28px; border-radius: 5px; }
QScrollBar::handle:vertical:hover { background-color: @MUTED@; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }

QFrame[dashboardCard="true"] { background-color: @WHITE@; border: 1px solid @SURFACE_BORDER@; border-radius: 8px; }
QFrame[dashboardCard="true"] QLabel { background: transparent; }
QLabel[metricValue="true"] { color: @NAVY@; }
QFrame[dashboardStatusPanel="true"] { background-color: @SURFACE_SOFT@; border: 1px solid @SURFACE_BORDER@; border-left: 3px solid @TEAL@; border-radius: 8px; }
QFrame[dashboardStatusPanel="true"] QLabel { background: transparent; }
QFrame[settingsSection="true"] { background-color: @SURFACE_SOFT@; border: 1px solid @SURFACE_BORDER@; border-radius: 8px; }
QFrame[settingsSection="true"] QLabel { background: transparent; }
QLabel[settingsSectionTitle="true"] { color: @NAVY@; font-size: 12pt; font-weight: 600; }
)QSS";

// Each placeholder is replaced by the constant of the same name. The trailing "@" delimits each
// name, so "@NAVY@" never matches inside "@NAVY_HOVER@", and the replacement order does not
// matter. A placeholder in the template that is missing from this table stays in the sheet as
// literal text.
constexpr std::array<std::pair<const char*, const char*>, 17> NAMED_COLOURS{{
    {"@NAVY@", NAVY},
    {"@NAVY_HOVER@", NAVY_HOVER},
    {"@INK@", INK},
    {"@MUTED@", MUTED},
    {"@CREAM@", CREAM},
    {"@PAPER@", PAPER},
    {"@WHITE@", WHITE},
    {"@TEAL@", TEAL},
    {"@TEAL_HOVER@", TEAL_HOVER},
    {"@TEAL_PALE@", TEAL_PALE},
    {"@LINE@", LINE},
    {"@DISABLED@", DISABLED},
    {"@ERROR@", ERROR},
    {"@SURFACE_BORDER@", SURFACE_BORDER},
    {"@SURFACE_SOFT@", SURFACE_SOFT},
    {"@TABLE_GRID@", TABLE_GRID},
    {"@FIELD_BORDER@", FIELD_BORDER},
}};

// This object name marks the relayout filter as installed, so repeated calls to
// apply_application_theme add it only once.
constexpr char RELAYOUT_FILTER_NAME[] = "quorvaneItemViewRelayout";

// An item view that lays out its items before it is polished (sizing the window or selecting a
// row during construction does that) measures them without the style sheet's item padding and
// minimum height, and keeps those positions. The items are laid out again once the rules apply:
// the filter sees the polish event before the style handles it, hence the queued call.
class ItemViewRelayout final : public QObject {
public:
    using QObject::QObject;

    // The filter is installed on the application, so it sees the polish event of every object, but
    // only item views react to it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
                // The queued call runs after control returns to the event loop, by which time the
                // style has applied the sheet's item padding and minimum heights. Each polish of a
                // view schedules one layout pass. Qt drops a queued call whose receiver has been
                // destroyed.
                QMetaObject::invokeMethod(view, &QAbstractItemView::doItemsLayout, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QString application_style_sheet() {
    // trimmed() drops the raw string's leading and trailing newlines.
    QString sheet = QString::fromLatin1(STYLE_SHEET_TEMPLATE).trimmed();
    for (const auto& [placeholder, colour] : NAMED_COLOURS) {
        // replace() changes every occurrence, so a colour used in many rules is substituted
        // everywhere in one pass.
        sheet.replace(QLatin1String(placeholder), QLatin1String(colour));
    }
    return sheet;
}

QPalette application_palette() {
    QPalette palette;
    // Each call sets the role for the active, inactive and disabled groups at once through
    // QPalette::All.
    const auto set = [&palette](QPalette::ColorRole role, const char* colour) {
        palette.setColor(QPalette::All, role, QColor(colour));
    };
    set(QPalette::Window, PAPER);
    set(QPalette::WindowText, INK);
    set(QPalette::Base, WHITE);
    set(QPalette::AlternateBase, SURFACE_SOFT);
    set(QPalette::Text, INK);
    set(QPalette::Button, WHITE);
    set(QPalette::ButtonText, NAVY);
    set(QPalette::Highlight, TEAL);
    set(QPalette::HighlightedText, WHITE);
    set(QPalette::ToolTipBase, NAVY);
    set(QPalette::ToolTipText, WHITE);
    set(QPalette::PlaceholderText, MUTED);
    // The disabled overrides must come after the All calls, which would otherwise overwrite them.
    // They keep disabled text in the same colour that the sheet's :disabled rules use.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(DISABLED));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(DISABLED));
    return palette;
}

QFont application_font() {
    // BODY_POINTS sets the point size, and the family is only the first choice in the list below.
    QFont font(QStringLiteral("Segoe UI"), BODY_POINTS);
    // Font matching walks the list in order, so Windows keeps Segoe UI and other systems fall
    // back to their own general-purpose face instead of an arbitrary substitute.
    const QString fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // If the system's general font is the same face, the list names it twice, and matching still
    // settles on the first entry.
    font.setFamilies({QStringLiteral("Segoe UI"), fallback});
    return font;
}

void apply_application_theme(QApplication& app) {
    // The factory returns null when no style has this name, and the current platform style is then
    // kept.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    // Font and palette are set before the style sheet so widgets styled by the sheet start from
    // the themed defaults for anything the sheet leaves unset.
    QApplication::setFont(application_font());
    QApplication::setPalette(application_palette());
    // setStyleSheet replaces the whole application sheet. Anything appended earlier, such as the
    // accessibility focus rule, is lost, which is why the theme has to be applied first.
    app.setStyleSheet(application_style_sheet());
    // The direct-child lookup by object name makes this installation idempotent. The filter is
    // parented to the application, which owns it.
    if (app.findChild<QObject*>(QLatin1String(RELAYOUT_FILTER_NAME), Qt::FindDirectChildrenOnly) == nullptr) {
        auto* filter = new ItemViewRelayout(&app);
        filter->setObjectName(QLatin1String(RELAYOUT_FILTER_NAME));
        app.installEventFilter(filter);
    }
}

// The property is only ever set to true. Rules such as QFrame[dashboardCard="true"] or
// QPushButton[primaryAction="true"] in the sheet react to it.
void set_marker(QWidget* widget, const char* property) {
    if (widget == nullptr) {
        return;
    }
    widget->setProperty(property, true);
    // Property selectors are matched at polish time; a widget already on screen needs a fresh
    // polish to pick up the rules for its new marker.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        QStyle* style = widget->style();
        // Unpolishing before polishing makes the style recompute the sheet rules for the widget,
        // and update() then schedules a repaint with them.
        style->unpolish(widget);
        style->polish(widget);
        widget->update();
    }
}

QFont role_font(const QWidget* widget, qreal points, QFont::Weight weight) {
    // Starting from the widget's own font keeps its family list and other attributes. A null
    // widget falls back to the application font.
    QFont font = widget != nullptr ? widget->font() : QApplication::font();
    // For example, role_font(label, 12, QFont::DemiBold) returns the label's family at 12 points
    // with weight 600, and the fractional size setter also accepts values such as 10.5.
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

void apply_text_role(QWidget* widget, qreal points, QFont::Weight weight) {
    if (widget != nullptr) {
        // A null widget is ignored, which matches the null tolerance of the other helpers here.
        widget->setFont(role_font(widget, points, weight));
    }
}

QLayout* configure_dialog_layout(QLayout* layout) {
    if (layout != nullptr) {
        // All four margins use CARD_PADDING, and SPACE_STANDARD separates the layout's items.
        layout->setContentsMargins(CARD_PADDING, CARD_PADDING, CARD_PADDING, CARD_PADDING);
        layout->setSpacing(SPACE_STANDARD);
    }
    return layout;
}

// An explicitly preferred button wins, but if the box lacks it no fallback is tried and null is
// returned with nothing changed. With NoButton, Save is tried first and then Ok. For an Ok|Cancel
// box this picks Ok, and for a box holding only Close it returns null.
QPushButton* set_dialog_default(QDialogButtonBox* button_box, QDialogButtonBox::StandardButton preferred) {
    if (button_box == nullptr) {
        return nullptr;
    }
    QPushButton* button = nullptr;
    if (preferred != QDialogButtonBox::NoButton) {
        button = button_box->button(preferred);
    } else {
        button = button_box->button(QDialogButtonBox::Save);
        if (button == nullptr) {
            button = button_box->button(QDialogButtonBox::Ok);
        }
    }
    if (button != nullptr) {
        // The default button is the one Enter triggers in a dialog, and the sheet's
        // QPushButton:default rules style it like a primary action.
        button->setAutoDefault(true);
        button->setDefault(true);
    }
    return button;
}

}  // namespace qv::ui_theme
