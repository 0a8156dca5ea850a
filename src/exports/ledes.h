#pragma once
// LEDES 1998B, the e-billing format corporate clients and insurers ask for: one invoice as a
// "|"-separated text file, built only from the invoice's issued snapshot (the invoice row and its
// items), never from the time entries behind it, which may have changed since.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.h"

namespace SQLite {
class Database;
}

namespace qv::export_settings {
struct ExportSettings;
}

namespace qv::ledes {

inline constexpr std::string_view FORMAT_LINE = "LEDES1998B[]";

// The 24 fields of a line, in their order.
inline constexpr std::array<std::string_view, 24> FIELD_NAMES = {
    "INVOICE_DATE",
    "INVOICE_NUMBER",
    "CLIENT_ID",
    "LAW_FIRM_MATTER_ID",
    "INVOICE_TOTAL",
    "BILLING_START_DATE",
    "BILLING_END_DATE",
    "INVOICE_DESCRIPTION",
    "LINE_ITEM_NUMBER",
    "EXP/FEE/INV_ADJ_TYPE",
    "LINE_ITEM_NUMBER_OF_UNITS",
    "LINE_ITEM_ADJUSTMENT_AMOUNT",
    "LINE_ITEM_TOTAL",
    "LINE_ITEM_DATE",
    "LINE_ITEM_TASK_CODE",
    "LINE_ITEM_EXPENSE_CODE",
    "LINE_ITEM_ACTIVITY_CODE",
    "TIMEKEEPER_ID",
    "LINE_ITEM_DESCRIPTION",
    "LAW_FIRM_ID",
    "LINE_ITEM_UNIT_COST",
    "TIMEKEEPER_NAME",
    "TIMEKEEPER_CLASSIFICATION",
    "CLIENT_MATTER_ID",
};

// A text field's value made fit for the format: "|" becomes "/", "[" and "]" become "(" and ")",
// line breaks and other control characters become a blank. `changed` tells whether anything was
// replaced.
std::string fit_text_field(std::string_view text, bool& changed);

struct LedesFile {
    std::string bytes;  // the whole file, lines ending in "[]" and CRLF
    std::string invoice_number;
    std::size_t line_item_count = 0;
    Decimal invoice_total;  // the sum of the line totals
    // Fields whose text had characters replaced: "LINE_ITEM_DESCRIPTION of line item 2", ...
    std::vector<std::string> replaced_fields;
};

// Builds the file of one invoice. Fails, before anything is written anywhere, with
//  - NotFoundError "The invoice no longer exists." for an unknown id;
//  - ValidationError naming every missing identifier and where to set it (law firm ID, timekeeper
//    ID, name and classification in Tools > E-Billing Settings; the client ID in the case
//    workspace's Billing tab under "E-Billing IDs…");
//  - ValidationError when the snapshot cannot be exported as it stands: no items, an item whose
//    stored hours, rate or amount fail their rules or whose date cannot be read, or a stored
//    invoice total that differs from the sum of the item amounts.
LedesFile build_ledes_1998b(SQLite::Database& db, long long invoice_id,
                            const export_settings::ExportSettings& settings);

// "INV-2026-0007_LEDES1998B.txt" (characters unfit for file names replaced).
std::string suggested_file_name(std::string_view invoice_number);

}  // namespace qv::ledes
