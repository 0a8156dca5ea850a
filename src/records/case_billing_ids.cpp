/*
 * Validates and stores the two e-billing identifiers kept on a case row. validated_identifier
 * trims the text, rejects delimiter and control bytes, and limits the length in code points.
 * set_case_billing_ids runs that check on both identifiers before it builds the update, and
 * get_case_billing_ids reads both columns back as optional text.
 */
#include "records/case_billing_ids.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/database.h"
#include "common/errors.h"
#include "records/workflow_validation.h"

namespace qv::case_billing_ids {

namespace {

// Counts code points, so an accented identifier is not cut short by its byte length.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so "é" (C3 A9) counts as
        // one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

std::optional<std::string> validated_identifier(std::string_view text, std::string_view label) {
    const std::string_view trimmed = workflow_validation::trim_whitespace(text);
    // Whitespace-only input counts as empty and is stored as null, like absent input.
    if (trimmed.empty()) {
        return std::nullopt;
    }
    for (const char c : trimmed) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass, so UTF-8 letters are allowed; only ASCII control bytes and
        // the three delimiters are refused.
        if (c == '|' || c == '[' || c == ']' || byte < 0x20 || byte == 0x7F) {
            throw ValidationError(std::string(label) + " cannot contain |, [, ] or line breaks.");
        }
    }
    if (code_points(trimmed) > MAX_IDENTIFIER_LENGTH) {
        throw ValidationError(std::string(label) + " is limited to " + std::to_string(MAX_IDENTIFIER_LENGTH) +
                              " characters.");
    }
    return std::string(trimmed);
}

// A case whose columns are both null still gives a CaseBillingIds with two nullopts; nullopt means
// only that the row is missing.
std::optional<CaseBillingIds> get_case_billing_ids(SQLite::Database& db, long long case_id) {
    SQLite::Statement query(db, "SELECT client_id, client_matter_id FROM cases WHERE id = ?");
    query.bind(1, static_cast<std::int64_t>(case_id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return CaseBillingIds{db::optional_text(query.getColumn(0)), db::optional_text(query.getColumn(1))};
}

bool set_case_billing_ids(SQLite::Database& db, long long case_id, const CaseBillingIds& ids) {
    // Both identifiers are validated before the update is built, so a bad matter ID leaves the row
    // untouched.
    const auto client_id = validated_identifier(ids.client_id.value_or(""), "Client ID");
    const auto matter_id = validated_identifier(ids.client_matter_id.value_or(""), "Client matter ID");
    SQLite::Statement statement(db, "UPDATE cases SET client_id = ?, client_matter_id = ? WHERE id = ?");
    db::bind_optional(statement, 1, client_id);
    db::bind_optional(statement, 2, matter_id);
    statement.bind(3, static_cast<std::int64_t>(case_id));
    // Zero changed rows means no case has that id.
    return statement.exec() > 0;
}

}  // namespace qv::case_billing_ids
