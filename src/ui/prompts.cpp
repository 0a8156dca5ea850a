/*
 * Shows the program's prompts as real Qt dialogs. The three conveniences build a one-OK-button
 * MessageSpec for `message`. `message` sends long plain-text messages to a scrolling dialog of its
 * own and all others to a QMessageBox; either way it answers with the index of the clicked button.
 * The question, text and number prompts build Qt dialogs and set their labels to plain text. The
 * file prompts hand straight on to QFileDialog's static functions, which give an empty string on
 * cancel.
 */
#include <QFileDialog>
#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>

#include "ui/prompts.h"
#include "ui/ui_theme.h"

namespace qv::ui {

// The spec gives no buttons (so a single OK), makes button 0 the default and sets no escape
// button; the index `message` returns is dropped.
void Prompts::information(QWidget* parent, const QString& title, const QString& text) {
    message(parent, MessageSpec{MessageIcon::Information, title, text, {}, {}, 0, -1});
}

void Prompts::warning(QWidget* parent, const QString& title, const QString& text) {
    message(parent, MessageSpec{MessageIcon::Warning, title, text, {}, {}, 0, -1});
}

void Prompts::critical(QWidget* parent, const QString& title, const QString& text) {
    message(parent, MessageSpec{MessageIcon::Critical, title, text, {}, {}, 0, -1});
}

namespace {
// MessageIcon::None, and any value not listed, falls through to NoIcon.
QMessageBox::Icon to_qt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Critical:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}
// The message box sets the format of its main text only; its informative text is a label of its
// own that would otherwise guess the format from the text.
void set_text_format(QMessageBox& box, Qt::TextFormat format) {
    box.setTextFormat(format);
    // The label is found by the object name Qt gives it; if no child has that name, only the main
    // text gets the format.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(format);
    }
}

// The minimum width, in pixels, of the line edit in `get_text`.
constexpr int TEXT_PROMPT_WIDTH = 480;

// A message taller than this many lines scrolls instead of growing past a laptop screen.
constexpr int LONG_MESSAGE_LINES = 18;
// The scroll area may shrink to half this (190 px); the dialog opens at this plus 120 (500 px)
// high and LONG_MESSAGE_WIDTH wide.
constexpr int LONG_MESSAGE_TEXT_HEIGHT = 380;
constexpr int LONG_MESSAGE_WIDTH = 560;

// Lines are the newlines of both texts plus one: 10 in the text and 8 in the informative text make
// 19 > 18, so the message is long. Rich text is never long, so markup always reaches QMessageBox.
bool is_long(const MessageSpec& spec) {
    return !spec.rich_text && spec.text.count(QLatin1Char('\n')) + spec.informative_text.count(QLatin1Char('\n')) + 1 >
                                  LONG_MESSAGE_LINES;
}

// A long message: the icon's place is taken by the title, the text scrolls, the buttons stay
// in view. Answers as the message box does: the index of the pressed button, -1 for none.
int long_message(QWidget* parent, const MessageSpec& spec) {
    QDialog dialog(parent);
    dialog.setWindowTitle(spec.title);
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(&dialog));
    QString text = spec.text;
    if (!spec.informative_text.isEmpty()) {
        text += QStringLiteral("\n\n") + spec.informative_text;
    }
    // The label has no parent yet; setWidget below hands it to the scroll area, which owns it from
    // then on.
    auto* label = new QLabel(text);
    // Plain text only, because `is_long` rejects every rich-text spec.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidget(label);
    // The label follows the viewport's width, so it wraps; text taller than the viewport scrolls
    // instead of stretching the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(LONG_MESSAGE_TEXT_HEIGHT / 2);
    // Stretch 1 gives every extra pixel of height to the text, so the button box stays at the
    // bottom.
    layout->addWidget(scroll, 1);
    auto* box = new QDialogButtonBox(&dialog);
    std::vector<QPushButton*> buttons;
    if (spec.buttons.isEmpty()) {
        buttons.push_back(box->addButton(QDialogButtonBox::Ok));
    } else {
        for (const QString& caption : spec.buttons) {
            buttons.push_back(box->addButton(caption, QDialogButtonBox::ActionRole));
        }
    }
    layout->addWidget(box);
    QPushButton* clicked = nullptr;
    for (QPushButton* button : buttons) {
        // With auto-default off, moving focus between buttons does not change which one Enter
        // presses.
        button->setAutoDefault(false);
        // Capturing by reference is sound here because exec() below blocks until the dialog
        // closes, while `clicked` and `dialog` are still alive.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&clicked, &dialog, button]() {
            clicked = button;
            dialog.accept();
        });
    }
    // With only the standard OK button, that button is the default whatever spec.default_button
    // says. An index out of range leaves no default.
    const int preferred = spec.buttons.isEmpty() ? 0 : spec.default_button;
    if (preferred >= 0 && preferred < static_cast<int>(buttons.size())) {
        buttons[static_cast<std::size_t>(preferred)]->setDefault(true);
    }
    dialog.resize(LONG_MESSAGE_WIDTH, LONG_MESSAGE_TEXT_HEIGHT + 120);
    dialog.exec();
    // `clicked` stays null when the dialog closed without a button press.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (clicked == buttons[i]) {
            return static_cast<int>(i);
        }
    }
    // Closed by Escape or the window's close button.
    return spec.buttons.isEmpty() ? 0 : spec.escape_button;
}

}  // namespace

// The buttons are added in the order of spec.buttons, so each one's position in `buttons` is the
// index returned.
int QtPrompts::message(QWidget* parent, const MessageSpec& spec) {
    if (is_long(spec)) {
        return long_message(parent, spec);
    }
    QMessageBox box(to_qt(spec.icon), spec.title, spec.text, QMessageBox::NoButton, parent);
    if (!spec.informative_text.isEmpty()) {
        box.setInformativeText(spec.informative_text);
    }
    set_text_format(box, spec.rich_text ? Qt::RichText : Qt::PlainText);
    std::vector<QPushButton*> buttons;
    if (spec.buttons.isEmpty()) {
        buttons.push_back(box.addButton(QMessageBox::Ok));
    } else {
        for (int i = 0; i < spec.buttons.size(); ++i) {
            buttons.push_back(box.addButton(spec.buttons[i], QMessageBox::ActionRole));
        }
    }
    // A default or escape index outside the button list is ignored, so no default or escape button
    // is set.
    if (spec.default_button >= 0 && spec.default_button < static_cast<int>(buttons.size())) {
        box.setDefaultButton(buttons[static_cast<std::size_t>(spec.default_button)]);
    }
    if (spec.escape_button >= 0 && spec.escape_button < static_cast<int>(buttons.size())) {
        box.setEscapeButton(buttons[static_cast<std::size_t>(spec.escape_button)]);
    }
    // exec()'s return value is not a button index when custom buttons are used, so the clicked
    // button is matched by pointer instead.
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return static_cast<int>(i);
        }
    }
    // No button matched, for instance when clickedButton() is null.
    return -1;
}

// Only an exec() result of Yes gives true; any other way of closing, Escape included, gives false.
bool QtPrompts::question(QWidget* parent, const QString& title, const QString& text, bool default_yes) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
    set_text_format(box, Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::get_text(QWidget* parent, const QString& title, const QString& label,
                                           const QString& initial) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    dialog.setInputMode(QInputDialog::TextInput);
    // Room for a whole file name as proposed.
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        edit->setMinimumWidth(TEXT_PROMPT_WIDTH);
    }
    // Every label is set to plain text, the prompt label included, so the caller's text is never
    // read as markup.
    for (auto* text_label : dialog.findChildren<QLabel*>()) {
        text_label->setTextFormat(Qt::PlainText);
    }
    // Cancel or closing gives nullopt; an accepted empty field gives an empty string, not nullopt.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue();
}

std::optional<double> QtPrompts::get_double(QWidget* parent, const QString& title, const QString& label,
                                            double initial, double minimum, double maximum, int decimals) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setDoubleDecimals(decimals);
    // The range is set before the value so that `initial` is checked against this range and not
    // against an earlier one.
    dialog.setDoubleRange(minimum, maximum);
    dialog.setDoubleValue(initial);
    for (auto* text_label : dialog.findChildren<QLabel*>()) {
        text_label->setTextFormat(Qt::PlainText);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.doubleValue();
}

QString QtPrompts::open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                  const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString QtPrompts::save_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                  const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

QString QtPrompts::existing_directory(QWidget* parent, const QString& caption, const QString& directory) {
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

}  // namespace qv::ui
