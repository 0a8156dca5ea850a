/*
 * Answers prompts in tests. Each override appends a ShownPrompt of what would have been shown,
 * then takes the next queued answer. An answer of the wrong kind is still used up and counts as a
 * cancel: the prompt falls back to its default.
 */
#include "ui/scripted_prompts.h"

#include <algorithm>

namespace qv::ui {

// With the queue empty, the default Answer (kind Cancel) is returned.
ScriptedPrompts::Answer ScriptedPrompts::next() {
    if (answers_.empty()) {
        return {};
    }
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

// Only a Text answer gives a value; Button, Question and Cancel answers give nullopt.
std::optional<QString> ScriptedPrompts::next_text() {
    Answer answer = next();
    if (answer.kind == Answer::Kind::Text) {
        return answer.text;
    }
    return std::nullopt;
}

// A queued button index is returned as it was pushed. Otherwise an OK-only message gives 0, like
// the real long dialog, and any other message gives its escape button.
int ScriptedPrompts::message(QWidget* parent, const MessageSpec& spec) {
    shown_.push_back({ShownPrompt::Kind::Message, spec.icon, spec.title, spec.text, spec.informative_text,
                      spec.buttons, parent, spec.rich_text, {}});
    Answer answer = next();
    if (answer.kind == Answer::Kind::Button) {
        return answer.button;
    }
    if (spec.buttons.isEmpty()) {
        return 0;  // the single OK button
    }
    return spec.escape_button;
}

// `default_yes` plays no part; only a queued Yes gives true.
bool ScriptedPrompts::question(QWidget* parent, const QString& title, const QString& text, bool) {
    shown_.push_back({ShownPrompt::Kind::Question, MessageIcon::Question, title, text, {}, {}, parent, false, {}});
    Answer answer = next();
    return answer.kind == Answer::Kind::Question && answer.yes;
}

std::optional<QString> ScriptedPrompts::get_text(QWidget* parent, const QString& title, const QString& label,
                                                 const QString& initial) {
    shown_.push_back({ShownPrompt::Kind::Text, MessageIcon::None, title, label, {}, {}, parent, false, initial});
    return next_text();
}

std::optional<double> ScriptedPrompts::get_double(QWidget* parent, const QString& title, const QString& label,
                                                  double initial, double minimum, double maximum,
                                                  int decimals) {
    // The initial value is recorded as text with the prompt's decimals: 2.5 with 2 decimals is
    // "2.50".
    shown_.push_back({ShownPrompt::Kind::Number,
                      MessageIcon::None,
                      title,
                      label,
                      {},
                      {},
                      parent,
                      false,
                      QString::number(initial, 'f', decimals)});
    const auto text = next_text();
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    // Text that does not parse as a number after trimming counts as a cancel.
    const double typed = text->trimmed().toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    // " 12.345 " with range 0 to 10 and 2 decimals gives 12.345, clamped to 10, then "10.00", so
    // 10; "3.14159" gives 3.14. std::clamp needs `minimum` <= `maximum`.
    return QString::number(std::clamp(typed, minimum, maximum), 'f', decimals).toDouble();
}

// The directory and filter are not recorded; `save_file_name` records its directory as the initial
// value.
QString ScriptedPrompts::open_file_name(QWidget* parent, const QString& caption, const QString&,
                                        const QString&) {
    shown_.push_back({ShownPrompt::Kind::OpenFile, MessageIcon::None, caption, {}, {}, {}, parent, false, {}});
    return next_text().value_or(QString());
}

QString ScriptedPrompts::save_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                        const QString&) {
    shown_.push_back({ShownPrompt::Kind::SaveFile, MessageIcon::None, caption, {}, {}, {}, parent, false, directory});
    return next_text().value_or(QString());
}

QString ScriptedPrompts::existing_directory(QWidget* parent, const QString& caption, const QString&) {
    shown_.push_back({ShownPrompt::Kind::Directory, MessageIcon::None, caption, {}, {}, {}, parent, false, {}});
    return next_text().value_or(QString());
}

}  // namespace qv::ui
