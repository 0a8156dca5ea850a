#pragma once
// Every message box, question, input and file dialog goes through this interface: the Qt
// implementation shows real dialogs, the scripted one (tests) records what would have been
// shown and answers from a queue, so no test ever blocks on a modal. Texts are shown as plain
// text: messages carry names, memos and senders from clients, files and the database, which
// must never be read as markup. Only a message that asks for it is rich text.
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace qv::ui {

enum class MessageIcon { None, Information, Warning, Critical, Question };

// A message box with custom buttons. `buttons` are the labels in display order; the result
// of `message` is the index of the clicked one, or -1 when the box was closed otherwise.
struct MessageSpec {
    MessageIcon icon = MessageIcon::Information;
    QString title;
    QString text;
    QString informative_text;
    QStringList buttons;  // empty: a single OK button
    int default_button = 0;
    int escape_button = -1;  // the button that Esc activates; -1: none
    bool rich_text = false;  // text and informative text are markup written by the caller
};

class Prompts {
public:
    virtual ~Prompts() = default;

    virtual int message(QWidget* parent, const MessageSpec& spec) = 0;
    // Yes/No question; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          bool default_yes = false) = 0;
    // Single-line text input; nullopt when cancelled.
    virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                            const QString& initial = {}) = 0;
    // Number input with `decimals` places from `minimum` to `maximum`; nullopt when cancelled.
    virtual std::optional<double> get_double(QWidget* parent, const QString& title, const QString& label,
                                             double initial, double minimum, double maximum, int decimals) = 0;
    // File dialogs; an empty text when cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& directory,
                                   const QString& filter) = 0;
    virtual QString existing_directory(QWidget* parent, const QString& caption, const QString& directory) = 0;

    // Conveniences over `message` with one OK button.
    void information(QWidget* parent, const QString& title, const QString& text);
    void warning(QWidget* parent, const QString& title, const QString& text);
    void critical(QWidget* parent, const QString& title, const QString& text);
};

class QtPrompts final : public Prompts {
public:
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
};

}  // namespace qv::ui
