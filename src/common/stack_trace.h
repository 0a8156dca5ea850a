#pragma once
// Call stacks of our own failures, captured where they are thrown and resolved only when a
// failure is reported, so throwing stays cheap.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// One resolved frame: the unqualified function name, the source file (full path as recorded
// in the debug information) and the line, 0 when unknown.
struct StackFrame {
    std::string function;
    std::string file;
    int line = 0;
};

// Raw program counters, innermost first.
using RawStack = std::vector<std::uintptr_t>;

// Captures the current call stack, innermost first, skipping `skip` frames of the caller.
RawStack capture_stack(int skip = 0);

// Resolves program counters to frames (innermost first). Frames without a function name
// (runtime start-up code, stripped libraries) are left out. Empty where the platform offers no
// symbol information.
std::vector<StackFrame> resolve_stack(const RawStack& stack);

// Reduces a demangled C++ name such as "qv::records::edit_time_entry(long, QWidget*)" to the
// plain function name "edit_time_entry"; lambdas and operators keep a readable form.
std::string plain_function_name(const std::string& demangled);

}  // namespace qv
