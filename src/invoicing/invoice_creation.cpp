/*
 * Creates an invoice and its PDF. create_invoice_record validates the rate, heading and filename
 * and checks the PDF's target path. Then, in one write transaction, it refuses archived names and
 * clears a leftover temporary file. It reloads the eligible entries and compares them and their
 * subtotal with what the user confirmed, inserts the invoice and its items, and freezes their
 * codes. Next it writes the PDF under a temporary name and renames it into place, setting any
 * earlier file aside, and links the entries. FileRollback records each file step so any throw
 * before the commit undoes them; after the commit the set-aside file is deleted.
 */
#include "invoicing/invoice_creation.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QDate>
#include <QDateTime>

#include <chrono>
#include <system_error>

#include "common/app_log.h"
#include "common/clock.h"
#include "common/database.h"
#include "common/errors.h"
#include "common/path_text.h"
#include "invoicing/invoice_amounts.h"
#include "invoicing/invoice_letterhead.h"
#include "invoicing/invoice_pdf.h"
#include "invoicing/invoice_records.h"
#include "invoicing/pdf_filename.h"
#include "records/utbms_codes.h"

namespace qv::invoicing {

namespace fs = std::filesystem;
using workflow_validation::validated_currency;

namespace {

// `year` feeds the invoice number and `iso` the created date.
struct LocalDate {
    int year = 0;
    std::string iso;
};

// The local calendar date of one reading of the clock, so the number's year and the invoice
// date always agree.
LocalDate local_date(std::chrono::system_clock::time_point now) {
    // Qt converts the milliseconds since the epoch to the local date.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
    return {date.year(), date.toString(Qt::ISODate).toStdString()};
}

// symlink_status makes a dangling link count as present; an error reading the entry makes it count
// as absent.
bool exists_at(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Drops the last four characters and appends the suffix: "inv-1.pdf" with ".tmp.pdf" gives
// "inv-1.tmp.pdf".
fs::path with_suffix(const fs::path& final_path, std::string_view suffix) {
    std::u8string name = final_path.filename().u8string();
    name.erase(name.size() - 4);  // ".pdf"
    return final_path.parent_path() / fs::path(name + std::u8string(suffix.begin(), suffix.end()));
}

// Lowercases ASCII letters only, so "Invoice.PDF" matches "invoice.pdf" while bytes of non-ASCII
// characters are compared unchanged.
std::string ascii_folded(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

[[noreturn]] void file_exists(const fs::path& path) {
    throw FileError("The file already exists: " + path_text::to_utf8(path));
}

// Where the PDF goes, checked before anything is written.
struct PdfTarget {
    fs::path case_folder;
    fs::path final_path;
    fs::path temporary_path;
    fs::path set_aside_path;
};

// Root "/data/invoices", case 7 and "a.pdf" give the final path "/data/invoices/case-7/a.pdf",
// with "a.tmp.pdf" and "a.previous.pdf" beside it.
PdfTarget prepare_target(const fs::path& invoice_root, long long case_id, const std::string& file_name,
                         bool overwrite) {
    std::error_code ec;
    // The result of create_directories is not checked; if the root is still missing, canonical
    // fails and the single ec test below reports it.
    fs::create_directories(invoice_root, ec);
    const fs::path root = fs::canonical(invoice_root, ec);
    if (ec) {
        throw FileError("The invoice folder could not be created.");
    }
    PdfTarget target;
    target.case_folder = root / ("case-" + std::to_string(case_id));
    fs::create_directories(target.case_folder, ec);
    // The is_directory test catches a plain file already sitting at "case-N".
    if (ec || !fs::is_directory(target.case_folder, ec)) {
        throw FileError("The invoice folder could not be created.");
    }
    const fs::path requested = target.case_folder / path_text::from_utf8(file_name);
    // A link planted at the final name would send the PDF elsewhere.
    if (fs::is_symlink(fs::symlink_status(requested, ec))) {
        throw ValidationError(std::string(INVALID_INVOICE_FILENAME));
    }
    // weakly_canonical resolves ".." and separators, so a name such as "../x.pdf" that leaves the
    // case folder, or that changes on resolution, fails the parent and filename comparison.
    target.final_path = fs::weakly_canonical(requested, ec);
    if (ec || target.final_path.parent_path() != target.case_folder ||
        target.final_path.filename() != requested.filename()) {
        throw ValidationError(std::string(INVALID_INVOICE_FILENAME));
    }
    target.temporary_path = temporary_pdf_path(target.final_path);
    target.set_aside_path = set_aside_pdf_path(target.final_path);
    // Replacing an existing file needs `overwrite`, the file must be a regular file, not a link or
    // folder, and the set-aside name must be free.
    if (exists_at(target.final_path)) {
        if (!overwrite) {
            file_exists(target.final_path);
        }
        if (!fs::is_regular_file(fs::symlink_status(target.final_path, ec))) {
            throw ValidationError(std::string(INVALID_INVOICE_FILENAME));
        }
        if (exists_at(target.set_aside_path)) {
            file_exists(target.set_aside_path);
        }
    }
    return target;
}

// equivalent fails when the stored file does not exist, so the resolved path text is compared as a
// fallback.
bool same_file(const fs::path& stored, const fs::path& final_path) {
    std::error_code ec;
    if (fs::equivalent(stored, final_path, ec)) {
        return true;
    }
    const fs::path resolved = fs::weakly_canonical(stored, ec);
    return !ec && resolved == final_path;
}

// An invoice's PDF is never replaced: neither a file some invoice records as its path, nor a
// name this case's invoices used (their stored paths may come from another data folder).
void refuse_archived_name(SQLite::Database& db, long long case_id, const PdfTarget& target,
                          const std::string& file_name) {
    // Scans every invoice row, comparing names folded to ASCII lowercase.
    const std::string wanted = ascii_folded(file_name);
    SQLite::Statement query(db, "SELECT case_id, pdf_filename, pdf_path FROM invoices");
    while (query.executeStep()) {
        const bool same_case = query.getColumn(0).getInt64() == case_id;
        const std::string stored_name = ascii_folded(query.getColumn(1).getString());
        const fs::path stored_path = path_text::from_utf8(query.getColumn(2).getString());
        const std::string stored_file = ascii_folded(path_text::to_utf8(stored_path.filename()));
        // Another case's invoice blocks the name only when its stored file has the same name and
        // resolves to this exact final path.
        if ((same_case && stored_name == wanted) ||
            (stored_file == wanted && !stored_path.empty() && same_file(stored_path, target.final_path))) {
            throw ValidationError(std::string(ARCHIVED_FILENAME));
        }
    }
}

// The log line carries only the reason code; the filename appears only in the thrown message.
[[noreturn]] void blocked(const PdfTarget& target, app_log::Logger* logger, std::string_view reason,
                          const std::string& why) {
    if (logger != nullptr) {
        logger->warning("Invoice temporary file blocked operation=INVOICE_CREATE reason=" +
                        std::string(reason));
    }
    throw BlockedPdfNameError("The invoice could not be created: the file '" +
                              path_text::to_utf8(target.temporary_path.filename()) +
                              "' in this case's invoice folder " + why + " Choose a different filename.");
}

// Runs with the write lock held, so no creation is writing the temporary file now.
void clear_leftover_temporary(SQLite::Database& db, long long case_id, const PdfTarget& target,
                              app_log::Logger* logger) {
    if (!exists_at(target.temporary_path)) {
        return;
    }
    std::error_code ec;
    // A folder or link at the temporary name is never removed; it blocks the name instead.
    if (!fs::is_regular_file(fs::symlink_status(target.temporary_path, ec))) {
        blocked(target, logger, "not_a_file", "is not a PDF file and blocks this name.");
    }
    // By path, and by name within the case (a restored invoice may record another folder).
    const std::string temporary_name = ascii_folded(path_text::to_utf8(target.temporary_path.filename()));
    SQLite::Statement owners(db, "SELECT pdf_path, pdf_filename, case_id FROM invoices");
    while (owners.executeStep()) {
        const fs::path stored = path_text::from_utf8(owners.getColumn(0).getString());
        const bool same_name = owners.getColumn(2).getInt64() == case_id &&
                               ascii_folded(owners.getColumn(1).getString()) == temporary_name;
        if (same_name || (!stored.empty() && same_file(stored, target.temporary_path))) {
            blocked(target, logger, "archived", "is the PDF of an archived invoice.");
        }
    }
    // remove returns false when nothing was removed, which is also treated as a failure here.
    if (!fs::remove(target.temporary_path, ec) || ec) {
        blocked(target, logger, "not_removed", "is left from an earlier attempt and could not be removed.");
    }
    if (logger != nullptr) {
        logger->info(
            "Invoice temporary file left over by an earlier attempt removed operation=INVOICE_CREATE");
    }
}

// Undoes the files of an attempt that failed before its commit.
class FileRollback {
public:
    // Keeps a reference, so the target must outlive this object; in create_invoice_record it is
    // declared first.
    explicit FileRollback(const PdfTarget& target) : target_(target) {}
    FileRollback(const FileRollback&) = delete;
    FileRollback& operator=(const FileRollback&) = delete;

    void generator_called() { generator_called_ = true; }
    void set_aside() { set_aside_ = true; }
    void placed() { placed_ = true; }
    bool was_set_aside() const { return set_aside_; }

    // Called from a catch block, so every error is ignored and the method cannot throw while
    // another exception propagates.
    void undo() noexcept {
        std::error_code ec;
        if (generator_called_ && !placed_) {
            // Nothing was at the temporary name before; whatever is there now is this attempt's.
            fs::remove(target_.temporary_path, ec);
        }
        // When the earlier file was set aside, the rename also replaces the new PDF at the final
        // path, so no separate removal is needed.
        if (set_aside_) {
            // Atomically puts the earlier PDF back over the new one, byte for byte.
            fs::rename(target_.set_aside_path, target_.final_path, ec);
        } else if (placed_) {
            fs::remove(target_.final_path, ec);
        }
    }

private:
    const PdfTarget& target_;
    bool generator_called_ = false;
    bool set_aside_ = false;
    bool placed_ = false;
};

// Any rename error becomes a FileError, which the caller's catch turns into a rollback.
void move_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        throw FileError("The invoice PDF could not be moved into place.");
    }
}

}  // namespace

fs::path temporary_pdf_path(const fs::path& final_path) {
    return with_suffix(final_path, ".tmp.pdf");
}

// "a.pdf" gives "a.previous.pdf".
fs::path set_aside_pdf_path(const fs::path& final_path) {
    return with_suffix(final_path, ".previous.pdf");
}

namespace {

// The case's eligible entries, refused when there are none or when they are no longer the ones
// the user confirmed.
EligibleEntries confirmed_entries(SQLite::Database& db, long long case_id, const InvoiceRequest& request) {
    EligibleEntries entries = eligible_uninvoiced_entries(db, case_id);
    // The message tells apart a case with no uninvoiced entries from one whose uninvoiced entries
    // are all ineligible.
    if (entries.eligible.empty()) {
        throw ValidationError(
            std::string(entries.invalid_entry_ids.empty() ? NO_UNINVOICED_ENTRIES : NO_ELIGIBLE_ENTRIES));
    }
    if (request.confirmed_entry_ids) {
        std::vector<long long> ids;
        ids.reserve(entries.eligible.size());
        for (const EligibleEntry& entry : entries.eligible) {
            ids.push_back(entry.id);
        }
        // The comparison follows order: the same ids in another order also count as changed.
        // Without a confirmed list the check is skipped.
        if (ids != *request.confirmed_entry_ids) {
            throw ValidationError(std::string(ENTRIES_CHANGED));
        }
    }
    return entries;
}

// One item per entry, its hours checked again and its amount at the rate.
std::vector<InvoiceItem> invoice_items(EligibleEntries& entries, const Decimal& rate) {
    std::vector<InvoiceItem> items;
    items.reserve(entries.eligible.size());
    for (EligibleEntry& entry : entries.eligible) {
        InvoiceItem item;
        item.time_entry_id = entry.id;
        item.service_date = std::move(entry.date);
        item.service_type = std::move(entry.type);
        item.memo = std::move(entry.memo);
        // The stored hours are validated again and not trusted from the row.
        item.hours =
            workflow_validation::validated_billable_hours_decimal(entry.hours.to_string(), "Stored hours");
        item.rate_snapshot = rate;
        item.amount_snapshot = item_amount(item.hours, rate);
        items.push_back(std::move(item));
    }
    return items;
}

// The items' subtotal, refused when it is not the total the user confirmed.
Decimal confirmed_subtotal(const std::vector<InvoiceItem>& items, const InvoiceRequest& request) {
    std::vector<Decimal> amounts;
    amounts.reserve(items.size());
    for (const InvoiceItem& item : items) {
        amounts.push_back(item.amount_snapshot);
    }
    Decimal subtotal = invoice_subtotal(amounts);
    // Without a confirmed total the check is skipped; otherwise any difference refuses the
    // invoice.
    if (request.confirmed_total && subtotal != *request.confirmed_total) {
        throw ValidationError(std::string(ENTRIES_CHANGED));
    }
    return subtotal;
}

// Inserts the invoice and its items; returns the invoice's id.
long long insert_invoice(SQLite::Database& db, const InvoiceDocument& invoice, long long case_id,
                         const std::string& file_name, const PdfTarget& target,
                         const std::vector<InvoiceItem>& items) {
    // Tax is the literal 0.0 and the status is 'issued'; money columns get doubles from to_double.
    SQLite::Statement insert_invoice(
        db,
        "INSERT INTO invoices (invoice_number, case_id, created_date, invoice_heading, pdf_filename, "
        "pdf_path, subtotal, tax, total, status) VALUES (?, ?, ?, ?, ?, ?, ?, 0.0, ?, 'issued')");
    insert_invoice.bind(1, invoice.invoice_number);
    insert_invoice.bind(2, static_cast<std::int64_t>(case_id));
    insert_invoice.bind(3, invoice.created_date);
    insert_invoice.bind(4, invoice.invoice_heading);
    insert_invoice.bind(5, file_name);
    insert_invoice.bind(6, path_text::to_utf8(target.final_path));
    insert_invoice.bind(7, invoice.subtotal.to_double());
    insert_invoice.bind(8, invoice.total.to_double());
    insert_invoice.exec();
    // Read right after the invoice insert, before the item inserts change the last rowid.
    const long long invoice_id = db.getLastInsertRowid();

    SQLite::Statement insert_item(db,
                                  "INSERT INTO invoice_items (invoice_id, time_entry_id, service_date, "
                                  "service_type, memo, hours, rate_snapshot, amount_snapshot) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const InvoiceItem& item : items) {
        // Resets the prepared statement so it can be bound and run again for each item.
        insert_item.reset();
        insert_item.bind(1, static_cast<std::int64_t>(invoice_id));
        insert_item.bind(2, static_cast<std::int64_t>(item.time_entry_id));
        insert_item.bind(3, item.service_date);
        insert_item.bind(4, item.service_type);
        db::bind_optional(insert_item, 5, item.memo);
        insert_item.bind(6, item.hours.to_double());
        insert_item.bind(7, item.rate_snapshot.to_double());
        insert_item.bind(8, item.amount_snapshot.to_double());
        insert_item.exec();
    }
    return invoice_id;
}

// Writes the PDF under its temporary name and puts it in place, an earlier file set aside.
void place_pdf(FileRollback& files, const PdfTarget& target, const InvoiceRequest& request,
               const InvoiceDocument& invoice, const std::vector<InvoiceItem>& items) {
    // Flagged before generation, so a partly written temporary file is removed if the generator
    // throws.
    files.generator_called();
    const PdfGenerator& generate = request.pdf_generator ? request.pdf_generator : generate_invoice_pdf;
    generate(target.temporary_path, invoice, request.case_record, items);
    std::error_code ec;
    // The generator must leave a regular file, not a link, at the temporary name.
    if (!fs::is_regular_file(fs::symlink_status(target.temporary_path, ec))) {
        throw FileError("The invoice PDF was not written.");
    }
    // Checked again inside the transaction, because prepare_target ran before the lock was taken.
    if (exists_at(target.final_path)) {
        if (exists_at(target.set_aside_path)) {
            file_exists(target.set_aside_path);
        }
        move_file(target.final_path, target.set_aside_path);
        // The flag is set only after the move succeeded, so undo never renames a file that was not
        // moved.
        files.set_aside();
    }
    move_file(target.temporary_path, target.final_path);
    files.placed();
}

// Marks the entries invoiced; refused when another invoice took one of them meanwhile.
void link_entries(SQLite::Database& db, long long invoice_id, const std::vector<InvoiceItem>& items) {
    // `invoice_id IS NULL` makes each update change zero or one row.
    SQLite::Statement link(db, "UPDATE time_entries SET invoice_id = ? WHERE id = ? AND invoice_id IS NULL");
    std::size_t linked = 0;
    for (const InvoiceItem& item : items) {
        link.reset();
        link.bind(1, static_cast<std::int64_t>(invoice_id));
        link.bind(2, static_cast<std::int64_t>(item.time_entry_id));
        linked += static_cast<std::size_t>(link.exec());
    }
    // With 3 items and only 2 rows linked, this throws; the transaction is not committed and the
    // files are undone.
    if (linked != items.size()) {
        throw ConstraintError(std::string(INVOICED_CONCURRENTLY));
    }
}

}  // namespace

CreatedInvoice create_invoice_record(SQLite::Database& db, const InvoiceRequest& request,
                                     const Clock& clock) {
    // The rate is validated before any folder or database work.
    const Decimal rate = *validated_currency(request.hourly_rate, false, "Hourly rate");
    // Parsing and serializing the heading stores it in one normalized form.
    const std::string snapshot = invoice_letterhead::serialize_letterhead(
        invoice_letterhead::parse_letterhead(std::string_view(request.heading)));
    const std::string file_name = sanitize_pdf_filename(request.requested_filename);
    if (!request.case_record.id) {
        throw NotFoundError("This case no longer exists.");
    }
    const long long case_id = *request.case_record.id;
    // Runs before the transaction, so the folders may be created even when the invoice is later
    // refused.
    const PdfTarget target = prepare_target(request.invoice_root, case_id, file_name, request.overwrite);
    // One clock reading gives both the number's year and the created date.
    const LocalDate today = local_date(clock.now());

    // The write lock is taken before anything is read, so bridge writers wait for this invoice.
    db::Transaction transaction(db, true);
    FileRollback files(target);
    CreatedInvoice created;
    try {
        refuse_archived_name(db, case_id, target, file_name);
        clear_leftover_temporary(db, case_id, target, request.logger);

        EligibleEntries entries = confirmed_entries(db, case_id, request);
        InvoiceDocument invoice;
        invoice.invoice_number = next_invoice_number(db, today.year);
        invoice.created_date = today.iso;
        invoice.invoice_heading = snapshot;
        invoice.application_version = request.application_version;
        const std::vector<InvoiceItem> items = invoice_items(entries, rate);
        invoice.subtotal = confirmed_subtotal(items, request);
        invoice.tax = Decimal(0).quantize(-2);
        invoice.total = invoice.subtotal;

        // Inserted before the PDF is written, so the generated file carries the invoice's data and
        // a later failure leaves neither.
        const long long invoice_id = insert_invoice(db, invoice, case_id, file_name, target, items);
        utbms::freeze_invoice_item_codes(db, invoice_id);
        place_pdf(files, target, request, invoice, items);
        // Linking comes after the PDF is placed, so a concurrent claim on an entry also undoes the
        // file.
        link_entries(db, invoice_id, items);

        created = {invoice_id, invoice.invoice_number, target.final_path};
        transaction.commit();
    } catch (...) {
        files.undo();
        throw;
    }
    // Committed: the invoice and its PDF stand from here on, whatever happens to the earlier file.
    if (files.was_set_aside()) {
        std::error_code ignored;
        fs::remove(target.set_aside_path, ignored);
    }
    return created;
}

}  // namespace qv::invoicing
