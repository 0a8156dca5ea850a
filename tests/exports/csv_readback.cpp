/*
 * Gives the tests two views of an exported CSV: one runs a short Python csv script through
 * QProcess and parses its JSON output into rows, the other makes one pass over the raw bytes,
 * tracking quotes, to report a missing byte-order mark and record ends that are not CRLF.
 */
#include "csv_readback.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace qv::testing {

CsvRows read_csv_with_python(const std::filesystem::path& file) {
    // utf-8-sig strips a leading byte-order mark before parsing, and strict=True makes bad quoting
    // raise, so the process exits nonzero.
    static const char* SCRIPT =
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
        "    rows = list(csv.reader(f, strict=True))\n"
        "sys.stdout.write(json.dumps(rows))\n";
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(SCRIPT), QString::fromStdString(file.string())});
    // A timeout after 30 seconds or a nonzero exit adds a nonfatal failure and returns no rows.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 could not read the file: " << python.readAllStandardError().toStdString();
        return {};
    }
    const auto rows = nlohmann::json::parse(python.readAllStandardOutput().toStdString());
    return rows.get<CsvRows>();
}

std::vector<std::string> csv_byte_problems(const std::string& bytes) {
    std::vector<std::string> problems;
    if (bytes.rfind("\xEF\xBB\xBF", 0) != 0) {
        problems.push_back("no byte-order mark");
    }
    bool quoted = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A doubled quote flips the flag twice, so an escaped quote inside a field leaves it set.
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            problems.push_back("a record ends in a bare LF at byte " + std::to_string(i));
        } else if (!quoted && c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) {
            problems.push_back("a bare CR outside quotes at byte " + std::to_string(i));
        }
    }
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
        problems.push_back("the last record does not end in CRLF");
    }
    return problems;
}

}  // namespace qv::testing
