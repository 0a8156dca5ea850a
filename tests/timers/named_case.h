#pragma once
// The case record the timer tests start from: only its name.
#include <string>

#include "records/cases.h"

namespace qv::testing {

inline cases::CaseRecord named_case(const std::string& name) {
    cases::CaseRecord record;
    record.name = name;
    return record;
}

}  // namespace qv::testing
