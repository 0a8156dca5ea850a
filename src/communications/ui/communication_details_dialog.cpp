/*
 * Shows one communication read-only at the top and lets the user change its linked case, hours,
 * billing status and memo, or make a time entry from it. open_communication_details reads the
 * record and looks for an existing time entry, first by communication id and then by source and
 * external id. What it finds decides which of Create Time Entry and Open Existing Time Entry is
 * enabled. Save, Mark Ignored and Create Time Entry each run through run_reported_operation.
 * Database and validation failures that these actions expect are caught inside and shown as
 * warnings; anything else escapes to that wrapper.
 */
#include "communications/ui/communication_details_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "common/database.h"
#include "common/errors.h"
#include "communications/communication_hub_helpers.h"
#include "communications/ui/existing_time_entry_message.h"
#include "records/ui/case_selectors.h"
#include "records/ui/hours_field.h"
#include "records/ui/operation_boundary.h"
#include "records/workflow_validation.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "ui/ui_accessibility.h"
#include "ui/ui_theme.h"

namespace qv::communications_ui {

namespace {

namespace framework = communication_framework;
namespace to_time = communication_to_time;

// The combo box indexes follow this list's order; the dialog finds an index by text and stores the
// selected text as the billing status.
const QStringList BILLING_CHOICES = {QStringLiteral("unbilled"), QStringLiteral("billed"),
                                     QStringLiteral("ignored")};

// An absent value becomes an empty string, so a missing field shows as "Label: " with nothing
// after it.
QString text_of(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// Plain-text format keeps stored values from being read as rich-text markup, and the text stays
// selectable so it can be copied.
QLabel* read_only_line(const QString& label, const QString& value, QWidget* parent) {
    auto* line = new QLabel(label + QStringLiteral(": ") + value, parent);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return line;
}

QString message_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

// catch (...) takes every failure that leaves within_operation. Without a report callback, the
// bare throw raises the original exception again, type unchanged, to the caller.
void run_reported_operation(const CommunicationsUiContext& ui, const char* operation_code,
                            const std::function<void()>& action) {
    try {
        records_ui::within_operation(action);
    } catch (...) {
        if (!ui.report_unexpected) {
            throw;
        }
        ui.report_unexpected(operation_code);
    }
}

CommunicationDetailsDialog::CommunicationDetailsDialog(
    CommunicationsUiContext& ui, const framework::DetailedCommunicationRecord& communication,
    std::optional<to_time::ExistingTimeEntry> existing, std::function<void()> on_saved, QWidget* parent)
    : QDialog(parent),
      ui_(ui),
      communication_(communication),
      existing_(std::move(existing)),
      on_saved_(std::move(on_saved)) {
    setWindowTitle(QStringLiteral("Communication Details"));
    setModal(true);
    resize(560, 650);
    // build_read_only_lines must run first: it installs the dialog's QVBoxLayout, which
    // build_fields and build_buttons fetch through layout() and static_cast.
    build_read_only_lines();
    build_fields();
    build_buttons();
}

void CommunicationDetailsDialog::build_read_only_lines() {
    auto* layout = ui_theme::configure_dialog_layout(new QVBoxLayout(this));
    auto* lines = new QVBoxLayout();
    lines->setSpacing(ui_theme::SPACE_XS);
    const framework::DetailedCommunicationRecord& c = communication_;
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("ID"), QString::number(c.id)},
        {QStringLiteral("Source"), QString::fromStdString(c.source)},
        {QStringLiteral("External ID"), text_of(c.external_id)},
        {QStringLiteral("Sender"), text_of(c.sender)},
        {QStringLiteral("Contact"), text_of(c.contact)},
        {QStringLiteral("Timestamp"), text_of(c.timestamp)},
        {QStringLiteral("Direction"), text_of(c.direction)},
        {QStringLiteral("Created At"), text_of(c.created_at)},
        {QStringLiteral("Updated At"), text_of(c.updated_at)},
    };
    for (const auto& [label, value] : values) {
        lines->addWidget(read_only_line(label, value, this));
    }
    layout->addLayout(lines);
}

void CommunicationDetailsDialog::build_fields() {
    // This cast holds only because build_read_only_lines has already installed a QVBoxLayout on
    // the dialog.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The stretch factor of 1 gives the form all the extra vertical space, so the memo grows when
    // the dialog is resized.
    layout->addLayout(form, 1);

    case_selector_ = new QComboBox(this);
    records_ui::populate_case_dropdown(case_selector_, ui_.page.db);
    // When the linked case is not in the dropdown (index -1), the selector keeps whatever entry
    // populate_case_dropdown left current.
    if (communication_.linked_case_id) {
        const int index = records_ui::find_case_in_dropdown(case_selector_, *communication_.linked_case_id);
        if (index >= 0) {
            case_selector_->setCurrentIndex(index);
        }
    }
    form->addRow(QStringLiteral("Linked Case:"), case_selector_);
    ui_accessibility::set_accessible(case_selector_, QStringLiteral("Linked case"));

    hours_field_ = new records_ui::HoursField(records_ui::HoursField::Range::Duration, this);
    form->addRow(QStringLiteral("Duration / Hours:"), hours_field_);
    ui_accessibility::set_accessible(hours_field_, QStringLiteral("Communication duration or hours"));

    billing_selector_ = new QComboBox(this);
    billing_selector_->addItems(BILLING_CHOICES);
    const int status_index = BILLING_CHOICES.indexOf(QString::fromStdString(
        communication_hub_helpers::effective_billing_status(communication_.billing_status)));
    // A status that is not one of the three choices gives index -1 and falls back to the first
    // choice, "unbilled".
    billing_selector_->setCurrentIndex(status_index >= 0 ? status_index : 0);
    form->addRow(QStringLiteral("Billing Status:"), billing_selector_);
    ui_accessibility::set_accessible(billing_selector_, QStringLiteral("Billing status"));

    memo_edit_ = new QPlainTextEdit(this);
    memo_edit_->setPlainText(text_of(communication_.memo));
    memo_edit_->ensurePolished();
    memo_edit_->setMinimumHeight(90);
    form->addRow(QStringLiteral("Memo:"), memo_edit_);
    ui_accessibility::set_accessible(memo_edit_, QStringLiteral("Communication memo"));

    time_entry_label_ = new QLabel(
        QStringLiteral("Linked Time Entry: ") +
            (existing_ ? QStringLiteral("ID ") + QString::number(existing_->id) : QStringLiteral("None")),
        this);
    time_entry_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(time_entry_label_);

    // Hours are set last, after every widget exists. The dialog is not shown yet, so initial_hours
    // places its warning over parentWidget() and not over this dialog.
    hours_field_->set_hours(initial_hours());
}

void CommunicationDetailsDialog::build_buttons() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Two rows: the time-entry actions, then the actions that store the fields and Cancel.
    auto* entry_row = new QHBoxLayout();
    create_button_ =
        ui_theme::mark_primary_action(new QPushButton(QStringLiteral("Create Time Entry"), this));
    open_existing_button_ = new QPushButton(QStringLiteral("Open Existing Time Entry"), this);
    entry_row->addWidget(create_button_);
    entry_row->addWidget(open_existing_button_);
    entry_row->addStretch(1);
    layout->addLayout(entry_row);

    auto* dialog_row = new QHBoxLayout();
    ignore_button_ = new QPushButton(QStringLiteral("Mark Ignored"), this);
    save_button_ = ui_theme::mark_primary_action(new QPushButton(QStringLiteral("Save"), this));
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    dialog_row->addWidget(ignore_button_);
    dialog_row->addStretch(1);
    dialog_row->addWidget(save_button_);
    dialog_row->addWidget(cancel_button_);
    layout->addLayout(dialog_row);

    // Exactly one of the two time-entry buttons is enabled, depending on whether an entry was
    // found when the dialog opened.
    create_button_->setEnabled(!existing_);
    open_existing_button_->setEnabled(existing_.has_value());
    // Return in any field triggers Save.
    save_button_->setDefault(true);

    connect(save_button_, &QPushButton::clicked, this, [this]() { save(); });
    connect(ignore_button_, &QPushButton::clicked, this, [this]() { mark_ignored(); });
    connect(create_button_, &QPushButton::clicked, this, [this]() { create_time_entry(); });
    connect(open_existing_button_, &QPushButton::clicked, this, [this]() { open_existing_time_entry(); });
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
}

// A stored duration is checked by validated_hours: an empty result shows 0, and a ValidationError
// warns and shows 0. With no stored duration, the default hours for the entry type mapped from the
// source are used, or 0 when that type has none.
double CommunicationDetailsDialog::initial_hours() {
    if (!std::holds_alternative<std::monostate>(communication_.duration)) {
        try {
            return workflow_validation::validated_hours(communication_.duration, false, "Stored duration")
                .value_or(0.0);
        } catch (const ValidationError& e) {
            ui_.page.prompts.warning(
                parentWidget(), QStringLiteral("Invalid Stored Duration"),
                message_of(e) + QStringLiteral(" It has been reset to 0. Review it before saving."));
            return 0.0;
        }
    }
    const std::string entry_type = to_time::communication_source_to_entry_type(communication_.source);
    return communication_hub_helpers::default_hours_for_entry_type(entry_type).value_or(0.0);
}

// Gives nullopt when the selected dropdown entry carries no case id, which create_time_entry
// treats as "no case chosen".
std::optional<long long> CommunicationDetailsDialog::chosen_case() const {
    return records_ui::case_id_of(case_selector_->currentData());
}

void CommunicationDetailsDialog::set_status(const QString& text) const {
    if (ui_.page.set_status) {
        ui_.page.set_status(text);
    }
}

// read_hours_or_warn has already shown its own message when it returns false. `hours > 0.0` is
// false for nullopt, so an empty field and a typed 0 both store no duration; a typed 1.5 stores
// 1.5. commit is reached only when update_communication returns. Failure types other than the
// three caught here leave store and reach run_reported_operation. On success, on_saved_ runs
// before the status text is set and the dialog is accepted.
bool CommunicationDetailsDialog::store() {
    std::optional<double> hours;
    if (!records_ui::read_hours_or_warn(*hours_field_, ui_.page.prompts, this, hours)) {
        return false;
    }
    try {
        db::Transaction transaction(ui_.page.db);
        framework::update_communication(
            ui_.page.db, communication_.id, chosen_case(), memo_edit_->toPlainText().toStdString(),
            billing_selector_->currentText().toStdString(), hours > 0.0 ? hours : std::nullopt);
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        ui_.page.prompts.warning(this, QStringLiteral("Save Failed"), message_of(e));
        return false;
    } catch (const DatabaseError& e) {
        ui_.page.prompts.warning(this, QStringLiteral("Save Failed"), message_of(e));
        return false;
    } catch (const ValidationError& e) {
        ui_.page.prompts.warning(this, QStringLiteral("Save Failed"), message_of(e));
        return false;
    }
    if (on_saved_) {
        on_saved_();
    }
    set_status(QStringLiteral("Communication updated."));
    accept();
    return true;
}

bool CommunicationDetailsDialog::save() {
    bool stored = false;
    // stored stays false when store throws and the failure is reported, so save then returns
    // false.
    run_reported_operation(ui_, COMMUNICATION_EDIT, [&]() { stored = store(); });
    return stored;
}

void CommunicationDetailsDialog::mark_ignored() {
    // The index is looked up by text, so it follows the order of BILLING_CHOICES.
    billing_selector_->setCurrentIndex(BILLING_CHOICES.indexOf(QStringLiteral("ignored")));
    // Mark Ignored always ends the dialog, also when the change could not be stored.
    if (!save()) {
        reject();
    }
}

void CommunicationDetailsDialog::create_time_entry() {
    run_reported_operation(ui_, COMMUNICATION_EDIT, [&]() {
        // The Create button is disabled when an entry exists, but the method can still be called
        // directly, so this check repeats the rule.
        if (existing_) {
            show_existing_time_entry_message(ui_.page.prompts, this, existing_);
            return;
        }
        const auto case_id = chosen_case();
        if (!case_id) {
            ui_.page.prompts.warning(this, QStringLiteral("Select Case"),
                                     QStringLiteral("Choose a case before creating a time entry."));
            return;
        }
        std::optional<double> typed;
        if (!records_ui::read_hours_or_warn(*hours_field_, ui_.page.prompts, this, typed)) {
            return;
        }
        // An empty field gives nullopt, which becomes 0.0 and leads to the "Enter Hours" warning
        // below.
        const double hours = typed.value_or(0.0);
        if (hours <= 0.0) {
            ui_.page.prompts.warning(this, QStringLiteral("Enter Hours"),
                                     QStringLiteral("Enter hours before creating a time entry."));
            return;
        }
        long long entry_id = 0;
        // Both messages are defined once because several catch branches below use each of them.
        const auto already_logged = [&]() {
            ui_.page.prompts.warning(this, QStringLiteral("Already Logged"),
                                     QStringLiteral("This communication already has a time entry."));
        };
        const auto create_failed = [&](const std::exception& e) {
            ui_.page.prompts.warning(this, QStringLiteral("Create Failed"), message_of(e));
        };
        try {
            db::Transaction transaction(ui_.page.db);
            entry_id = to_time::create_time_entry_from_communication(
                ui_.page.db, communication_.id, *case_id, hours, memo_edit_->toPlainText().toStdString());
            transaction.commit();
        } catch (const ConstraintError&) {
            already_logged();
            return;
        } catch (const SQLite::Exception& e) {
            // SQLite's unique-constraint violation is shown as "Already Logged", like
            // ConstraintError; any other SQLite error is shown as "Create Failed".
            if (e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE) {
                already_logged();
            } else {
                create_failed(e);
            }
            return;
        } catch (const DatabaseError& e) {
            create_failed(e);
            return;
        } catch (const ValidationError& e) {
            create_failed(e);
            return;
        }
        // The case id goes to time_entry_created before on_saved_, the status text and the
        // confirmation box, and the dialog closes only after that box.
        if (ui_.time_entry_created) {
            ui_.time_entry_created(*case_id);
        }
        if (on_saved_) {
            on_saved_();
        }
        set_status(QStringLiteral("Time entry created from communication: ") + QString::number(entry_id));
        ui_.page.prompts.information(
            this, QStringLiteral("Time Entry Created"),
            QStringLiteral("Created time entry ID ") + QString::number(entry_id) + QStringLiteral("."));
        accept();
    });
}

void CommunicationDetailsDialog::open_existing_time_entry() {
    // existing_ is the entry found when the dialog opened; it is not read again here.
    show_existing_time_entry_message(ui_.page.prompts, this, existing_);
}

[[gnu::noinline]] void open_communication_details(CommunicationsUiContext& ui, long long communication_id,
                                                  const std::function<void()>& on_saved, QWidget* parent) {
    records_ui::within_operation([&]() {
        // The owner is `parent` when given, else the main window when that callback is set, else
        // no parent.
        QWidget* owner = parent != nullptr ? parent : (ui.page.main_window ? ui.page.main_window() : nullptr);
        const auto communication = framework::get_communication_by_id(ui.page.db, communication_id);
        if (!communication) {
            ui.page.prompts.warning(owner, QStringLiteral("Communication"),
                                    QStringLiteral("Communication not found."));
            return;
        }
        auto existing = to_time::get_time_entry_by_communication_id(ui.page.db, communication_id);
        // The fallback by source and external id runs only when no entry is linked by
        // communication id and the communication has an external id.
        if (!existing && communication->external_id) {
            existing = to_time::get_time_entry_by_source_external_id(ui.page.db, communication->source,
                                                                     *communication->external_id);
        }
        // The dialog lives on this stack frame and is destroyed as soon as the runner returns; an
        // unset run_dialog falls back to exec_dialog.
        CommunicationDetailsDialog dialog(ui, *communication, std::move(existing), on_saved, owner);
        (ui.run_dialog ? ui.run_dialog : records_ui::DialogRunner(records_ui::exec_dialog))(dialog);
    });
}

}  // namespace qv::communications_ui
