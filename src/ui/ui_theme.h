#pragma once
// The one look shared by every window: named colours and sizes, the application palette and
// style sheet, and the semantic markers widgets carry instead of local styling. Presentation
// only: nothing here changes behaviour, data or focus order.
#include <QDialogButtonBox>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QLayout;
class QPushButton;
class QWidget;

// wingdi.h defines ERROR as a macro; keep it from mangling the colour constant below.
#pragma push_macro("ERROR")
#undef ERROR

namespace qv::ui_theme {

// Colours. The style sheet is written in terms of these names.
inline constexpr char NAVY[] = "#102a43";
inline constexpr char NAVY_HOVER[] = "#173f5f";
inline constexpr char INK[] = "#21313f";
inline constexpr char MUTED[] = "#60717d";
inline constexpr char CREAM[] = "#f7f4ed";
inline constexpr char PAPER[] = "#fffdf8";
inline constexpr char WHITE[] = "#ffffff";
inline constexpr char TEAL[] = "#187f7a";
inline constexpr char TEAL_HOVER[] = "#126a66";
inline constexpr char TEAL_PALE[] = "#e4f1ee";
inline constexpr char LINE[] = "#d7e0de";
inline constexpr char DISABLED[] = "#6e7c82";
inline constexpr char ERROR[] = "#9c342a";
inline constexpr char SURFACE_BORDER[] = "#e2e8e5";
inline constexpr char SURFACE_SOFT[] = "#fbfaf6";
inline constexpr char TABLE_GRID[] = "#edf1ef";
inline constexpr char FIELD_BORDER[] = "#b6c4c1";

// Spacing and sizes, in pixels.
inline constexpr int SPACE_XS = 4;
inline constexpr int SPACE_SMALL = 8;
inline constexpr int SPACE_STANDARD = 12;
inline constexpr int SPACE_LARGE = 20;
inline constexpr int WINDOW_MARGIN_X = 20;
inline constexpr int WINDOW_MARGIN_TOP = 16;
inline constexpr int WINDOW_MARGIN_BOTTOM = 12;
inline constexpr int CARD_PADDING = 18;
inline constexpr int CONTROL_MIN_HEIGHT = 30;
inline constexpr int BUTTON_MIN_HEIGHT = 32;
inline constexpr int CONTROL_RADIUS = 6;
inline constexpr int PANEL_RADIUS = 8;
inline constexpr int SIDEBAR_RADIUS = 10;

// Type sizes, in points.
inline constexpr int PAGE_TITLE_POINTS = 18;
inline constexpr int PAGE_SUBTITLE_POINTS = 10;
inline constexpr int SECTION_TITLE_POINTS = 12;
inline constexpr int BODY_POINTS = 10;

// Boolean dynamic properties the style sheet selects on.
inline constexpr char PRIMARY_ACTION[] = "primaryAction";
inline constexpr char DESTRUCTIVE_ACTION[] = "destructiveAction";
inline constexpr char PAGE_HEADING[] = "pageHeading";
inline constexpr char SECTION_HEADING[] = "sectionHeading";
inline constexpr char SECONDARY_TEXT[] = "secondaryText";
inline constexpr char SETTINGS_SECTION[] = "settingsSection";
inline constexpr char SETTINGS_SECTION_TITLE[] = "settingsSectionTitle";

// Fusion style, the body font, `application_palette()` and `application_style_sheet()`.
// Called once at start-up before any window exists.
void apply_application_theme(QApplication& app);

QPalette application_palette();
QString application_style_sheet();

// The body font: "Segoe UI" where it exists (Windows), the platform's general font elsewhere.
QFont application_font();

// Sets the boolean property `property` to true and re-polishes an already polished widget, so
// the style sheet rules for the marker take effect at once. Tolerates a null widget.
void set_marker(QWidget* widget, const char* property);

template <class W>
W* mark_primary_action(W* button) {
    set_marker(button, PRIMARY_ACTION);
    return button;
}
template <class W>
W* mark_destructive_action(W* button) {
    set_marker(button, DESTRUCTIVE_ACTION);
    return button;
}
template <class W>
W* mark_page_heading(W* label) {
    set_marker(label, PAGE_HEADING);
    return label;
}
template <class W>
W* mark_section_heading(W* label) {
    set_marker(label, SECTION_HEADING);
    return label;
}
template <class W>
W* mark_secondary_text(W* label) {
    set_marker(label, SECONDARY_TEXT);
    return label;
}
template <class W>
W* mark_settings_section(W* frame) {
    set_marker(frame, SETTINGS_SECTION);
    return frame;
}
template <class W>
W* mark_settings_section_title(W* label) {
    set_marker(label, SETTINGS_SECTION_TITLE);
    return label;
}

// A copy of the widget's font with the given point size (fractions allowed) and weight.
QFont role_font(const QWidget* widget, qreal points, QFont::Weight weight = QFont::Normal);
// Sets `role_font(widget, points, weight)` on the widget.
void apply_text_role(QWidget* widget, qreal points, QFont::Weight weight = QFont::Normal);

// The outer layout of a dialog: CARD_PADDING on every side, SPACE_STANDARD between items.
QLayout* configure_dialog_layout(QLayout* layout);
template <class L>
L* configure_dialog_layout(L* layout) {
    configure_dialog_layout(static_cast<QLayout*>(layout));
    return layout;
}

// Makes `preferred` the default and auto-default button so Enter triggers it. With NoButton the
// preference is Save when the box has one, OK otherwise. Returns the button, or null when the
// box lacks it.
QPushButton* set_dialog_default(QDialogButtonBox* button_box,
                                QDialogButtonBox::StandardButton preferred = QDialogButtonBox::NoButton);

}  // namespace qv::ui_theme

#pragma pop_macro("ERROR")
