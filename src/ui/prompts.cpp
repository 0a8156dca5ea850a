#include <QFileDialog>
#include <QInputDialog>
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
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Critical: return QMessageBox::Critical;
        case MessageIcon::Question: return QMessageBox::Question;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

int QtPrompts::message(QWidget* parent, const MessageSpec& spec) {
    QMessageBox box(to_qt(spec.icon), spec.title, spec.text, QMessageBox::NoButton, parent);
    if (!spec.informative_text.isEmpty()) {
        box.setInformativeText(spec.informative_text);
    }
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
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 default_yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::get_text(QWidget* parent, const QString& title, const QString& label,
                                           const QString& initial) {
    bool ok = false;
    QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return text;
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
