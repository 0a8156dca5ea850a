#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "ui/prompts.h"

namespace qv::ui {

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
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(format);
    }
}

}  // namespace

int QtPrompts::message(QWidget* parent, const MessageSpec& spec) {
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
    if (spec.default_button >= 0 && spec.default_button < static_cast<int>(buttons.size())) {
        box.setDefaultButton(buttons[static_cast<std::size_t>(spec.default_button)]);
    }
    if (spec.escape_button >= 0 && spec.escape_button < static_cast<int>(buttons.size())) {
        box.setEscapeButton(buttons[static_cast<std::size_t>(spec.escape_button)]);
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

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
    for (auto* text_label : dialog.findChildren<QLabel*>()) {
        text_label->setTextFormat(Qt::PlainText);
    }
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
