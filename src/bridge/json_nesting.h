#pragma once
// The nesting bound every JSON request body is held to before anything parses it.
#include <cstddef>
#include <string_view>

namespace qv::bridge {

// The deepest nesting of arrays and objects a request body may have. The task pane's bodies are
// flat objects and a phone batch is an object holding a list of flat objects (three levels), so
// 64 leaves ample room for any honest client. The bound exists because code that walks a parsed
// body (serialising a value back to text, comparing, freeing) recurses once per level: 64
// levels stay a few kilobytes of stack even on the far smaller stacks of Windows threads, where
// a body of 120 KB could otherwise nest 60,000 levels and end the process.
inline constexpr std::size_t MAX_JSON_NESTING_DEPTH = 64;

// True when `text` opens more than `limit` arrays or objects inside one another. Brackets inside
// strings (escaped quotes included) do not count. The text need not be valid JSON: up to the
// first error of a text the JSON reader would refuse, the count is the reader's own depth. One
// pass, no recursion, no allocation.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = MAX_JSON_NESTING_DEPTH);

}  // namespace qv::bridge
