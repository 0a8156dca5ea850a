/*
 * With libbacktrace, capture_stack only records program counters through backtrace_simple.
 * resolve_stack later maps each counter to a function, file and line with backtrace_pcinfo,
 * demangles the name, shortens it with plain_function_name, and drops the leading frames from the
 * capture and error code. Without the library, both return empty. plain_function_name is built
 * either way.
 */
#include "common/stack_trace.h"

#include <cstdlib>
#include <mutex>

#if defined(QV_HAVE_LIBBACKTRACE)
#include <backtrace.h>
#include <cxxabi.h>
#endif

namespace qv {

#if defined(QV_HAVE_LIBBACKTRACE)
namespace {

backtrace_state* state() {
    // libbacktrace keeps its own caches; one thread-safe state for the process.
    static backtrace_state* s = backtrace_create_state(nullptr, 1, nullptr, nullptr);
    return s;
}

int collect_pc(void* data, std::uintptr_t pc) {
    // Returning 0 lets the walk go on to the next frame.
    static_cast<RawStack*>(data)->push_back(pc);
    return 0;
}

struct ResolveContext {
    std::vector<StackFrame>* frames;
};

int collect_frame(void* data, std::uintptr_t, const char* file, int line, const char* function) {
    auto* ctx = static_cast<ResolveContext*>(data);
    if (function == nullptr) {
        return 0;
    }
    std::string name = function;
    int status = 0;
    // The demangled buffer is allocated by the runtime and freed here. A name that does not
    // demangle, such as a C symbol, is kept as it is.
    char* demangled = abi::__cxa_demangle(function, nullptr, nullptr, &status);
    if (demangled != nullptr) {
        name = demangled;
        std::free(demangled);
    }
    // A missing file becomes an empty string and a negative line becomes 0.
    ctx->frames->push_back(StackFrame{plain_function_name(name), file ? file : "", line < 0 ? 0 : line});
    return 0;
}

void ignore_error(void*, const char*, int) {}

}  // namespace

RawStack capture_stack(int skip) {
    RawStack stack;
    if (state() != nullptr) {
        // skip + 1 leaves out capture_stack's own frame as well as `skip` frames of the caller.
        backtrace_simple(state(), skip + 1, collect_pc, ignore_error, &stack);
    }
    return stack;
}

std::vector<StackFrame> resolve_stack(const RawStack& stack) {
    std::vector<StackFrame> frames;
    if (state() == nullptr) {
        return frames;
    }
    // A single mutex lets only one resolution run at a time across all threads.
    static std::mutex resolve_mutex;
    std::lock_guard lock(resolve_mutex);
    ResolveContext ctx{&frames};
    for (std::uintptr_t pc : stack) {
        backtrace_pcinfo(state(), pc, collect_frame, ignore_error, &ctx);
    }
    // The capture itself and the error constructors are not part of the failure's story.
    auto is_capture_frame = [](const StackFrame& f) {
        // The match is on the end of the recorded path, so it holds whatever folder the build ran
        // in.
        for (const char* own : {"common/stack_trace.cpp", "common/errors.cpp", "common/errors.h"}) {
            const std::string suffix(own);
            if (f.file.size() >= suffix.size() &&
                f.file.compare(f.file.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    };
    std::size_t first = 0;
    // Only the unbroken run of such frames at the innermost end is removed; a frame from these
    // files deeper down stays.
    while (first < frames.size() && is_capture_frame(frames[first])) {
        ++first;
    }
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(first));
    return frames;
}
#else
RawStack capture_stack(int) { return {}; }
std::vector<StackFrame> resolve_stack(const RawStack&) { return {}; }
#endif

std::string plain_function_name(const std::string& demangled) {
    std::string name = demangled;
    // Drop the parameter list: the last top-level "(...)" group, keeping "operator()".
    int depth = 0;
    std::size_t cut = std::string::npos;
    // Scanning backwards, the first '(' that brings the depth back to zero opens the last
    // top-level group. For "ns::f(int) const" the cut falls at the '(' and leaves "ns::f", which
    // also drops " const".
    for (std::size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == ')') {
            ++depth;
        } else if (c == '(') {
            --depth;
            if (depth == 0) {
                cut = i;
                // A "()" that directly follows "operator" is the operator's own name, not a
                // parameter list, so the scan continues to the left.
                bool is_call_operator = i >= 10 && name.compare(i - 8, 8, "operator") == 0 &&
                                        i + 1 < name.size() && name[i + 1] == ')';
                if (!is_call_operator) {
                    break;
                }
                cut = std::string::npos;
            }
        }
    }
    if (cut != std::string::npos) {
        name.erase(cut);
    }
    // Drop a trailing template argument list and the enclosing scopes.
    if (!name.empty() && name.back() == '>' && name.find("operator") == std::string::npos) {
        int angle = 0;
        for (std::size_t i = name.size(); i-- > 0;) {
            if (name[i] == '>') {
                ++angle;
            } else if (name[i] == '<' && --angle == 0) {
                name.erase(i);
                break;
            }
        }
    }
    int angle = 0;
    int paren = 0;
    // Drops everything up to the last "::" outside angle brackets and parentheses, so
    // "qv::records::edit_time_entry" becomes "edit_time_entry".
    for (std::size_t i = name.size(); i-- > 1;) {
        char c = name[i];
        if (c == '>') ++angle;
        if (c == '<') --angle;
        if (c == ')') ++paren;
        if (c == '(') --paren;
        if (angle == 0 && paren == 0 && c == ':' && name[i - 1] == ':') {
            name.erase(0, i + 1);
            break;
        }
    }
    // Return types of template functions precede the name after a blank.
    auto blank = name.rfind(' ');
    // "int f<int>(int)" has become "int f" by now and is reduced to "f".
    if (blank != std::string::npos && name.find("operator") == std::string::npos) {
        name.erase(0, blank + 1);
    }
    return name;
}

}  // namespace qv
