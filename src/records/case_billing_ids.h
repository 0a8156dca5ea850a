#pragma once
// The identifiers a client's e-billing system knows a case by: the client's ID and the client's
// own matter ID. Both optional; an e-billing export that needs one says so. Nothing here begins,
// commits or rolls back.
#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace qv::case_billing_ids {

inline constexpr std::size_t MAX_IDENTIFIER_LENGTH = 64;

struct CaseBillingIds {
    std::optional<std::string> client_id;
    std::optional<std::string> client_matter_id;
    bool operator==(const CaseBillingIds&) const = default;
};

// An identifier as stored: trimmed, null when empty. Identifiers go into delimited e-billing
// files, so a "|", a square bracket or a control character is refused ("<label> cannot contain
// |, [, ] or line breaks."), and so is one longer than 64 characters ("<label> is limited to
// 64 characters.").
std::optional<std::string> validated_identifier(std::string_view text, std::string_view label);

// The case's identifiers; nullopt when the case does not exist.
std::optional<CaseBillingIds> get_case_billing_ids(SQLite::Database& db, long long case_id);

// Validates ("Client ID", "Client matter ID") and writes both; false when the case does not exist.
bool set_case_billing_ids(SQLite::Database& db, long long case_id, const CaseBillingIds& ids);

}  // namespace qv::case_billing_ids
