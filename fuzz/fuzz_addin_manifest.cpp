// Inspection of the add-in manifest, which reads a file: the bytes go to a scratch file first.
// It must never throw, and a report that calls the XML unparsable carries exactly that issue.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "outlook/outlook_manifest_inspection.h"

namespace diag = qv::outlook_addin_diagnostics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = qv::fuzz::scratch_folder() / "manifest.xml";
    qv::fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const diag::ManifestReport report = diag::inspect_manifest(path);
    if (!report.valid_xml) {
        qv::fuzz::require(report.issues.size() == 1 && report.issues.front() == diag::ISSUE_UNPARSABLE,
                          "an unparsable manifest with other issues");
    }
    (void)report.to_json().dump();
    return 0;
}
