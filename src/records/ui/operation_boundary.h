#pragma once
// The edge of a record operation: database failures it reports in its own words, and the
// unforeseen failures that leave it for the unexpected-error report.
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <SQLiteCpp/Exception.h>

#include "common/error_reference.h"
#include "common/errors.h"

namespace qv::records_ui {

// Runs `action`; returns the database's own error text when a statement failed, else nullopt.
template <class Action>
std::optional<QString> database_failure(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const SQLite::Exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const DatabaseError& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// An unforeseen failure raised again at the edge of the operation it escaped, keeping its class
// name and message.
class EscapedFailure final : public Error {
public:
    EscapedFailure(const std::string& message, std::string type) : Error(message), type_(std::move(type)) {}
    const char* type_name() const noexcept override { return type_.c_str(); }

private:
    std::string type_;
};

// The unexpected-error report names the operation from a few frames of the failure's stack,
// counted from where the failure is caught; a failure raised deep inside an operation, or one
// with no stack at all (SQLite's), would be reported without it. So an operation runs its body
// through this: whatever escapes is raised again here, with a stack that ends in the operation.
template <class Body>
decltype(auto) within_operation(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const SQLite::Exception& e) {
        throw DatabaseError(e.what());
    } catch (const Error& e) {
        throw EscapedFailure(e.what(), e.type_name());
    } catch (const std::exception& e) {
        throw EscapedFailure(e.what(), error_reference::error_type_name(std::current_exception()));
    }
}

}  // namespace qv::records_ui
