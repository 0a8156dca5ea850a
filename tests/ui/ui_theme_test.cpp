/*
 * Checks the application theme by rendering widgets and reading back pixels, fonts and sizes.
 * ThemeTest's SetUp applies the theme to the shared application before each test. Each test then
 * places widgets in a RenderHost window, shows it, and samples colours at chosen points with
 * colour_at or from a grab of the window. Fills and borders are compared exactly, while text
 * colour is found with strongest_ink and compared within INK_TOLERANCE, because glyph edges blend
 * into the background. Further tests cover the property markers the sheet selects on, minimum
 * control heights, list item heights, heading and role fonts, and which dialog button becomes the
 * default.
 */
#include "ui/ui_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "render_host.h"
#include "ui/dashboard_styles.h"
#include "ui/ui_accessibility.h"

namespace {

using namespace qv::ui_theme;
using qv::test::RenderHost;

// The theme is reapplied before each test because tests such as BaseStyleIsFusion clear the style
// sheet and others add rules to the shared application.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override { apply_application_theme(*qApp); }
};

// Warnings collected while capture_warning is installed. The test that reads them clears the list
// first.
QStringList captured_warnings;
void capture_warning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        captured_warnings.append(message);
    }
}

TEST_F(ThemeTest, StyleSheetParsesWithAndWithoutTheFocusRule) {
    captured_warnings.clear();
    // Only messages raised between installing and restoring the handler are captured: applying the
    // sheet, adding the focus rule, and polishing the three widgets on show.
    const QtMessageHandler previous = qInstallMessageHandler(capture_warning);
    apply_application_theme(*qApp);
    qv::ui_accessibility::install_accessibility(*qApp);
    RenderHost host;
    host.add(new QPushButton(QStringLiteral("Open")));
    host.add(new QComboBox);
    host.add(new QTableWidget(2, 2));
    host.show();
    qInstallMessageHandler(previous);
    for (const QString& warning : captured_warnings) {
        // Any failure to parse the combined sheet would appear as such a warning once the widgets
        // are polished.
        EXPECT_FALSE(warning.contains(QStringLiteral("Could not parse"))) << warning.toStdString();
    }
}

TEST_F(ThemeTest, BaseStyleIsFusion) {
    // While a style sheet is set, the application style is the sheet's wrapper around the base.
    qApp->setStyleSheet(QString());
    // Once the sheet is cleared, name() reports the base style itself. It is lowered so the
    // comparison does not depend on case.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

// One rendered check: a factory for the widget, a point to sample in the widget's own coordinates,
// and the colour expected there as a name string.
struct RenderedRule {
    const char* name;
    std::function<QWidget*()> make;
    std::function<QPoint(const QWidget*)> point;
    const char* colour;
};

// Three pixels below the top, inside the border, where a button's fill shows.
QPoint top_centre(const QWidget* w) {
    return {w->width() / 2, 3};
}
// Row 0, on the top border itself.
QPoint top_edge(const QWidget* w) {
    return {w->width() / 2, 0};
}
QPoint centre(const QWidget* w) {
    return {w->width() / 2, w->height() / 2};
}
// Five pixels in from the right at mid height, clear of text that starts at the left.
QPoint right_inside(const QWidget* w) {
    return {w->width() - 5, w->height() / 2};
}
// Column 1, on a left border or an edge stripe.
QPoint left_edge(const QWidget* w) {
    return {1, w->height() / 2};
}

TEST_F(ThemeTest, RulesDrawTheirColours) {
    const std::vector<RenderedRule> rules = {
        {"push button", [] { return new QPushButton(QStringLiteral("Open")); }, top_centre, WHITE},
        {"primary action", [] { return mark_primary_action(new QPushButton(QStringLiteral("Save"))); },
         top_centre, NAVY},
        {"default button",
         [] {
             auto* button = new QPushButton(QStringLiteral("OK"));
             button->setDefault(true);
             return button;
         },
         top_centre, NAVY},
        {"destructive action border",
         [] { return mark_destructive_action(new QPushButton(QStringLiteral("Delete"))); }, top_edge,
         "#d9b7b2"},
        {"disabled primary action",
         [] {
             auto* button = mark_primary_action(new QPushButton(QStringLiteral("Save")));
             button->setEnabled(false);
             return button;
         },
         top_centre, "#eef1ef"},
        {"editable line edit", [] { return new QLineEdit; }, right_inside, WHITE},
        {"read-only line edit",
         [] {
             auto* edit = new QLineEdit;
             edit->setReadOnly(true);
             return edit;
         },
         right_inside, CREAM},
        {"read-only text edit",
         [] {
             auto* edit = new QTextEdit;
             edit->setReadOnly(true);
             edit->setFixedHeight(60);
             return edit;
         },
         centre, CREAM},
        {"horizontal line",
         [] {
             auto* line = new QFrame;
             line->setFrameShape(QFrame::HLine);
             return line;
         },
         centre, SURFACE_BORDER},
        {"group box panel", [] { return new QGroupBox(QStringLiteral("Billing")); }, centre, SURFACE_SOFT},
        {"dashboard card",
         [] {
             auto* card = qv::dashboard_styles::mark_dashboard_card(new QFrame);
             card->setFixedHeight(40);
             return card;
         },
         centre, WHITE},
        {"dashboard status panel edge",
         [] {
             auto* panel = qv::dashboard_styles::mark_dashboard_status_panel(new QFrame);
             panel->setFixedHeight(40);
             return panel;
         },
         left_edge, TEAL},
        {"settings section",
         [] {
             auto* section = mark_settings_section(new QFrame);
             section->setFixedHeight(40);
             return section;
         },
         centre, SURFACE_SOFT},
        {"menu bar",
         [] {
             auto* bar = new QMenuBar;
             bar->addMenu(QStringLiteral("&File"));
             return bar;
         },
         right_inside, NAVY},
        {"status bar", [] { return new QStatusBar; }, centre, CREAM},
        {"progress bar chunk",
         [] {
             auto* bar = new QProgressBar;
             bar->setValue(100);
             return bar;
         },
         [](const QWidget* w) { return QPoint(6, w->height() / 2); }, TEAL},
        {"sidebar",
         [] {
             auto* sidebar = new QListWidget;
             sidebar->setObjectName(QStringLiteral("commandCenterSidebar"));
             sidebar->setFixedHeight(60);
             return sidebar;
         },
         centre, NAVY},
    };
    for (const RenderedRule& rule : rules) {
        SCOPED_TRACE(rule.name);
        RenderHost host;
        QWidget* widget = host.add(rule.make());
        host.show();
        // QColor::name() gives a lower-case #rrggbb string, so expected colours must be written
        // the same way to match.
        EXPECT_EQ(host.colour_at(widget, rule.point(widget)).name(), QString::fromLatin1(rule.colour));
    }
}

TEST_F(ThemeTest, TableHeaderSectionsAreCream) {
    RenderHost host;
    auto* table = host.add(new QTableWidget(2, 2));
    table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Hours")});
    host.show();
    QHeaderView* header = table->horizontalHeader();
    // Three pixels in from the header's left and three above its bottom, inside the first section.
    // The point is mapped to table coordinates because colour_at maps from the widget it is given.
    const QPoint inside_section = header->mapTo(table, QPoint(3, header->height() - 3));
    EXPECT_EQ(host.colour_at(table, inside_section).name(), QString::fromLatin1(CREAM));
}

// The colour a text is drawn in: of the pixels in `area` of `image`, the one farthest from the
// background colour. Glyph stems are drawn in the text colour itself; their edges only blend it
// towards the background.
QColor strongest_ink(const QImage& image, const QRect& area, const QColor& background) {
    // farthest starts at -1 so the first pixel is always taken, and an area with no text returns a
    // pixel equal to the background. The distance is the sum of channel gaps: against white, a
    // stem pixel (40,40,40) scores 645 and an edge pixel (180,180,180) scores 225, so the stem
    // wins.
    QColor ink = background;
    int farthest = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > farthest) {
                farthest = distance;
                ink = c;
            }
        }
    }
    return ink;
}

// The largest gap in any one channel: (10,20,30) against (20,50,25) gives 30.
int largest_channel_difference(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Well inside the difference between the enabled and the disabled text colours, well above the
// rounding of blended glyph edges.
constexpr int INK_TOLERANCE = 30;

struct TextColourRow {
    const char* name;
    std::function<QWidget*()> make;
    const char* enabled;
};

// The sheet's colours replace the palette's, its disabled group too: each control the sheet
// colours must draw its text in the disabled colour once disabled, as the palette would.
TEST_F(ThemeTest, DisabledControlsDrawTheirTextInTheDisabledColour) {
    const QString sample = QStringLiteral("HILL 1111");
    const std::vector<TextColourRow> rows = {
        {"line edit", [&] { return new QLineEdit(sample); }, INK},
        {"date edit",
         [] {
             auto* edit = new QDateEdit(QDate(2026, 1, 11));
             edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
             edit->setCalendarPopup(true);
             return edit;
         },
         INK},
        {"spin box",
         [] {
             auto* spin = new QDoubleSpinBox;
             spin->setValue(11.11);
             return spin;
         },
         INK},
        {"combo box",
         [&] {
             auto* combo = new QComboBox;
             combo->addItem(sample);
             return combo;
         },
         INK},
        {"check box", [&] { return new QCheckBox(sample); }, INK},
        {"push button", [&] { return new QPushButton(sample); }, NAVY},
    };
    for (const TextColourRow& row : rows) {
        SCOPED_TRACE(row.name);
        RenderHost host;
        // Two copies of the same control, the second one disabled, share one window so both are
        // read from a single grab.
        QWidget* enabled = host.add(row.make());
        QWidget* disabled = host.add(row.make());
        disabled->setEnabled(false);
        host.show();
        // A text cursor is drawn in a colour of its own.
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        const QImage image = host.window().grab().toImage();
        // For a 200 by 30 control at window position (10, 20), the area starts at (14, 24) and is
        // 116 wide (200 - 4 - 80) and 22 high. The right two fifths are dropped to skip arrows.
        const auto ink_of = [&](const QWidget* widget) {
            // The text side of the control, clear of its border and of any arrow at its right.
            const QRect area = QRect(widget->mapTo(&host.window(), QPoint(0, 0)), widget->size())
                                   .adjusted(4, 4, -widget->width() * 2 / 5, -4);
            // The area's top-left pixel is read as the background the ink is measured against.
            const QColor background = image.pixelColor(area.topLeft());
            return strongest_ink(image, area, background);
        };
        const QColor enabled_ink = ink_of(enabled);
        const QColor disabled_ink = ink_of(disabled);
        // While enabled, the push button is expected in NAVY and the other controls in INK. Once
        // disabled, all of them are expected in DISABLED.
        EXPECT_LE(largest_channel_difference(enabled_ink, QColor(row.enabled)), INK_TOLERANCE)
            << enabled_ink.name().toStdString();
        EXPECT_LE(largest_channel_difference(disabled_ink, QColor(DISABLED)), INK_TOLERANCE)
            << disabled_ink.name().toStdString();
    }
}

TEST_F(ThemeTest, DisabledMenuEntriesDrawInTheDisabledColour) {
    QMenu menu;
    QAction* backup = menu.addAction(QStringLiteral("Backup Data"));
    QAction* exit = menu.addAction(QStringLiteral("Exit Hill"));
    backup->setEnabled(false);
    // The menu is never shown, so it is polished and sized by hand for the grab to draw styled
    // entries at their action geometry.
    menu.ensurePolished();
    menu.resize(menu.sizeHint());
    const QImage image = menu.grab().toImage();
    const auto ink_of = [&](QAction* action) {
        const QRect area = menu.actionGeometry(action).adjusted(2, 2, -2, -2);
        // The menu's background is taken as WHITE rather than sampled.
        return strongest_ink(image, area, QColor(WHITE));
    };
    const QColor enabled_ink = ink_of(exit);
    const QColor disabled_ink = ink_of(backup);
    EXPECT_LE(largest_channel_difference(enabled_ink, QColor(INK)), INK_TOLERANCE)
        << enabled_ink.name().toStdString();
    EXPECT_LE(largest_channel_difference(disabled_ink, QColor(DISABLED)), INK_TOLERANCE)
        << disabled_ink.name().toStdString();
}

// The focus rule draws a 2 px border around a focused check box; the label must keep its room, or
// the border cuts off its last letter.
TEST_F(ThemeTest, FocusBorderLeavesTheCheckBoxLabelWhole) {
    qv::ui_accessibility::install_accessibility(*qApp);
    RenderHost host;
    auto* row = new QWidget;
    auto* row_layout = new QHBoxLayout(row);
    // No margins and a stretch after the check box keep the box at its own width, so the border
    // sits right against the end of the label.
    row_layout->setContentsMargins(0, 0, 0, 0);
    auto* check = new QCheckBox(QStringLiteral("Set case start date"));
    row_layout->addWidget(check);
    row_layout->addStretch(1);
    // A second focusable widget lets focus be moved away, so the label can be measured unfocused
    // first.
    auto* other = host.add(new QPushButton(QStringLiteral("Other")));
    host.add(row);
    host.show();
    host.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window()));

    // Columns holding text ink, clear of where the border is drawn: dark, and not the teal of the
    // border or of a focus frame.
    const auto ink_columns = [&]() {
        QApplication::processEvents();
        const QImage image = check->grab().toImage();
        int first = -1;
        int last = -1;
        // The scan skips three pixels on each side, where the border is drawn. A column counts as
        // ink at its first matching pixel, and the scan then moves to the next column.
        for (int x = 3; x < image.width() - 3; ++x) {
            for (int y = 3; y < image.height() - 3; ++y) {
                const QColor c = image.pixelColor(x, y);
                // A lightness under 160 picks dark text. Green exceeding red by less than 40
                // rejects teal, whose green stands well above its red.
                if (c.lightness() < 160 && c.green() - c.red() < 40) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
            }
        }
        return std::pair{first, last};
    };
    other->setFocus();
    const auto [first_plain, last_plain] = ink_columns();
    check->setFocus();
    ASSERT_TRUE(check->hasFocus());
    const auto [first_focused, last_focused] = ink_columns();
    ASSERT_GE(first_plain, 0);
    // The span from the first to the last ink column must match the unfocused span, and the last
    // ink must end before the 4-pixel border zone at the right.
    EXPECT_EQ(last_focused - first_focused, last_plain - first_plain);
    EXPECT_LT(last_focused, check->width() - 4) << "the label runs into the border";
}

// A control factory and the outer height the control must be shown at.
struct MinimumHeight {
    const char* name;
    std::function<QWidget*()> make;
    int height;
};

// Minimum heights are outer heights: the padding and border of a rule must not inflate them.
TEST_F(ThemeTest, ControlsAreAsHighAsTheirMinimum) {
    const std::vector<MinimumHeight> rows = {
        {"push button", [] { return new QPushButton(QStringLiteral("Open")); }, BUTTON_MIN_HEIGHT},
        {"line edit", [] { return new QLineEdit; }, CONTROL_MIN_HEIGHT},
        {"combo box", [] { return new QComboBox; }, CONTROL_MIN_HEIGHT},
        {"spin box", [] { return new QSpinBox; }, CONTROL_MIN_HEIGHT},
        {"date edit", [] { return new QDateEdit; }, CONTROL_MIN_HEIGHT},
    };
    for (const MinimumHeight& row : rows) {
        SCOPED_TRACE(row.name);
        RenderHost host;
        QWidget* widget = host.add(row.make());
        host.show();
        // The height read here is the one set after the widget was polished and laid out in the
        // shown window.
        EXPECT_EQ(widget->height(), row.height);
    }
}

// Items laid out before the list is polished (as the main window's sidebar is, when it selects
// its first page during construction) must still get the style sheet's item height.
TEST_F(ThemeTest, ListItemsLaidOutBeforePolishGetTheirStyledHeight) {
    struct Row {
        const char* object_name;
        int item_height;
    };
    // The sidebar's rule gives 38 px items, and an unnamed list is expected at the general item
    // height of CONTROL_MIN_HEIGHT.
    for (const Row& row : {Row{"commandCenterSidebar", 38}, Row{"", CONTROL_MIN_HEIGHT}}) {
        SCOPED_TRACE(row.object_name);
        RenderHost host;
        auto* list = new QListWidget;
        list->setObjectName(QLatin1String(row.object_name));
        list->addItems({QStringLiteral("Dashboard"), QStringLiteral("Cases"), QStringLiteral("Invoices")});
        list->setFixedHeight(200);
        host.add(list);
        // Selecting a row before show lays out the items while the list is still unpolished, which
        // is the case under test.
        list->setCurrentRow(0);
        host.show();
        const QRect first = list->visualItemRect(list->item(0));
        const QRect second = list->visualItemRect(list->item(1));
        EXPECT_EQ(first.height(), row.item_height);
        // Comparing the tops of consecutive items checks their spacing too, not only the height of
        // the first rect.
        EXPECT_EQ(second.top() - first.top(), row.item_height);
    }
}

// A marker's expected dynamic property name and the call that sets it.
struct MarkerRow {
    const char* property;
    std::function<QWidget*(QWidget*)> mark;
};

TEST_F(ThemeTest, MarkersSetOnlyTheirPropertyAndTheSheetSelectsOnIt) {
    namespace ds = qv::dashboard_styles;
    const std::vector<MarkerRow> rows = {
        {"primaryAction", [](QWidget* w) { return mark_primary_action(w); }},
        {"destructiveAction", [](QWidget* w) { return mark_destructive_action(w); }},
        {"pageHeading", [](QWidget* w) { return mark_page_heading(w); }},
        {"sectionHeading", [](QWidget* w) { return mark_section_heading(w); }},
        {"secondaryText", [](QWidget* w) { return mark_secondary_text(w); }},
        {"settingsSection", [](QWidget* w) { return mark_settings_section(w); }},
        {"settingsSectionTitle", [](QWidget* w) { return mark_settings_section_title(w); }},
        {"dashboardCard", [](QWidget* w) { return ds::mark_dashboard_card(w); }},
        {"metricValue", [](QWidget* w) { return ds::mark_metric_value(w); }},
        {"dashboardStatusPanel", [](QWidget* w) { return ds::mark_dashboard_status_panel(w); }},
    };
    const QString sheet = application_style_sheet();
    for (const MarkerRow& row : rows) {
        SCOPED_TRACE(row.property);
        QPushButton widget(QStringLiteral("Delete"));
        const QString text_before = widget.text();
        EXPECT_EQ(row.mark(&widget), &widget);
        EXPECT_EQ(widget.property(row.property), QVariant(true));
        // The list of dynamic properties must hold exactly this one name, so a marker sets no
        // other property.
        EXPECT_EQ(widget.dynamicPropertyNames(), QList<QByteArray>{QByteArray(row.property)});
        EXPECT_EQ(widget.text(), text_before);
        // The sheet must contain a selector on the property, written as [name="true"].
        EXPECT_TRUE(sheet.contains(QStringLiteral("[%1=\"true\"]").arg(QLatin1String(row.property))));
    }
    // A null widget passes through as null. The template argument is spelled out because nullptr
    // alone cannot deduce the widget type.
    EXPECT_EQ(mark_primary_action<QPushButton>(nullptr), nullptr);
}

// A widget already on screen picks up the rules of a marker set afterwards.
TEST_F(ThemeTest, MarkingAShownWidgetRestylesIt) {
    RenderHost host;
    auto* button = host.add(new QPushButton(QStringLiteral("Save")));
    auto* panel = host.add(new QFrame);
    panel->setFixedHeight(40);
    host.show();
    // These asserts first establish that the unmarked button and frame draw WHITE and PAPER, so
    // the later change can only come from the markers.
    ASSERT_EQ(host.colour_at(button, top_centre(button)).name(), QString::fromLatin1(WHITE));
    ASSERT_EQ(host.colour_at(panel, left_edge(panel)).name(), QString::fromLatin1(PAPER));

    mark_primary_action(button);
    qv::dashboard_styles::mark_dashboard_status_panel(panel);
    // One round of events lets the restyle take effect before sampling again.
    QApplication::processEvents();
    EXPECT_EQ(host.colour_at(button, top_centre(button)).name(), QString::fromLatin1(NAVY));
    EXPECT_EQ(host.colour_at(panel, left_edge(panel)).name(), QString::fromLatin1(TEAL));
}

TEST_F(ThemeTest, HeadingRulesSetTheirFonts) {
    struct Row {
        const char* name;
        std::function<void(QLabel*)> prepare;
        int pixel_size;    // -1: sized in points
        qreal point_size;  // -1: sized in pixels
        int weight;
    };
    const std::vector<Row> rows = {
        {"header title", [](QLabel* l) { l->setObjectName(QStringLiteral("quorvaneAppTitle")); }, 22, -1,
         700},
        {"page heading", [](QLabel* l) { mark_page_heading(l); }, 20, -1, 700},
        {"section heading", [](QLabel* l) { mark_section_heading(l); }, -1, 12, 600},
        {"settings section title", [](QLabel* l) { mark_settings_section_title(l); }, -1, 12, 600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RenderHost host;
        auto* label = host.add(new QLabel(QStringLiteral("Cases")));
        row.prepare(label);
        host.show();
        // Headings sized in pixels are checked through pixelSize and those sized in points through
        // pointSizeF; only the one that applies is compared.
        if (row.pixel_size > 0) {
            EXPECT_EQ(label->font().pixelSize(), row.pixel_size);
        } else {
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(), row.point_size);
        }
        EXPECT_EQ(label->font().weight(), row.weight);
    }
}

TEST_F(ThemeTest, RoleFontCopiesTheWidgetFontWithSizeAndWeight) {
    QLabel label(QStringLiteral("Active Cases"));
    QFont base = label.font();
    base.setItalic(true);
    label.setFont(base);

    // role_font returns a changed copy. Size and weight are replaced, the italic set on the label
    // carries over, and the label's own font is left as it was. When no weight is given it is
    // Normal.
    const QFont role = role_font(&label, 9.5, QFont::DemiBold);
    EXPECT_DOUBLE_EQ(role.pointSizeF(), 9.5);
    EXPECT_EQ(role.weight(), QFont::DemiBold);
    EXPECT_TRUE(role.italic());
    EXPECT_EQ(label.font(), base);
    EXPECT_EQ(role_font(&label, 12).weight(), QFont::Normal);

    // apply_text_role changes the label's font in place, with the same size and weight rules.
    apply_text_role(&label, 22, QFont::Bold);
    EXPECT_DOUBLE_EQ(label.font().pointSizeF(), 22);
    EXPECT_EQ(label.font().weight(), QFont::Bold);
}

TEST_F(ThemeTest, ApplicationFontKeepsSegoeUiFirst) {
    const QFont font = QApplication::font();
    ASSERT_FALSE(font.families().isEmpty());
    EXPECT_EQ(font.families().front(), QStringLiteral("Segoe UI"));
    EXPECT_GE(font.families().size(), 2);  // a real face where Segoe UI is missing
    EXPECT_EQ(font.pointSize(), BODY_POINTS);
}

// One dialog case: the buttons in the box, the preferred button (NoButton for none), and the
// button expected to become the default.
struct DialogDefaultRow {
    const char* name;
    QDialogButtonBox::StandardButtons buttons;
    QDialogButtonBox::StandardButton preferred;
    QDialogButtonBox::StandardButton expected;  // NoButton: none can be made default
};

TEST_F(ThemeTest, DialogDefaultIsTheTriggeredButtonOnEnter) {
    using B = QDialogButtonBox;
    // Save is chosen over Ok when both are present, and Cancel alone is never made the default. A
    // preferred button missing from the box gives no default at all rather than falling back to
    // another button.
    const std::vector<DialogDefaultRow> rows = {
        {"save and cancel", B::Save | B::Cancel, B::NoButton, B::Save},
        {"ok and cancel", B::Ok | B::Cancel, B::NoButton, B::Ok},
        {"save wins over ok", B::Ok | B::Save | B::Cancel, B::NoButton, B::Save},
        {"cancel only", B::Cancel, B::NoButton, B::NoButton},
        {"preferred apply", B::Apply | B::Ok, B::Apply, B::Apply},
        {"preferred button missing", B::Ok | B::Cancel, B::Save, B::NoButton},
    };
    for (const DialogDefaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        QDialog dialog;
        // configure_dialog_layout returns the layout it was given, so the box can be added to it
        // directly.
        auto* layout = configure_dialog_layout(new QVBoxLayout(&dialog));
        auto* box = new QDialogButtonBox(row.buttons);
        layout->addWidget(box);

        QPushButton* chosen = set_dialog_default(box, row.preferred);
        if (row.expected == B::NoButton) {
            EXPECT_EQ(chosen, nullptr);
            continue;
        }
        ASSERT_EQ(chosen, box->button(row.expected));
        EXPECT_TRUE(chosen->autoDefault());
        for (QAbstractButton* button : box->buttons()) {
            // Exactly one button in the box may be the default. A box built from standard buttons
            // holds QPushButtons, so the static_cast holds.
            EXPECT_EQ(static_cast<QPushButton*>(button)->isDefault(), button == chosen);
        }
        QSignalSpy clicked(chosen, &QPushButton::clicked);
        dialog.show();
        QApplication::processEvents();
        // Return pressed on the dialog must click the chosen default button exactly once.
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(clicked.count(), 1);
    }
}

}  // namespace
