/*
 * Parses a LEDES 1998B file as a strict consumer would and collects every problem as text instead
 * of stopping at the first. The bytes are split on CRLF; the first line must be the format marker,
 * the second the field names, and each later line a line item whose fields are mapped by name.
 * Each item is checked for required fields, numbering, dates and amount arithmetic, then the
 * invoice-level fields, the total and the billing period are checked across all items. The
 * returned lines and total reflect what was read even when errors were found.
 */
#include "ledes_reader.h"

#include <regex>

namespace qv::testing {

namespace {

// The 24 LEDES 1998B field names in column order; the second line of the file must match them
// exactly.
const std::vector<std::string> NAMES = {"INVOICE_DATE",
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
                                        "CLIENT_MATTER_ID"};

// Fields that must be non-empty on every line item; the invoice description, the task, expense and
// activity codes, the item description and the client matter ID may be blank.
const std::vector<std::string> REQUIRED = {"INVOICE_DATE",
                                           "INVOICE_NUMBER",
                                           "CLIENT_ID",
                                           "LAW_FIRM_MATTER_ID",
                                           "INVOICE_TOTAL",
                                           "BILLING_START_DATE",
                                           "BILLING_END_DATE",
                                           "LINE_ITEM_NUMBER",
                                           "EXP/FEE/INV_ADJ_TYPE",
                                           "LINE_ITEM_NUMBER_OF_UNITS",
                                           "LINE_ITEM_ADJUSTMENT_AMOUNT",
                                           "LINE_ITEM_TOTAL",
                                           "LINE_ITEM_DATE",
                                           "TIMEKEEPER_ID",
                                           "LAW_FIRM_ID",
                                           "LINE_ITEM_UNIT_COST",
                                           "TIMEKEEPER_NAME",
                                           "TIMEKEEPER_CLASSIFICATION"};

// Fields describing the invoice as a whole, which every line item must repeat unchanged from the
// first.
const std::vector<std::string> INVOICE_LEVEL = {
    "INVOICE_DATE",  "INVOICE_NUMBER",     "CLIENT_ID",        "LAW_FIRM_MATTER_ID",
    "INVOICE_TOTAL", "BILLING_START_DATE", "BILLING_END_DATE", "INVOICE_DESCRIPTION",
    "LAW_FIRM_ID",   "CLIENT_MATTER_ID"};

// Keeps empty parts and always returns at least one: splitting "a||b|" on "|" gives a, empty, b,
// empty.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool valid_date(const std::string& text) {
    static const std::regex form("^[0-9]{8}$");
    if (!std::regex_match(text, form)) {
        return false;
    }
    // The regex guarantees eight digits, so stoi cannot throw here.
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(4, 2));
    const int day = std::stoi(text.substr(6, 2));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    // Gregorian leap rule: 20240229 passes, while 20230229 and 21000229 fail.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "123.45" in hundredths; -1 when it is not a plain amount with two decimals.
long long hundredths(const std::string& text) {
    // No sign is accepted, so -1 cannot be a real amount; "12.05" gives 1205 and "12.5" is
    // rejected.
    static const std::regex form("^[0-9]+\\.[0-9]{2}$");
    if (!std::regex_match(text, form)) {
        return -1;
    }
    const std::size_t dot = text.find('.');
    return std::stoll(text.substr(0, dot)) * 100 + std::stoll(text.substr(dot + 1));
}

}  // namespace

LedesReading read_ledes(const std::string& bytes) {
    LedesReading reading;
    auto error = [&reading](const std::string& text) { reading.errors.push_back(text); };
    // A file ending in CRLF splits into a trailing empty string, which is dropped; "A\r\nB\r\n"
    // gives A, B and an empty part.
    std::vector<std::string> raw = split(bytes, "\r\n");
    if (raw.empty() || !raw.back().empty()) {
        error("the file does not end with a line break");
    } else {
        raw.pop_back();
    }
    // The marker, the names line and at least one item are needed.
    if (raw.size() < 3) {
        error("fewer than three lines");
        return reading;
    }
    if (raw[0] != "LEDES1998B[]") {
        error("first line is not LEDES1998B[]");
    }
    std::vector<std::vector<std::string>> rows;
    // Line numbers in messages are 1-based, hence i + 1.
    for (std::size_t i = 1; i < raw.size(); ++i) {
        const std::string& line = raw[i];
        if (line.size() < 2 || line.compare(line.size() - 2, 2, "[]") != 0) {
            error("line " + std::to_string(i + 1) + " does not end in []");
            continue;
        }
        const std::string body = line.substr(0, line.size() - 2);
        // The body is checked after the final [] is removed, so a bracket anywhere else is
        // reported.
        if (body.find_first_of("[]\r\n") != std::string::npos) {
            error("line " + std::to_string(i + 1) + " carries a bracket or line break inside a field");
        }
        std::vector<std::string> fields = split(body, "|");
        if (fields.size() != NAMES.size()) {
            error("line " + std::to_string(i + 1) + " has " + std::to_string(fields.size()) + " fields");
            // A line with the wrong field count is skipped, so it never becomes an item.
            continue;
        }
        rows.push_back(std::move(fields));
    }
    // If the names line itself was skipped, the first surviving item row is compared instead and
    // this error is reported.
    if (rows.empty() || rows.front() != NAMES) {
        error("second line is not the 24 field names in order");
        return reading;
    }
    long long sum = 0;
    std::string earliest = "99999999";
    std::string latest = "00000000";
    // Item r is rows[r], so LINE_ITEM_NUMBER must run 1, 2, 3 in file order.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::map<std::string, std::string> line;
        for (std::size_t f = 0; f < NAMES.size(); ++f) {
            line[NAMES[f]] = rows[r][f];
        }
        const std::string where = "line item " + std::to_string(r) + ": ";
        for (const std::string& name : REQUIRED) {
            // operator[] would insert an empty value for a missing key, but every name was filled
            // just above.
            if (line[name].empty()) {
                error(where + name + " is empty");
            }
        }
        if (line["LINE_ITEM_NUMBER"] != std::to_string(r)) {
            error(where + "LINE_ITEM_NUMBER is " + line["LINE_ITEM_NUMBER"]);
        }
        if (line["EXP/FEE/INV_ADJ_TYPE"] != "F") {
            error(where + "not a fee");
        }
        for (const char* name :
             {"INVOICE_DATE", "BILLING_START_DATE", "BILLING_END_DATE", "LINE_ITEM_DATE"}) {
            if (!valid_date(line[name])) {
                error(where + name + " is not YYYYMMDD: " + line[name]);
            }
        }
        const long long units = hundredths(line["LINE_ITEM_NUMBER_OF_UNITS"]);
        const long long cost = hundredths(line["LINE_ITEM_UNIT_COST"]);
        const long long adjustment = hundredths(line["LINE_ITEM_ADJUSTMENT_AMOUNT"]);
        const long long total = hundredths(line["LINE_ITEM_TOTAL"]);
        // Any of the five amounts failing the form skips the arithmetic for this item and leaves
        // it out of the sum.
        if (units < 0 || cost < 0 || adjustment < 0 || total < 0 || hundredths(line["INVOICE_TOTAL"]) < 0) {
            error(where + "an amount is not a plain number with two decimals");
        } else {
            // units × cost is in ten-thousandths; rounded half up to cents, plus the adjustment.
            long long product = 0;
            if (__builtin_mul_overflow(units, cost, &product)) {
                error(where + "units x unit cost is out of range");
            } else if ((product + 50) / 100 + adjustment != total) {
                error(where + "LINE_ITEM_TOTAL differs from units x unit cost + adjustment");
            }
            // The written total is summed even when it disagrees with the product, so the check at
            // the end compares INVOICE_TOTAL with what the items themselves state.
            sum += total;
        }
        // YYYYMMDD strings order like their dates, so string min and max give the span; the
        // sentinels lose to any real date.
        earliest = std::min(earliest, line["LINE_ITEM_DATE"]);
        latest = std::max(latest, line["LINE_ITEM_DATE"]);
        // The first item is the reference for the invoice-level fields.
        if (!reading.lines.empty()) {
            for (const std::string& name : INVOICE_LEVEL) {
                if (line[name] != reading.lines.front().at(name)) {
                    error(where + name + " differs from the first line");
                }
            }
        }
        reading.lines.push_back(std::move(line));
    }
    // Set before the emptiness check, so it is 0 when no item was read.
    reading.invoice_total_cents = sum;
    if (reading.lines.empty()) {
        error("no line items");
        return reading;
    }
    const auto& first = reading.lines.front();
    if (hundredths(first.at("INVOICE_TOTAL")) != sum) {
        error("INVOICE_TOTAL is not the sum of the line totals");
    }
    // BILLING_START_DATE must equal the earliest and BILLING_END_DATE the latest line item date.
    if (first.at("BILLING_START_DATE") != earliest || first.at("BILLING_END_DATE") != latest) {
        error("the billing period is not the span of the line dates");
    }
    return reading;
}

}  // namespace qv::testing
