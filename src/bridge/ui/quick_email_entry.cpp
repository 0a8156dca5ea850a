/*
 * Logs time for an e-mail that the Outlook bridge hands to the application, through a dialog in
 * which the user picks a case, hours and a memo. handle_email_from_bridge checks again whether the
 * e-mail is already logged, then open_quick_email_time_entry_dialog loads the cases, ranks
 * suggestions from earlier entries by the same sender and runs QuickEmailEntryDialog. On OK,
 * save_quick_entry writes the communication, links it to the case, inserts the time entry and
 * marks it billed in one transaction; on cancel, keep_for_review stores only the communication,
 * unlinked, so it can be billed later. Both paths report through the page's status line or warning
 * prompts.
 */
#include "bridge/ui/quick_email_entry.h"

#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "bridge/outlook_endpoints.h"
#include "common/database.h"
#include "common/errors.h"
#include "communications/communication_defaults.h"
#include "communications/communication_framework.h"
#include "records/cases.h"
#include "records/ui/hours_field.h"
#include "ui/prompts.h"

namespace qv::bridge_ui {

namespace {

namespace framework = qv::communication_framework;

void warn_already_logged(QuickEmailContext& context) {
    // main_window is an optional callback; without it the warning has no parent window.
    context.page.prompts.warning(context.page.main_window ? context.page.main_window() : nullptr,
                                 ALREADY_LOGGED_TITLE, ALREADY_LOGGED_TEXT);
}

bool is_selected(const QuickEmailContext& context, long long case_id) {
    // False when no selection callback is set, so nothing is reloaded in that case.
    return context.selected_case && context.selected_case() == case_id;
}

void reload_if_selected(QuickEmailContext& context, long long case_id) {
    if (is_selected(context, case_id) && context.reload_time_entries) {
        context.reload_time_entries();
    }
}

// The values the dialog collected, passed together to save_quick_entry.
struct QuickEntry {
    long long case_id = 0;
    std::string date;
    double hours = 0;
    std::string memo;
    std::string sender;
    std::string outlook_entry_id;
};

// One transaction: the communication (or the one captured earlier), its entry, billed.
void save_quick_entry(SQLite::Database& db, const QuickEntry& entry) {
    db::Transaction transaction(db);
    // The time entry below takes its sender, memo and entry id from this context rather than from
    // the raw fields.
    const auto communication = framework::OutlookProvider().create_communication_context(nlohmann::json{
        {"sender", entry.sender},
        {"outlook_entry_id", entry.outlook_entry_id},
        {"timestamp", entry.date},
        {"linked_case_id", entry.case_id},
        {"memo", entry.memo},
    });
    // This one id is used for linking, for the time entry and for the billing status.
    const long long communication_id = framework::create_or_get_communication(db, communication).record.id;
    // One kept for review earlier is billed to the case chosen now.
    framework::update_communication_linked_case(db, communication_id, entry.case_id);
    bridge::insert_email_time_entry(db, bridge::EmailTimeEntry{
                                            .case_id = entry.case_id,
                                            .date = entry.date,
                                            .hours = entry.hours,
                                            .memo = communication.memo.value_or(""),
                                            .sender = communication.sender.value_or(""),
                                            .outlook_entry_id = communication.external_id.value_or(""),
                                            .communication_id = communication_id,
                                        });
    // Marked billed only after the time entry exists; commit follows, so a failure at any earlier
    // step leaves nothing committed.
    framework::update_communication_billing_status(db, communication_id, "billed");
    transaction.commit();
}

// A cancelled entry: the e-mail waits in the hub, unbilled and unlinked, instead of leaving no
// trace. An e-mail captured before stays as it is.
void keep_for_review(QuickEmailContext& context, const QString& sender, const QString& outlook_entry_id,
                     const QString& memo) {
    try {
        db::Transaction transaction(context.page.db);
        // The timestamp is today's date, not the e-mail's own date, written as month-day-year, the
        // same format the saved entries use.
        const auto communication = framework::OutlookProvider().create_communication_context(nlohmann::json{
            {"sender", sender.toStdString()},
            {"outlook_entry_id", outlook_entry_id.toStdString()},
            {"timestamp", QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")).toStdString()},
            {"memo", memo.trimmed().toStdString()},
        });
        // created is false when the e-mail was already stored; the status line is then left
        // unchanged.
        const bool created = framework::create_or_get_communication(context.page.db, communication).created;
        transaction.commit();
        if (created) {
            context.page.set_status(KEPT_FOR_REVIEW_STATUS);
        }
    } catch (const SQLite::Exception& e) {
        context.page.set_status(ADD_FAILED_STATUS + QString::fromUtf8(e.what()));
    } catch (const ValidationError& e) {
        context.page.set_status(ADD_FAILED_STATUS + QString::fromUtf8(e.what()));
    } catch (const PayloadError& e) {
        context.page.set_status(ADD_FAILED_STATUS + QString::fromUtf8(e.what()));
    }
}

}  // namespace

std::vector<SenderCaseSuggestion> get_case_suggestions_for_sender(SQLite::Database& db,
                                                                  const QString& sender) {
    // Ranks cases by how many earlier time entries from this exact sender string they hold and
    // keeps the top three: a sender with entries in five cases yields three suggestions, most-used
    // first, and a sender never seen yields an empty list.
    SQLite::Statement query(db,
                            "SELECT cases.id, cases.name, COUNT(*) AS entry_count FROM time_entries "
                            "JOIN cases ON cases.id = time_entries.case_id WHERE time_entries.sender = ? "
                            "GROUP BY cases.id, cases.name ORDER BY entry_count DESC LIMIT 3");
    // Bound as a parameter, so the sender text from the request is never spliced into the SQL.
    query.bind(1, sender.toStdString());
    std::vector<SenderCaseSuggestion> suggestions;
    while (query.executeStep()) {
        suggestions.push_back({query.getColumn(0).getInt64(),
                               QString::fromStdString(query.getColumn(1).getString()),
                               query.getColumn(2).getInt64()});
    }
    return suggestions;
}

void handle_email_from_bridge(QuickEmailContext& context, const QString& sender,
                              const QString& outlook_entry_id, const QString& subject) {
    // The request was answered before this runs; another save may have logged the e-mail since.
    if (bridge::outlook_email_already_logged(context.page.db, outlook_entry_id.toStdString())) {
        warn_already_logged(context);
        return;
    }
    open_quick_email_time_entry_dialog(context, sender, outlook_entry_id, subject);
}

void handle_email_time_saved_from_bridge(QuickEmailContext& context, long long case_id) {
    // Only the displayed case's list is reloaded; a save to another case just updates the status.
    reload_if_selected(context, case_id);
    context.page.set_status(ADDED_FROM_OUTLOOK_STATUS);
}

void open_quick_email_time_entry_dialog(QuickEmailContext& context, const QString& sender,
                                        const QString& outlook_entry_id, const QString& subject) {
    SQLite::Database& db = context.page.db;
    std::vector<std::pair<long long, QString>> cases;
    for (const auto& row : cases::get_case_rows(db)) {
        cases.emplace_back(row.id, QString::fromStdString(row.name));
    }
    // With no case there is nothing to bill to, so no dialog opens and no communication is kept.
    if (cases.empty()) {
        context.page.set_status(NO_CASE_STATUS);
        return;
    }
    QWidget* parent = context.page.main_window ? context.page.main_window() : nullptr;
    QuickEmailEntryDialog dialog(context.page.prompts, sender, get_case_suggestions_for_sender(db, sender),
                                 cases, communication_defaults::resolve_default_hours("Email"), parent);
    dialog.set_subject(subject);
    // A supplied run_dialog replaces records_ui::exec_dialog as the way the dialog is run.
    const auto& run =
        context.run_dialog ? context.run_dialog : records_ui::DialogRunner(records_ui::exec_dialog);
    if (run(dialog) != QDialog::Accepted) {
        // The memo typed before cancelling is kept with the communication.
        keep_for_review(context, sender, outlook_entry_id, dialog.memo());
        return;
    }
    const auto case_id = dialog.case_id();
    // accept_if_valid accepts only once a case is chosen, so this return matters only for a runner
    // that reports Accepted without one.
    if (!case_id) {
        return;
    }
    try {
        save_quick_entry(
            db, QuickEntry{
                    .case_id = *case_id,
                    .date = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")).toStdString(),
                    .hours = dialog.hours(),
                    .memo = dialog.memo().toStdString(),
                    .sender = sender.toStdString(),
                    .outlook_entry_id = outlook_entry_id.toStdString(),
                });
    } catch (const SQLite::Exception& e) {
        // A constraint violation during the save is read as the e-mail having been logged
        // meanwhile, and gets the same warning as the early check.
        if (db::is_constraint_violation(e)) {
            warn_already_logged(context);
        } else {
            context.page.set_status(ADD_FAILED_STATUS + QString::fromUtf8(e.what()));
        }
        return;
    } catch (const ConstraintError&) {
        warn_already_logged(context);
        return;
    } catch (const ValidationError& e) {
        context.page.prompts.warning(parent, QUICK_EMAIL_TITLE, QString::fromUtf8(e.what()));
        return;
    } catch (const PayloadError& e) {
        context.page.prompts.warning(parent, QUICK_EMAIL_TITLE, QString::fromUtf8(e.what()));
        return;
    }
    // Reached only when save_quick_entry returned, that is, after its commit.
    reload_if_selected(context, *case_id);
    context.page.set_status(ADDED_STATUS);
}

QuickEmailEntryDialog::QuickEmailEntryDialog(ui::Prompts& prompts, const QString& sender,
                                             const std::vector<SenderCaseSuggestion>& suggestions,
                                             const std::vector<std::pair<long long, QString>>& cases,
                                             double default_hours, QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("quickEmailEntryDialog"));
    setWindowTitle(QUICK_EMAIL_TITLE);
    resize(400, 350);
    auto* layout = new QVBoxLayout(this);

    // The sender comes from the task pane's request: shown as it is, never read as markup.
    sender_label_ = new QLabel(QStringLiteral("Sender: ") + sender, this);
    sender_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(sender_label_);
    subject_label_ = new QLabel(this);
    subject_label_->setObjectName(QStringLiteral("quickEmailSubject"));
    subject_label_->setTextFormat(Qt::PlainText);
    subject_label_->setWordWrap(true);
    // Stays hidden until set_subject receives a subject that is not empty.
    subject_label_->hide();
    layout->addWidget(subject_label_);
    layout->addWidget(new QLabel(QStringLiteral("Suggested Cases:"), this));

    case_selector_ = new QComboBox(this);
    case_selector_->setObjectName(QStringLiteral("quickEmailCase"));
    for (const auto& [id, name] : cases) {
        // Each item carries its case id as data; case_id() reads it back and findData looks it up.
        case_selector_->addItem(name, QVariant::fromValue(id));
    }
    // The case the sender's e-mails went to most; without one no case, so the user chooses: the
    // first case by name would put one client's e-mail on another client's matter.
    case_selector_->setPlaceholderText(QStringLiteral("Choose a case"));
    // With suggestions, the most-used case is preselected; if that case is not in the list,
    // findData gives -1. Index -1 shows the placeholder and leaves currentData invalid.
    case_selector_->setCurrentIndex(
        suggestions.empty() ? -1 : case_selector_->findData(QVariant::fromValue(suggestions.front().case_id)));

    for (const auto& suggestion : suggestions) {
        // A button reads "&" as the start of a mnemonic; a case name shows its ampersands.
        QString name = suggestion.name;
        // "R&D" becomes "R&&D", so with four entries the button reads "R&D (4)".
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* button = new QPushButton(
            name + QStringLiteral(" (") + QString::number(suggestion.count) + QStringLiteral(")"), this);
        const long long id = suggestion.case_id;
        // The id is captured by value; a click selects that case in the combo box and does nothing
        // if the case is absent.
        connect(button, &QPushButton::clicked, this, [this, id] {
            const int index = case_selector_->findData(QVariant::fromValue(id));
            if (index >= 0) {
                case_selector_->setCurrentIndex(index);
            }
        });
        suggestion_buttons_.push_back(button);
        layout->addWidget(button);
    }
    if (suggestions.empty()) {
        no_suggestions_ = new QLabel(QStringLiteral("No suggestions yet."), this);
        layout->addWidget(no_suggestions_);
    }

    layout->addWidget(new QLabel(QStringLiteral("Or choose any case:"), this));
    layout->addWidget(case_selector_);

    layout->addWidget(new QLabel(QStringLiteral("Hours:"), this));
    // The Billable range bounds what read_hours_or_warn accepts later.
    hours_field_ = new records_ui::HoursField(records_ui::HoursField::Range::Billable, this);
    hours_field_->setObjectName(QStringLiteral("quickEmailHours"));
    hours_field_->set_hours(default_hours);
    layout->addWidget(hours_field_);

    layout->addWidget(new QLabel(QStringLiteral("Memo:"), this));
    memo_edit_ = new QPlainTextEdit(this);
    memo_edit_->setObjectName(QStringLiteral("quickEmailMemo"));
    layout->addWidget(memo_edit_);

    button_box_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes through accept_if_valid instead of accept, so the dialog stays open until a case and
    // valid hours are given.
    connect(button_box_, &QDialogButtonBox::accepted, this, &QuickEmailEntryDialog::accept_if_valid);
    connect(button_box_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(button_box_);
}

void QuickEmailEntryDialog::set_subject(const QString& subject) {
    // One line, as Outlook shows it; a longer text from the request is cut, never at half a
    // character.
    constexpr int SHOWN_CHARACTERS = 300;
    // simplified() turns line breaks and runs of whitespace into single spaces and trims both
    // ends, so a folded subject shows on one line.
    QString shown = subject.simplified();
    if (shown.isEmpty()) {
        subject_label_->clear();
        subject_label_->hide();
        return;
    }
    if (shown.size() > SHOWN_CHARACTERS) {
        // Counts UTF-16 code units: for a 400-unit subject whose unit at index 299 is the first
        // half of an emoji, the cut falls at 299, so the whole pair is dropped before the ellipsis
        // is added.
        const int cut = shown.at(SHOWN_CHARACTERS - 1).isHighSurrogate() ? SHOWN_CHARACTERS - 1 : SHOWN_CHARACTERS;
        shown = shown.left(cut) + QChar(0x2026);
    }
    subject_label_->setText(QStringLiteral("Subject: ") + shown);
    subject_label_->show();
}

std::optional<long long> QuickEmailEntryDialog::case_id() const {
    // The placeholder state (index -1) gives an invalid variant, so having no case yields nullopt.
    const QVariant selected = case_selector_->currentData();
    if (!selected.isValid()) {
        return std::nullopt;
    }
    return selected.toLongLong();
}

void QuickEmailEntryDialog::accept_if_valid() {
    if (!case_id()) {
        prompts_.warning(this, QUICK_EMAIL_TITLE, CHOOSE_CASE_TEXT);
        case_selector_->setFocus();
        return;
    }
    std::optional<double> hours;
    // read_hours_or_warn shows its own warning on bad input; returning here keeps the dialog open.
    if (!records_ui::read_hours_or_warn(*hours_field_, prompts_, this, hours)) {
        return;
    }
    // An empty hours result is stored as 0.0.
    hours_ = hours.value_or(0.0);
    accept();
}

QString QuickEmailEntryDialog::memo() const {
    // Returned as typed; keep_for_review trims it before storing, while the save path hands it to
    // the provider unchanged.
    return memo_edit_->toPlainText();
}

}  // namespace qv::bridge_ui
