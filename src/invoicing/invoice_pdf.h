#pragma once
// The one PDF document of an invoice: letterhead, invoice number and date, the case details, the
// item table and the totals, on US Letter with a footer on every page.
#include <filesystem>
#include <string>
#include <vector>

#include "invoicing/invoice_types.h"

namespace qv::invoicing {

// The PDF's bytes.
std::string render_invoice_pdf(const InvoiceDocument& invoice, const cases::CaseRecord& case_record,
                               const std::vector<InvoiceItem>& items);

// Writes the PDF at `path`, replacing what is there. Throws the letterhead's ValidationError,
// pdf_layout::PdfError or LayoutError, or FileError; a partly written file is removed.
void generate_invoice_pdf(const std::filesystem::path& path, const InvoiceDocument& invoice,
                          const cases::CaseRecord& case_record, const std::vector<InvoiceItem>& items);

// Writes bytes to `path` (replacing it) and forces them to disk. Paths with non-ASCII names work
// on every platform. Throws FileError; a partly written file is removed.
void write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace qv::invoicing
