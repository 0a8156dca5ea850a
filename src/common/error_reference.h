#pragma once
// Error references for unexpected failures. The user sees "ERR-" plus eight hex digits; the log
// holds the same reference in a correlation record built only from type names, function names,
// module base names and line numbers, so support can match a report to what the user saw
// without any failure message, path or user input reaching the log.
#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_log.h"
#include "common/stack_trace.h"

namespace qv::error_reference {

// The operation code of failures that reach the unexpected-error hook.
inline constexpr std::string_view DEFAULT_OPERATION_CODE = "UNHANDLED_UI";
// The class reported for failures whose type is unknown.
inline constexpr std::string_view UNKNOWN_ERROR_CLASS = "Exception";
inline constexpr std::size_t MAX_IDENTIFIER_LENGTH = 80;
inline constexpr std::size_t MAX_RECORD_LENGTH = 1000;
// Only the last frames of the outermost ones are kept: near the catch, but not too deep.
inline constexpr std::size_t OUTER_FRAME_WINDOW = 8;
inline constexpr std::size_t RECORDED_FRAMES = 5;

struct OperationCode {
    std::string_view function;
    std::string_view code;
};

// The functions of user operations and their codes; the function names must stay as they are.
inline constexpr std::array<OperationCode, 21> OPERATION_CODES = {{
    {"show_communication_defaults", "SETTINGS_COMMUNICATION_DEFAULTS"},
    {"open_communication_details", "COMMUNICATION_EDIT"},
    {"create_selected_time_entries", "TIME_ENTRY_CREATE"},
    {"open_add_time_entry_dialog", "TIME_ENTRY_CREATE"},
    {"edit_time_entry", "TIME_ENTRY_EDIT"},
    {"create_case_invoice", "INVOICE_CREATE"},
    {"refresh_billing", "CASE_WORKSPACE_BILLING_OPEN"},
    {"refresh_invoices", "BILLING_HISTORY_LOAD"},
    {"time_case_changed", "TIME_ENTRY_LOAD"},
    {"open_case_workspace", "CASE_WORKSPACE_OPEN"},
    {"open_case_workspace_by_id", "CASE_WORKSPACE_OPEN"},
    {"refresh_case", "CASE_WORKSPACE_REFRESH"},
    {"refresh_workspace_tabs", "CASE_WORKSPACE_REFRESH"},
    {"refresh_billing_for_tab", "CASE_WORKSPACE_BILLING_OPEN"},
    {"add_case", "CASE_CREATE"},
    {"edit_case", "CASE_EDIT"},
    {"edit_case_by_id", "CASE_EDIT"},
    {"open_mobile_intake", "MOBILE_INTAKE"},
    {"show_mobile_sync_setup", "MOBILE_PAIRING"},
    {"restore_data", "BACKUP_RESTORE"},
    {"backup_data", "BACKUP_CREATE"},
}};

// The code of an operation function, if it is one.
std::optional<std::string_view> operation_code_for(std::string_view function_name);

// `value` (UTF-8) with every character other than A-Z a-z 0-9 _ . - replaced by "_", cut to
// MAX_IDENTIFIER_LENGTH characters; `fallback` when that leaves nothing.
std::string safe_identifier(std::string_view value, std::string_view fallback = "unknown");

// A fresh reference "ERR-XXXXXXXX" from the secure random source. Throws OsError when the
// source fails.
std::string new_error_reference();

// The correlation record of one failure. `traceback` runs from the function that caught the
// failure (first) to the one that raised it (last); an empty traceback gives the no-frames form.
std::string safe_error_diagnostic(std::string_view reference, std::string_view operation_code,
                                  std::string_view error_type, const std::vector<StackFrame>& traceback);

// The class name reported for a failure: our errors' type names, the unqualified name of other
// C++ exception types, UNKNOWN_ERROR_CLASS for anything else.
std::string error_type_name(const std::exception_ptr& error);

// The frames between a catch and the throw it caught, catching function first. `at_raise` is the
// stack captured when the failure was created; `at_catch` must be `qv::capture_stack()` called
// in the catching function itself.
std::vector<StackFrame> traceback_frames(const RawStack& at_raise, const RawStack& at_catch);

// The same for a caught failure; empty for failures that carry no stack (anything but qv::Error).
std::vector<StackFrame> traceback_frames(const std::exception_ptr& error, const RawStack& at_catch);

// Draws a reference and logs the failure's correlation record at ERROR level; returns the
// reference for the unexpected-error dialog. The failure's message is never used. Call from the
// catch block with `qv::capture_stack()` taken there:
//
//     } catch (...) {
//         const auto here = qv::capture_stack();
//         auto reference = record_unexpected_error(logger, std::current_exception(), here);
//
// Never throws: when no random reference can be drawn, a fixed one is reported.
std::string record_unexpected_error(app_log::Logger& logger, const std::exception_ptr& error,
                                    const RawStack& at_catch,
                                    std::string_view operation_code = DEFAULT_OPERATION_CODE) noexcept;

// The unexpected-error dialog: critical, one OK button.
inline constexpr std::string_view UNEXPECTED_ERROR_TITLE = "Unexpected Error";
std::string unexpected_error_text(std::string_view reference);

}  // namespace qv::error_reference
