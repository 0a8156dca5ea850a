/*
 * Builds the Settings page's scrolling list of action rows. Each SettingsSectionRow is a styled
 * frame with a plain-text title, a wrapped description and a fixed-width "Open" button whose click
 * is re-emitted as the row's open_requested signal. SettingsSectionList keeps one content widget
 * inside a resizable scroll area, and that widget's vertical layout ends in a stretch. add_section
 * creates a row, inserts it above that stretch and connects the row's signal to the caller's
 * action, so rows appear in the order they were added.
 */
#include "ui/settings_workspace.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv::ui {

SettingsSectionRow::SettingsSectionRow(const QString& title, const QString& description, QWidget* parent)
    : QFrame(parent) {
    // The property is matched by the application style sheet's QFrame[settingsSection="true"]
    // rules, which give the row its soft background, border and rounded corners and make its
    // labels transparent.
    setProperty("settingsSection", true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAccessibleName(title);
    setAccessibleDescription(description);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 13, 16, 13);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    auto* title_label = new QLabel(title, this);
    // Plain text makes a title with markup-like characters show as typed instead of being parsed
    // as rich text.
    title_label->setTextFormat(Qt::PlainText);
    title_label->setProperty("settingsSectionTitle", true);
    title_label->setAccessibleName(title + " setting");
    grid->addWidget(title_label, 0, 0);

    auto* description_label = new QLabel(description, this);
    description_label->setTextFormat(Qt::PlainText);
    description_label->setWordWrap(true);
    description_label->setProperty("secondaryText", true);
    description_label->setAccessibleName(title + " description");
    grid->addWidget(description_label, 1, 0);

    open_button_ = new QPushButton("Open", this);
    open_button_->setFixedWidth(96);
    open_button_->setAccessibleName("Open " + title);
    open_button_->setAccessibleDescription(description);
    // The button sits at row 0, column 1 and spans two rows and one column, so it is centred
    // vertically beside both the title and the description.
    grid->addWidget(open_button_, 0, 1, 2, 1, Qt::AlignVCenter);
    // Column 0 takes all spare width, so the description wraps against the button, while column 1
    // never drops below the button's 96 pixels.
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 96);
    connect(open_button_, &QPushButton::clicked, this, &SettingsSectionRow::open_requested);
}

SettingsSectionList::SettingsSectionList(QWidget* parent) : QScrollArea(parent) {
    setObjectName("settingsSectionList");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName("Settings actions");
    setAccessibleDescription("Scrollable list of Quorvane settings and maintenance actions.");

    // With widget-resizable set and no horizontal scroll bar, the content widget follows the
    // viewport width, so long descriptions wrap instead of scrolling sideways.
    content_ = new QWidget(this);
    content_->setObjectName("settingsSectionContent");
    layout_ = new QVBoxLayout(content_);
    // The 8-pixel right margin keeps rows clear of the vertical scroll bar.
    layout_->setContentsMargins(0, 0, 8, 0);
    layout_->setSpacing(8);
    // This stretch must remain the layout's last item. add_section inserts at count() - 1, and the
    // stretch keeps a short list packed at the top.
    layout_->addStretch(1);
    setWidget(content_);
}

SettingsSectionRow* SettingsSectionList::add_section(const QString& title, const QString& description,
                                                     std::function<void()> action) {
    auto* row = new SettingsSectionRow(title, description, content_);
    // Rows go before the closing stretch.
    layout_->insertWidget(layout_->count() - 1, row);
    // The row is the connection's context object, so the connection ends when the row is
    // destroyed. An empty std::function is tolerated, and the click then does nothing.
    connect(row, &SettingsSectionRow::open_requested, row, [action = std::move(action)]() {
        if (action) {
            action();
        }
    });
    return row;
}

}  // namespace qv::ui
