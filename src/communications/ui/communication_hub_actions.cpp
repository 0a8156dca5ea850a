// The hub's actions on the selected communications: assign a case, mark ignored, create time
// entries, open the details. Each bulk change runs in one transaction.
#include <QComboBox>

#include <SQLiteCpp/Exception.h>

#include "common/database.h"
#include "common/errors.h"
#include "communications/communication_hub_helpers.h"
#include "communications/communication_to_time.h"
#include "communications/ui/communication_details_dialog.h"
#include "communications/ui/communication_hub.h"
#include "records/ui/case_selectors.h"
#include "records/workflow_validation.h"
#include "ui/page_context.h"
#include "ui/prompts.h"

namespace qv::communications_ui {

namespace {

namespace framework = communication_framework;
namespace helpers = communication_hub_helpers;
namespace to_time = communication_to_time;

// Runs one bulk change in a single transaction; false when the database refused any part of
// it, in which case nothing is kept.
template <class Change>
bool all_or_nothing(SQLite::Database& db, Change&& change) {
    // The commit is reached only when the change returns normally. Any of the four caught
    // exception types leaves the transaction uncommitted, so none of the change is kept.
    try {
        db::Transaction transaction(db);
        change();
        transaction.commit();
    } catch (const SQLite::Exception&) {
        // Only these four exception types become false. Any other exception leaves this function
        // and reaches the caller.
        return false;
    } catch (const DatabaseError&) {
        return false;
    } catch (const ConstraintError&) {
        return false;
    } catch (const ValidationError&) {
        return false;
    }
    return true;
}

// A selected communication that can become a time entry, with the hours it would bill.
struct TimeEntryCandidate {
    long long id;
    long long case_id;
    // Always above zero, because the scan below drops zero and empty results.
    double hours;
    // An empty string when the communication has no memo.
    std::string memo;
};

// The caller compares already_billed with the selection size to tell "all billed" apart from the
// other reasons nothing was eligible.
struct TimeEntryCandidates {
    std::vector<TimeEntryCandidate> eligible;
    std::size_t already_billed = 0;
    // The message of the first stored duration that is not valid hours; nothing else is read then.
    std::optional<QString> invalid_duration;
};

// Which of the communications can become time entries: linked to a case, not ignored, not yet
// billed, with valid hours (the recorded duration, or the type's default hours).
TimeEntryCandidates time_entry_candidates(SQLite::Database& db, const std::vector<long long>& ids) {
    TimeEntryCandidates candidates;
    // Candidates keep the order of the ids, so entries are later created top to bottom.
    for (long long id : ids) {
        const auto c = framework::get_communication_by_id(db, id);
        // Missing, unlinked and ignored communications are counted nowhere: neither eligible nor
        // already billed.
        if (!c || !c->linked_case_id || helpers::effective_billing_status(c->billing_status) == "ignored") {
            continue;
        }
        // A time entry found by the communication id, or one with the same source and external id,
        // marks the communication as billed.
        if (to_time::get_time_entry_by_communication_id(db, id) ||
            (c->external_id && to_time::get_time_entry_by_source_external_id(db, c->source, *c->external_id))) {
            ++candidates.already_billed;
            continue;
        }
        workflow_validation::NumericInput hours_input;
        // Uses the recorded duration when there is one; otherwise the default hours of the entry
        // type mapped from the source. When that type has no default, 0.0 is used, which the
        // positive check below drops.
        if (!helpers::duration_not_recorded(c->duration)) {
            hours_input = c->duration;
        } else {
            const std::string entry_type = to_time::communication_source_to_entry_type(c->source);
            hours_input = helpers::default_hours_for_entry_type(entry_type).value_or(0.0);
        }
        std::optional<double> hours;
        try {
            // The first invalid duration ends the scan at once. The caller then shows only that
            // message and discards any candidates already gathered.
            hours = workflow_validation::validated_hours(hours_input, true, "Stored duration");
        } catch (const ValidationError& e) {
            candidates.invalid_duration = QString::fromUtf8(e.what());
            return candidates;
        }
        // No hours, or zero hours, skips the communication silently, without counting it.
        if (hours && *hours > 0.0) {
            candidates.eligible.push_back({id, *c->linked_case_id, *hours, c->memo.value_or(std::string())});
        }
    }
    return candidates;
}

}  // namespace

// Flow: selection, case dialog, confirmation, one transaction over all ids, status, refresh.
// Leaving at any prompt changes nothing.
void CommunicationHubDialog::assign_selected_case() {
    const QString title = QStringLiteral("Assign Case");
    const std::vector<long long> ids = selected_ids();
    if (ids.empty()) {
        ui_.page.prompts.information(this, title, QStringLiteral("Select one or more communications."));
        return;
    }
    AssignCaseDialog dialog(ui_.page.db, static_cast<int>(ids.size()), this);
    // A run_dialog set on the context takes the place of the plain modal exec, so callers can
    // supply how the dialog runs.
    const auto& run = ui_.run_dialog ? ui_.run_dialog : records_ui::DialogRunner(records_ui::exec_dialog);
    if (run(dialog) != QDialog::Accepted) {
        return;
    }
    // Empty when the "No linked case" entry is chosen; that empty value is passed on as is and
    // unlinks.
    const std::optional<long long> case_id = records_ui::case_id_of(dialog.case_selector()->currentData());
    // The same shown text goes into both the confirmation and the status message.
    const QString choice = dialog.case_selector()->currentText();
    const QString count = communications_count(ids.size());
    if (!ui_.page.prompts.question(
            this, QStringLiteral("Confirm Assignment"),
            QStringLiteral("Assign ") + count + QStringLiteral(" to ") + choice + QStringLiteral("?"),
            false)) {
        return;
    }
    // Every selected id is updated in one transaction. One refused update leaves all of them as
    // they were.
    const bool assigned = all_or_nothing(ui_.page.db, [&]() {
        for (long long id : ids) {
            framework::update_communication_linked_case(ui_.page.db, id, case_id);
        }
    });
    if (!assigned) {
        ui_.page.prompts.warning(this, QStringLiteral("Assign Failed"),
                                 QStringLiteral("The selected communications could not be assigned."));
        return;
    }
    set_status(QStringLiteral("Assigned ") + count + QStringLiteral(" to ") + choice + QStringLiteral("."));
    // Refreshes so the table and the active filters reflect the new links.
    refresh_table();
}

void CommunicationHubDialog::ignore_selected() {
    const std::vector<long long> ids = selected_ids();
    if (ids.empty()) {
        ui_.page.prompts.information(this, QStringLiteral("Mark Ignored"),
                                     QStringLiteral("Select one or more communications."));
        return;
    }
    const QString count = communications_count(ids.size());
    if (!ui_.page.prompts.question(this, QStringLiteral("Confirm Ignore"),
                                   QStringLiteral("Mark ") + count + QStringLiteral(" ignored?"), false)) {
        return;
    }
    // Billed ones too: their time entries stay as they are.
    const bool ignored = all_or_nothing(ui_.page.db, [&]() {
        for (long long id : ids) {
            // The status is overwritten whatever it was before, so already ignored rows are simply
            // set again.
            framework::update_communication_billing_status(ui_.page.db, id, "ignored");
        }
    });
    if (!ignored) {
        ui_.page.prompts.warning(this, QStringLiteral("Ignore Failed"),
                                 QStringLiteral("The selected communications could not be updated."));
        return;
    }
    set_status(QStringLiteral("Marked ") + count + QStringLiteral(" ignored."));
    refresh_table();
}

// The whole action runs inside run_reported_operation tagged TIME_ENTRY_CREATE.
[[gnu::noinline]] void CommunicationHubDialog::create_selected_time_entries() {
    run_reported_operation(ui_, TIME_ENTRY_CREATE, [&]() {
        const QString title = QStringLiteral("Create Time Entries");
        const std::vector<long long> ids = selected_ids();
        if (ids.empty()) {
            ui_.page.prompts.information(this, title, QStringLiteral("Select communications first."));
            return;
        }
        const auto create_failed = [&]() {
            ui_.page.prompts.warning(this, QStringLiteral("Create Failed"),
                                     QStringLiteral("No time entries were created."));
        };

        TimeEntryCandidates candidates;
        // The scan runs inside all_or_nothing too, so a database error while reading ends as "No
        // time entries were created". A bad duration does not reach here: the scan catches it
        // itself.
        const bool read =
            all_or_nothing(ui_.page.db, [&]() { candidates = time_entry_candidates(ui_.page.db, ids); });
        const auto& eligible = candidates.eligible;
        const std::size_t already_billed = candidates.already_billed;
        const std::optional<QString>& invalid_duration = candidates.invalid_duration;
        // Checked first, because a failed scan leaves the candidates only partly filled.
        if (!read) {
            create_failed();
            return;
        }
        // One bad stored duration blocks the whole action, even when other selected rows are
        // eligible.
        if (invalid_duration) {
            ui_.page.prompts.warning(
                this, QStringLiteral("Invalid Stored Duration"),
                *invalid_duration + QStringLiteral(" Open the communication details and correct it first."));
            return;
        }
        // For example, 3 selected and 3 billed gives this message. 3 selected with 2 billed and 1
        // unlinked falls to the general message below.
        if (eligible.empty() && already_billed == ids.size()) {
            // Everything selected is billed already: say so rather than list the other reasons.
            ui_.page.prompts.information(
                this, title,
                ids.size() == 1 ? QStringLiteral("The selected communication already has a time entry.")
                                : QStringLiteral("The selected communications already have time entries."));
            return;
        }
        if (eligible.empty()) {
            ui_.page.prompts.information(
                this, title,
                QStringLiteral("No selection is linked, unlogged, and configured with valid hours."));
            return;
        }
        // The same count is used in the question and in the status after creation.
        const QString n = QString::number(eligible.size());
        const QString question = eligible.size() == 1
                                     ? QStringLiteral("Create 1 time entry?")
                                     : QStringLiteral("Create ") + n + QStringLiteral(" time entries?");
        if (!ui_.page.prompts.question(this, QStringLiteral("Confirm Time Entries"), question, false)) {
            return;
        }
        // Every eligible entry is created in one transaction, or none of them is.
        const bool created = all_or_nothing(ui_.page.db, [&]() {
            for (const TimeEntryCandidate& item : eligible) {
                to_time::create_time_entry_from_communication(ui_.page.db, item.id, item.case_id, item.hours,
                                                              item.memo);
            }
        });
        if (!created) {
            create_failed();
            return;
        }
        // The callback runs only after the commit, once per created entry, so a case with several
        // new entries is notified several times.
        for (const TimeEntryCandidate& item : eligible) {
            if (ui_.time_entry_created) {
                ui_.time_entry_created(item.case_id);
            }
        }
        set_status(QStringLiteral("Created ") + n + QStringLiteral(" time entry/entries."));
        refresh_table();
    });
}

void CommunicationHubDialog::open_selected_communication() {
    const std::vector<long long> ids = selected_ids();
    // Zero or several selected rows both get the same prompt.
    if (ids.size() != 1) {
        ui_.page.prompts.information(this, QStringLiteral("Open Details"),
                                     QStringLiteral("Select one communication."));
        return;
    }
    // The callback refreshes the hub's table; open_communication_details decides when to call it.
    open_communication_details(
        ui_, ids.front(), [this]() { refresh_table(); }, this);
}

}  // namespace qv::communications_ui
