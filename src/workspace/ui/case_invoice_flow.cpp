/*
 * Walks a user through creating one invoice for a case. It loads the case and its valid uninvoiced
 * entries, then asks for the rate, the PDF name, whether to replace an existing file and a final
 * confirmation. It then hands an InvoiceRequest to invoicing::create_invoice_record. The answers
 * live in one InvoiceAnswers that the loop in ask_answers keeps across "Back" and "Change Rate",
 * and each step returns Step to stop, start over at the rate, or go on. Context hooks, when set,
 * replace the dialog runner and letterhead source and receive refresh, status and failure reports.
 */
#include "workspace/ui/case_invoice_flow.h"

#include <SQLiteCpp/Exception.h>

#include <QPointer>
#include <QWidget>
#include <filesystem>

#include "common/errors.h"
#include "common/path_text.h"
#include "invoicing/invoice_amounts.h"
#include "invoicing/invoice_creation.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/invoice_records.h"
#include "invoicing/invoice_settings.h"
#include "invoicing/pdf_filename.h"
#include "records/cases.h"
#include "records/ui/dialog_runner.h"
#include "ui/page_context.h"
#include "ui/prompts.h"
#include "workspace/case_workspace_rows.h"
#include "workspace/ui/invoice_preview.h"
#include "workspace/ui/invoice_rate_dialog.h"

namespace qv::case_invoice_flow {

namespace fs = std::filesystem;
using case_workspace_window::CaseWorkspaceContext;

namespace {

constexpr char TITLE[] = "Create Invoice";

// Passes the length explicitly, so the conversion does not depend on a terminating null.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The context's letterhead hook, when set, takes priority over the saved invoice settings.
std::string saved_letterhead(const CaseWorkspaceContext& context) {
    if (context.letterhead) {
        return context.letterhead();
    }
    return invoice_letterhead::serialize_letterhead(
        invoice_settings::load_invoice_settings().invoice_letterhead);
}

// The rate dialog, starting at `initial`; nullopt when cancelled.
std::optional<Decimal> ask_rate(CaseWorkspaceContext& context, QWidget* parent, const Decimal& initial) {
    InvoiceRateDialog dialog(context.page.prompts, initial, parent);
    // Uses the context's dialog runner when set, otherwise records_ui::exec_dialog. A dialog
    // accepted without a rate counts as cancelled.
    const auto& run =
        context.run_dialog ? context.run_dialog : records_ui::DialogRunner(records_ui::exec_dialog);
    if (run(dialog) != QDialog::Accepted || !dialog.rate()) {
        return std::nullopt;
    }
    return dialog.rate();
}

// A zero rate still consumes every entry for good; it is asked about on its own.
bool confirm_zero_rate(ui::Prompts& prompts, QWidget* parent, std::size_t entry_count) {
    ui::MessageSpec spec;
    spec.icon = ui::MessageIcon::Warning;
    spec.title = "Zero Hourly Rate";
    spec.text = "The hourly rate is $0.00.";
    spec.informative_text = "The invoice will total $0.00 and still mark " + QString::number(entry_count) +
                            " time " + (entry_count == 1 ? "entry" : "entries") +
                            " as invoiced permanently. Create a zero-rate invoice?";
    // Button 1, Change Rate, is both the default and the escape button, so only choosing button 0
    // returns true. The text reads "1 time entry" or, for example, "3 time entries".
    spec.buttons = {"Use $0.00 Rate", "Change Rate"};
    spec.default_button = 1;
    spec.escape_button = 1;
    return prompts.message(parent, spec) == 0;
}

// Where messages open: over the window that started the flow while it exists. Each answer runs a
// modal loop in which the window may be closed; messages then open over the main window instead.
class MessageOwner {
public:
    MessageOwner(CaseWorkspaceContext& context, QWidget* parent) : context_(context), owner_(parent) {}
    // QPointer becomes null once the widget is destroyed, so each call checks again. Without a
    // main window hook the result is nullptr.
    QWidget* operator()() const {
        if (owner_) {
            return owner_.data();
        }
        return context_.page.main_window ? context_.page.main_window() : nullptr;
    }

private:
    CaseWorkspaceContext& context_;
    QPointer<QWidget> owner_;
};

// What the user answered about the invoice, kept when "Back" asks again.
struct InvoiceAnswers {
    // The first rate dialog starts from zero; later passes start from the last rate typed.
    Decimal rate = Decimal(0).quantize(-2);
    QString name;
    // The sanitized name. `name` keeps the typed text, which seeds the next name prompt and goes
    // into the request.
    std::string file_name;
    // Reset on every pass by decide_overwrite, so a "Replace" answer never outlives the name it
    // was given for.
    bool overwrite = false;
    std::string heading;
    invoicing::InvoiceTotals totals;
};

// The case's eligible entries, the excluded invalid ones accepted; nullopt when there is nothing
// to invoice or the user stops.
std::optional<invoicing::EligibleEntries> entries_to_invoice(SQLite::Database& db, long long case_id,
                                                             ui::Prompts& prompts, const MessageOwner& over) {
    auto entries = invoicing::eligible_uninvoiced_entries(db, case_id);
    if (entries.eligible.empty()) {
        prompts.information(
            over(), TITLE,
            "There are no valid uninvoiced time entries for this case. Correct any entries marked "
            "'Invalid \u2014 edit required' first.");
        return std::nullopt;
    }
    // Up to WARNING_ID_LIMIT ids are named; declining stops the flow with nothing created.
    if (!entries.invalid_entry_ids.empty()) {
        const QString ids = qs(
            case_workspace_rows::join_ids(entries.invalid_entry_ids, case_workspace_rows::WARNING_ID_LIMIT));
        if (!prompts.question(
                over(), "Invalid Entries Excluded",
                "Time entry IDs " + ids +
                    " have invalid hours and will not be included. Create the invoice using only "
                    "valid entries?",
                false)) {
            return std::nullopt;
        }
    }
    return entries;
}

// Stop ends the flow, Again returns to the rate prompt with the answers kept, and Next moves to
// the following step.
enum class Step { Stop, Again, Next };

// The rate (a zero rate confirmed on its own) and the PDF's file name.
Step ask_rate_and_name(CaseWorkspaceContext& context, std::size_t entry_count, const MessageOwner& over,
                       InvoiceAnswers& answers) {
    ui::Prompts& prompts = context.page.prompts;
    const auto typed_rate = ask_rate(context, over(), answers.rate);
    if (!typed_rate) {
        return Step::Stop;
    }
    answers.rate = *typed_rate;
    // Declining a zero rate gives Again. Cancelling the name prompt, or a name that fails
    // sanitizing, gives Stop.
    if (answers.rate.is_zero() && !confirm_zero_rate(prompts, over(), entry_count)) {
        return Step::Again;
    }
    const auto typed_name = prompts.get_text(over(), "Save Invoice As", "PDF filename:", answers.name);
    if (!typed_name) {
        return Step::Stop;
    }
    answers.name = *typed_name;
    try {
        answers.file_name = invoicing::sanitize_pdf_filename(typed_name->toStdString());
    } catch (const ValidationError& e) {
        prompts.information(over(), "Invalid Filename", QString::fromUtf8(e.what()));
        return Step::Stop;
    }
    return Step::Next;
}

// Whether a file of that name may be replaced: never an archived invoice, otherwise when the
// user says so.
Step decide_overwrite(CaseWorkspaceContext& context, long long case_id, const MessageOwner& over,
                      InvoiceAnswers& answers) {
    ui::Prompts& prompts = context.page.prompts;
    answers.overwrite = false;
    // For example, case 42 and "Smith Invoice.pdf" give invoice_root/case-42/Smith Invoice.pdf.
    // symlink_status does not follow links, so a symlink there counts as existing even when its
    // target is missing.
    const fs::path candidate =
        context.invoice_root / ("case-" + std::to_string(case_id)) / path_text::from_utf8(answers.file_name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec))) {
        // A file recorded on any invoice is refused, with no option to replace it.
        if (case_workspace_rows::is_archived_invoice_pdf(context.page.db, candidate)) {
            prompts.information(over(), "Filename Already Archived", qs(std::string(invoicing::ARCHIVED_FILENAME)));
            return Step::Stop;
        }
        if (!prompts.question(over(), "Replace Existing PDF?",
                              "'" + qs(answers.file_name) + "' already exists. Replace this PDF file?", false)) {
            return Step::Stop;
        }
        answers.overwrite = true;
    }
    return Step::Next;
}

// The letterhead in force now (the one the invoice keeps) and the totals, then the look at what
// will be printed. Next when the user creates the invoice, Again on "Back".
Step confirm_invoice(CaseWorkspaceContext& context, const cases::CaseRecord& record,
                     const invoicing::EligibleEntries& entries, const MessageOwner& over, InvoiceAnswers& answers) {
    ui::Prompts& prompts = context.page.prompts;
    try {
        // Parsed and serialized again on every pass, so the heading reflects the letterhead at
        // confirmation time. One that fails to parse stops the flow with its message.
        answers.heading = invoice_letterhead::serialize_letterhead(
            invoice_letterhead::parse_letterhead(std::string_view(saved_letterhead(context))));
        answers.totals = invoicing::invoice_totals(entries.eligible, answers.rate);
    } catch (const ValidationError& e) {
        prompts.warning(over(), "Invoice Not Created", QString::fromUtf8(e.what()));
        return Step::Stop;
    }
    // Fields that cannot be printed are shown first. Refusing them stops the flow; accepting them
    // leads to the preview.
    const auto unprintable = invoice_preview::unprintable_fields(record, answers.heading, entries.eligible);
    if (!unprintable.empty() && !invoice_preview::accept_unprintable(prompts, over(), unprintable)) {
        return Step::Stop;
    }
    const int answer =
        invoice_preview::confirm_invoice(prompts, over(), record, answers.totals, answers.rate, answers.file_name);
    // Any answer other than CREATE is treated as Back.
    return answer == invoice_preview::CREATE ? Step::Next : Step::Again;
}

// Rate, name and the look at what the invoice will be, until the user confirms it or stops;
// "Back" on the confirmation asks again with the answers kept.
std::optional<InvoiceAnswers> ask_answers(CaseWorkspaceContext& context, long long case_id,
                                          const cases::CaseRecord& record,
                                          const invoicing::EligibleEntries& entries, const MessageOwner& over) {
    InvoiceAnswers answers;
    answers.name = qs(record.name) + " Invoice";
    // Each step runs only when the one before returned Next; Again from any step restarts at the
    // rate prompt.
    for (;;) {
        Step step = ask_rate_and_name(context, entries.eligible.size(), over, answers);
        if (step == Step::Next) {
            step = decide_overwrite(context, case_id, over, answers);
        }
        if (step == Step::Next) {
            step = confirm_invoice(context, record, entries, over, answers);
        }
        if (step == Step::Stop) {
            return std::nullopt;
        }
        if (step == Step::Next) {
            return answers;
        }
    }
}

invoicing::InvoiceRequest invoice_request(const CaseWorkspaceContext& context, const cases::CaseRecord& record,
                                          const invoicing::EligibleEntries& entries,
                                          const InvoiceAnswers& answers) {
    invoicing::InvoiceRequest request;
    request.case_record = record;
    request.hourly_rate = answers.rate.to_string();
    request.requested_filename = answers.name.toStdString();
    request.heading = answers.heading;
    request.logger = context.logger;
    // emplace gives the optional an empty list before it is filled. The request thus carries the
    // ids of exactly the entries confirmed, with the subtotal the user saw.
    request.confirmed_entry_ids.emplace();
    for (const auto& entry : entries.eligible) {
        request.confirmed_entry_ids->push_back(entry.id);
    }
    request.confirmed_total = answers.totals.subtotal;
    request.invoice_root = context.invoice_root;
    request.overwrite = answers.overwrite;
    request.pdf_generator = context.pdf_generator;
    request.application_version = context.application_version;
    return request;
}

std::optional<QString> run_flow(CaseWorkspaceContext& context, long long case_id, QWidget* parent,
                                const case_workspace_window::OnSaved& refresh_workspace) {
    ui::Prompts& prompts = context.page.prompts;
    SQLite::Database& db = context.page.db;
    const MessageOwner over(context, parent);

    // The case is read again here, and a case that no longer exists ends the flow with a message.
    const auto record = cases::get_case_record(db, case_id);
    if (!record) {
        prompts.information(over(), TITLE, "This case no longer exists.");
        return std::nullopt;
    }
    const auto entries = entries_to_invoice(db, case_id, prompts, over);
    if (!entries) {
        return std::nullopt;
    }
    const auto answers = ask_answers(context, case_id, *record, *entries, over);
    if (!answers) {
        return std::nullopt;
    }

    // ValidationError and BlockedPdfNameError show their own message. Any other std::exception
    // gets the generic INVOICE_NOT_CREATED text, and anything else goes on to create_case_invoice.
    invoicing::CreatedInvoice created;
    try {
        created = invoicing::create_invoice_record(db, invoice_request(context, *record, *entries, *answers),
                                                   context.clock);
    } catch (const ValidationError& e) {
        prompts.warning(over(), "Invoice Not Created", QString::fromUtf8(e.what()));
        return std::nullopt;
    } catch (const invoicing::BlockedPdfNameError& e) {
        prompts.warning(over(), "Invoice Not Created", QString::fromUtf8(e.what()));
        return std::nullopt;
    } catch (const std::exception&) {
        // Files, the PDF and the database: the procedure has put everything back.
        prompts.warning(over(), "Invoice Not Created", INVOICE_NOT_CREATED);
        return std::nullopt;
    }

    const QString number = qs(created.invoice_number);
    // The workspace is refreshed before the other hooks and the final message, so the new invoice
    // is already listed.
    if (refresh_workspace) {
        refresh_workspace();
    }
    if (context.invoice_created) {
        context.invoice_created();
    }
    if (context.page.set_status) {
        context.page.set_status("Created invoice " + number + ".");
    }
    // Only the file name is shown, not its folder.
    prompts.information(
        over(), "Invoice Created",
        "Invoice " + number + " was saved as:\n" + qs(path_text::to_utf8(created.pdf_path.filename())));
    // Returns the new invoice's number; every stop or failure above returns nullopt.
    return number;
}

}  // namespace

std::optional<QString> create_case_invoice(CaseWorkspaceContext& context, long long case_id, QWidget* parent,
                                           const case_workspace_window::OnSaved& refresh_workspace) {
    // An exception escaping the flow is rethrown when there is no report_unexpected hook. With
    // one, it is reported as INVOICE_CREATE and the caller gets nullopt, as for a cancel.
    try {
        return run_flow(context, case_id, parent, refresh_workspace);
    } catch (...) {
        if (!context.report_unexpected) {
            throw;
        }
        context.report_unexpected(INVOICE_CREATE);
        return std::nullopt;
    }
}

}  // namespace qv::case_invoice_flow
