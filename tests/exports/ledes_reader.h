#pragma once
// An independent reader of LEDES 1998B files for the tests: it knows the format from its
// published description, not from the exporter, and reports every rule a file breaks.
#include <map>
#include <string>
#include <vector>

namespace qv::testing {

struct LedesReading {
    std::vector<std::map<std::string, std::string>> lines;  // one per line item, by field name
    std::vector<std::string> errors;                        // every broken rule
    long long invoice_total_cents = 0;                      // recomputed from the line totals
};

LedesReading read_ledes(const std::string& bytes);

}  // namespace qv::testing
