#include "common/error_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <typeinfo>

#include "common/errors.h"
#include "common/secure_random.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace qv::error_reference {

namespace {

constexpr std::string_view REFERENCE_PREFIX = "ERR-";
constexpr std::string_view NO_FRAME = "unknown.unknown:0";

bool is_identifier_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

bool in_range(std::string_view s, std::size_t i, unsigned char low, unsigned char high) {
    if (i >= s.size()) {
        return false;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    return c >= low && c <= high;
}

// Length of the well-formed UTF-8 sequence starting at `i`; 1 for a byte that starts none, so
// each stray byte counts as one character.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    if (!in_range(s, i + 1, low, high)) {
        return 1;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (!in_range(s, i + k, 0x80, 0xBF)) {
            return 1;
        }
    }
    return length;
}

// File name without directory and last extension, for either kind of path separator: debug
// information may name files the way the build machine spelled them.
std::string_view module_base_name(std::string_view file) {
    const auto slash = file.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    const auto dot = file.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        file = file.substr(0, dot);
    }
    return file;
}

std::string format_reference(std::uint32_t value) {
    const std::string bytes = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
    return std::string(REFERENCE_PREFIX) + to_hex_upper(bytes);
}

std::string demangled_type_name(const std::type_info& type) {
    std::string name = type.name();
#if defined(__GNUG__)
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (demangled != nullptr) {
        name = demangled;
        std::free(demangled);
    }
#endif
    // Type names reduce like function names: scopes and template arguments go.
    return plain_function_name(name);
}

}  // namespace

std::optional<std::string_view> operation_code_for(std::string_view function_name) {
    for (const auto& entry : OPERATION_CODES) {
        if (entry.function == function_name) {
            return entry.code;
        }
    }
    return std::nullopt;
}

std::string safe_identifier(std::string_view value, std::string_view fallback) {
    std::string result;
    std::size_t i = 0;
    while (i < value.size() && result.size() < MAX_IDENTIFIER_LENGTH) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (is_identifier_char(c)) {
            result.push_back(static_cast<char>(c));
            ++i;
        } else {
            result.push_back('_');
            i += utf8_sequence_length(value, i);
        }
    }
    return result.empty() ? std::string(fallback) : result;
}

std::string new_error_reference() {
    return std::string(REFERENCE_PREFIX) + to_hex_upper(secure_random_bytes(4));
}

std::string safe_error_diagnostic(std::string_view reference, std::string_view operation_code,
                                  std::string_view error_type, const std::vector<StackFrame>& traceback) {
    const std::size_t window_end = std::min(traceback.size(), OUTER_FRAME_WINDOW);
    const std::size_t window_begin = window_end > RECORDED_FRAMES ? window_end - RECORDED_FRAMES : 0;

    std::vector<std::string> formed;
    std::optional<std::string_view> inferred;
    for (std::size_t i = window_begin; i < window_end; ++i) {
        const StackFrame& frame = traceback[i];
        formed.push_back(safe_identifier(module_base_name(frame.file)) + "." +
                         safe_identifier(frame.function) + ":" + std::to_string(std::max(frame.line, 0)));
        // The innermost operation function names the operation.
        if (auto code = operation_code_for(frame.function)) {
            inferred = code;
        }
    }

    std::string operation = safe_identifier(operation_code, DEFAULT_OPERATION_CODE);
    std::transform(operation.begin(), operation.end(), operation.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    if (operation == DEFAULT_OPERATION_CODE && inferred) {
        operation = std::string(*inferred);
    }

    const std::string location = formed.empty() ? std::string(NO_FRAME) : formed.back();
    std::string chain = location;
    if (!formed.empty()) {
        chain = formed.front();
        for (std::size_t i = 1; i < formed.size(); ++i) {
            chain += ">" + formed[i];
        }
    }

    std::string record = "Unexpected error " + safe_identifier(reference) + " operation=" + operation +
                         " class=" + safe_identifier(error_type, UNKNOWN_ERROR_CLASS) +
                         " location=" + location + " frames=" + chain;
    if (record.size() > MAX_RECORD_LENGTH) {
        record.resize(MAX_RECORD_LENGTH);
    }
    return record;
}

std::string error_type_name(const std::exception_ptr& error) {
    if (!error) {
        return std::string(UNKNOWN_ERROR_CLASS);
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.type_name();
    } catch (const std::exception& e) {
        std::string name = demangled_type_name(typeid(e));
        return name.empty() ? std::string(UNKNOWN_ERROR_CLASS) : name;
    } catch (...) {
    }
    return std::string(UNKNOWN_ERROR_CLASS);
}

std::vector<StackFrame> traceback_frames(const RawStack& at_raise, const RawStack& at_catch) {
    // The callers of the catching function are the same return addresses in both stacks; what
    // precedes that shared tail in the raise stack runs from the catching function inwards.
    std::size_t shared = 0;
    while (shared < at_raise.size() && shared < at_catch.size() &&
           at_raise[at_raise.size() - 1 - shared] == at_catch[at_catch.size() - 1 - shared]) {
        ++shared;
    }

    std::vector<StackFrame> frames;  // innermost first until reversed below
    if (shared == 0 || shared >= at_catch.size() || shared >= at_raise.size()) {
        // No common caller (a failure carried over from another thread, or no catch stack).
        frames = resolve_stack(at_raise);
    } else {
        const std::size_t catching = at_raise.size() - 1 - shared;
        frames = resolve_stack(
            RawStack(at_raise.begin(), at_raise.begin() + static_cast<std::ptrdiff_t>(catching)));
        std::vector<StackFrame> catching_frames = resolve_stack(RawStack{at_raise[catching]});
        // The catching function's frame may also hold functions it was inlined into; those are
        // its callers and stay out, as the same frame at the catch site shows.
        const std::size_t inlined_into = resolve_stack(RawStack{at_catch.front()}).size();
        if (inlined_into > 1 && !catching_frames.empty()) {
            const std::size_t drop = std::min(inlined_into - 1, catching_frames.size() - 1);
            catching_frames.resize(catching_frames.size() - drop);
        }
        frames.insert(frames.end(), catching_frames.begin(), catching_frames.end());
    }
    // Frames inside toolkit and standard-library headers (signal dispatch, std::function) are
    // plumbing between our own functions; like the toolkit's compiled frames they stay out, so
    // the outermost frames kept are the application's own. The catching frame always stays.
    if (frames.size() > 1) {
        auto is_library_frame = [](const StackFrame& f) { return f.file.rfind("/usr/", 0) == 0; };
        frames.erase(std::remove_if(frames.begin(), frames.end() - 1, is_library_frame), frames.end() - 1);
    }
    std::reverse(frames.begin(), frames.end());
    return frames;
}

std::vector<StackFrame> traceback_frames(const std::exception_ptr& error, const RawStack& at_catch) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return traceback_frames(e.stack(), at_catch);
    } catch (...) {
    }
    return {};
}

std::string record_unexpected_error(app_log::Logger& logger, const std::exception_ptr& error,
                                    const RawStack& at_catch, std::string_view operation_code) noexcept {
    std::string reference;
    try {
        reference = new_error_reference();
    } catch (...) {
        // The user still needs a reference to quote; uniqueness matters more than secrecy here.
        try {
            std::random_device device;
            reference = format_reference(static_cast<std::uint32_t>(device()));
        } catch (...) {
            reference = format_reference(0);
        }
    }
    try {
        logger.error(safe_error_diagnostic(reference, operation_code, error_type_name(error),
                                           traceback_frames(error, at_catch)));
    } catch (...) {
        // Reporting a failure must not raise another one; the record is lost.
    }
    return reference;
}

std::string unexpected_error_text(std::string_view reference) {
    return "Unexpected Error\n\nReference: " + std::string(reference) +
           "\n\nA diagnostic entry has been safely recorded.\n"
           "Use Help > Export Support Package if requested by support.";
}

}  // namespace qv::error_reference
