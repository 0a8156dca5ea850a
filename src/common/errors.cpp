#include "common/errors.h"

namespace qv {

// Skips this constructor's own frame.
Error::Error(const std::string& message) : std::runtime_error(message), stack_(capture_stack(1)) {}

}  // namespace qv
