#pragma once
// Prompts for tests: records every prompt and answers from a queue of scripted answers.
#include <deque>
#include <vector>

#include "ui/prompts.h"

namespace qv::ui {

struct ShownPrompt {
    enum class Kind { Message, Question, Text, Number, OpenFile, SaveFile, Directory };
    Kind kind = Kind::Message;
    MessageIcon icon = MessageIcon::None;
    QString title;
    QString text;
    QString informative_text;
    QStringList buttons;
    QWidget* parent = nullptr;
    bool rich_text = false;  // the message asked for its texts to be read as markup
    QString initial;         // the initial value of a text or number input; a save dialog's proposal
};

class ScriptedPrompts final : public Prompts {
public:
    // Queued answers, consumed in order: a button index (message), Yes or No (question), a text
    // (text input and file dialogs; a number input reads it as a number, clamped to its range and
    // rounded to its decimals as a spin box would) or a cancel. With the queue empty a message gets its escape
    // button (or -1), a question No, an input or file dialog a cancel.
    struct Answer {
        enum class Kind { Button, Question, Text, Cancel } kind = Kind::Cancel;
        int button = -1;
        bool yes = false;
        QString text;
    };

    void push_button(int index) { answers_.push_back({Answer::Kind::Button, index, false, {}}); }
    void push_question(bool yes) { answers_.push_back({Answer::Kind::Question, -1, yes, {}}); }
    void push_text(const QString& text) { answers_.push_back({Answer::Kind::Text, -1, false, text}); }
    void push_cancel() { answers_.push_back({}); }
    const std::vector<ShownPrompt>& shown() const { return shown_; }
    const ShownPrompt& last() const { return shown_.back(); }
    void clear() { shown_.clear(); }
    std::size_t pending_answers() const { return answers_.size(); }

    int message(QWidget* parent, const MessageSpec& spec) override;
    bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes) override;
    std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    std::optional<double> get_double(QWidget* parent, const QString& title, const QString& label, double initial,
                                     double minimum, double maximum, int decimals) override;
    QString open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                           const QString& filter) override;
    QString save_file_name(QWidget* parent, const QString& caption, const QString& directory,
                           const QString& filter) override;
    QString existing_directory(QWidget* parent, const QString& caption, const QString& directory) override;

private:
    Answer next();
    std::optional<QString> next_text();

    std::deque<Answer> answers_;
    std::vector<ShownPrompt> shown_;
};

}  // namespace qv::ui
