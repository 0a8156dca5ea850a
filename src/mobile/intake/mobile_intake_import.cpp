/*
 * Reads an import file under a size cap, turns its JSON list or CSV rows into item objects, and
 * queues each one through create_mobile_intake_item. import_mobile_intake_path runs the steps in
 * order: read_import_file with read_limited, then parse_import_items with utf8_text and either
 * parse_json_items or parse_csv_items, then import_mobile_intake_items. The platform branch picks
 * Windows handles or POSIX descriptors, and each is owned by a FileHandle that closes it on every
 * exit path, throws included. The places vector is filled index for index with the items, so a
 * failing item's message can name where it stands in the file.
 */
#include "mobile/intake/mobile_intake_import.h"

#include <csv.h>

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "bridge/json_nesting.h"
#include "common/errors.h"
#include "common/json_text.h"
#include "mobile/intake/mobile_intake.h"
#include "mobile/items/mobile_sync_items.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qv::mobile_intake {

namespace {

using nlohmann::json;

constexpr char NOT_CSV[] = "Import file is not valid CSV.";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

#ifdef _WIN32
// Owns one open handle and closes it on destruction; copying is deleted so the handle is closed
// only once.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

std::string read_limited(const std::filesystem::path& path) {
    // The reparse point itself is opened, never its target, so a link is seen as one.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing file or folder reads as "not a regular file"; any other open failure, such as
        // denied access, reads as unreadable.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            throw FileError(NOT_A_REGULAR_FILE);
        }
        throw FileError(UNREADABLE_FILE);
    }
    FILE_ATTRIBUTE_TAG_INFO info{};
    // The checks run on the opened handle: a non-disk type rules out pipes and consoles, and the
    // attributes rule out a directory or a reparse point such as a link.
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof(info)) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        throw FileError(NOT_A_REGULAR_FILE);
    }
    std::string contents;
    char buffer[65536];
    // Reads stop at end of file or once MAX_IMPORT_BYTES + 1 bytes are held. With 10 bytes left
    // before the limit, wanted is min(65536, 11) = 11, so at most one byte past the limit is ever
    // read, and read_import_file rejects that size. The subtraction cannot underflow because the
    // loop runs only while size <= MAX_IMPORT_BYTES.
    while (contents.size() <= MAX_IMPORT_BYTES) {
        const DWORD wanted = static_cast<DWORD>(
            std::min<std::uintmax_t>(sizeof(buffer), MAX_IMPORT_BYTES + 1 - contents.size()));
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, wanted, &got, nullptr)) {
            throw FileError(UNREADABLE_FILE);
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, got);
    }
    return contents;
}
#else
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string read_limited(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a link at the last step; O_NONBLOCK keeps a named pipe from blocking the
    // open, and the check on the open handle then refuses it.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        // Only these errors mean the file was there but could not be read; anything else, such as
        // a missing path or the error O_NOFOLLOW gives for a link, reads as not a regular file.
        if (errno == EACCES || errno == EMFILE || errno == ENFILE || errno == EIO) {
            throw FileError(UNREADABLE_FILE);
        }
        throw FileError(NOT_A_REGULAR_FILE);
    }
    struct stat info {};
    // fstat examines what was actually opened, so a pipe, device or directory is refused even if
    // the path changed after the open.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw FileError(NOT_A_REGULAR_FILE);
    }
    std::string contents;
    char buffer[65536];
    while (contents.size() <= MAX_IMPORT_BYTES) {
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uintmax_t>(sizeof(buffer), MAX_IMPORT_BYTES + 1 - contents.size()));
        const ssize_t got = ::read(file.get(), buffer, wanted);
        if (got < 0) {
            // A read cut short by a signal is retried rather than reported as unreadable.
            if (errno == EINTR) {
                continue;
            }
            throw FileError(UNREADABLE_FILE);
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return contents;
}
#endif

// The contents as UTF-8 text without a leading byte-order mark.
std::string_view utf8_text(const std::string& contents) {
    std::string_view text(contents);
    if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        text.remove_prefix(UTF8_BOM.size());
    }
    // Only the error flag of the decoder is used. The returned view points into `contents`, so
    // `contents` must outlive it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError()) {
        throw ValidationError(NOT_UTF8);
    }
    return text;
}

std::vector<json> parse_json_items(std::string_view text) {
    // The nesting and NUL checks run before the parser sees the text and give the same NOT_JSON
    // message as a parse failure.
    if (bridge::json_nesting_exceeds(text) || json_text::holds_nul(text)) {
        throw ValidationError(NOT_JSON);
    }
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        throw ValidationError(NOT_JSON);
    }
    if (!document.is_array()) {
        throw ValidationError(JSON_NOT_A_LIST);
    }
    if (document.size() > MAX_IMPORT_ITEMS) {
        throw ValidationError(TOO_MANY_ITEMS);
    }
    // The elements are moved out of the parsed document, which is discarded afterwards.
    return std::vector<json>(std::make_move_iterator(document.begin()),
                             std::make_move_iterator(document.end()));
}

// Rows of cells as libcsv reports them.
struct CsvRows {
    // Completed rows, header first; `current` collects the cells of the row being read.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> current;
    // Set once the row limit is passed; later rows are dropped rather than stored.
    bool too_many = false;

    // libcsv passes each cell's bytes and the user pointer given to csv_parse.
    static void on_field(void* data, std::size_t size, void* rows) {
        static_cast<CsvRows*>(rows)->current.emplace_back(static_cast<const char*>(data), size);
    }
    static void on_row_end(int, void* data) {
        auto* self = static_cast<CsvRows*>(data);
        // The header row plus the item limit; one row more is enough to know it is too many.
        if (self->rows.size() > MAX_IMPORT_ITEMS + 1) {
            self->too_many = true;
            self->current.clear();
            return;
        }
        self->rows.push_back(std::move(self->current));
        self->current.clear();
    }
};

std::vector<json> parse_csv_items(std::string_view text, std::vector<std::string>* places) {
    csv_parser parser{};
    // Strict mode makes malformed quoting an error, and STRICT_FINI makes an unterminated quoted
    // cell at the end an error too.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        throw std::bad_alloc();
    }
    // The guard frees the parser on every exit, including each throw below.
    std::unique_ptr<csv_parser, void (*)(csv_parser*)> guard(&parser, csv_free);
    // Cells keep their blanks, as written.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    CsvRows rows;
    // csv_parse returns how many bytes it consumed, so a short count means it stopped on an error.
    // csv_fini flushes a last row that has no closing line break.
    if (csv_parse(&parser, text.data(), text.size(), &CsvRows::on_field, &CsvRows::on_row_end, &rows) !=
            text.size() ||
        csv_fini(&parser, &CsvRows::on_field, &CsvRows::on_row_end, &rows) != 0) {
        // Memory failures surface as bad_alloc instead of being blamed on the file.
        if (csv_error(&parser) == CSV_ENOMEM || csv_error(&parser) == CSV_ETOOBIG) {
            throw std::bad_alloc();
        }
        throw ValidationError(NOT_CSV);
    }
    if (rows.too_many || (!rows.rows.empty() && rows.rows.size() - 1 > MAX_IMPORT_ITEMS)) {
        throw ValidationError(TOO_MANY_ITEMS);
    }
    std::vector<json> items;
    // An empty file gives no items, and so does a header alone, since the loop starts after the
    // header.
    if (rows.rows.empty()) {
        return items;
    }
    const std::vector<std::string>& header = rows.rows.front();
    // The line a row starts on: one line per row before it, plus the line breaks inside its
    // quoted cells.
    const auto lines_of = [](const std::vector<std::string>& cells) {
        std::size_t lines = 1;
        for (const std::string& cell : cells) {
            lines += static_cast<std::size_t>(std::count(cell.begin(), cell.end(), '\n'));
        }
        return lines;
    };
    std::size_t line = 1 + lines_of(header);
    for (std::size_t r = 1; r < rows.rows.size(); ++r) {
        const std::vector<std::string>& cells = rows.rows[r];
        if (places != nullptr) {
            places->push_back("Line " + std::to_string(line));
        }
        line += lines_of(cells);
        json item = json::object();
        for (std::size_t c = 0; c < header.size(); ++c) {
            // A header name that repeats keeps only the later column's cell.
            item[header[c]] = c < cells.size() ? json(cells[c]) : json(nullptr);
        }
        // Surplus cells are kept under EXTRA_CSV_CELLS_KEY so that the item rules refuse the row.
        if (cells.size() > header.size()) {
            json extra = json::array();
            for (std::size_t c = header.size(); c < cells.size(); ++c) {
                extra.push_back(cells[c]);
            }
            item[EXTRA_CSV_CELLS_KEY] = std::move(extra);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::string read_import_file(const std::filesystem::path& path) {
    std::string contents = read_limited(path);
    // A size above the limit can only mean read_limited read the one byte past it.
    if (contents.size() > MAX_IMPORT_BYTES) {
        throw FileError(FILE_TOO_LARGE);
    }
    return contents;
}

std::vector<json> parse_import_items(const std::filesystem::path& file_name, const std::string& contents,
                                     std::vector<std::string>* places) {
    // The extension is lower-cased, so ".JSON" and ".Csv" are also accepted.
    const QString extension = QString::fromStdU16String(file_name.extension().u16string()).toLower();
    if (extension == QLatin1String(".json")) {
        std::vector<json> items = parse_json_items(utf8_text(contents));
        // JSON places count from 1: the first element is "Item 1".
        for (std::size_t i = 0; places != nullptr && i < items.size(); ++i) {
            places->push_back("Item " + std::to_string(i + 1));
        }
        return items;
    }
    if (extension == QLatin1String(".csv")) {
        return parse_csv_items(utf8_text(contents), places);
    }
    throw ValidationError(UNSUPPORTED_EXTENSION);
}

ImportCounts import_mobile_intake_items(SQLite::Database& db, const std::vector<json>& items,
                                        const std::vector<std::string>& places) {
    ImportCounts counts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const json& item = items[i];
        bool created = false;
        try {
            // Only a check: the row is made from the item as written, by the queue's own rules.
            mobile_sync_items::sanitized_mobile_sync_item(item);
            created = create_mobile_intake_item(db, item).second;
        } catch (const ValidationError& e) {
            // Without a matching entry in `places`, the item's 1-based position in `items` is
            // used.
            const std::string place = i < places.size() ? places[i] : "Item " + std::to_string(i + 1);
            throw ValidationError(place + ": " + e.what());
        }
        // A false `created` means the source and external id were already queued, so the item
        // counts as a duplicate.
        if (created) {
            ++counts.created;
        } else {
            ++counts.duplicates;
        }
    }
    return counts;
}

ImportCounts import_mobile_intake_path(SQLite::Database& db, const std::filesystem::path& path) {
    const std::string contents = read_import_file(path);
    std::vector<std::string> places;
    const std::vector<json> items = parse_import_items(path, contents, &places);
    return import_mobile_intake_items(db, items, places);
}

}  // namespace qv::mobile_intake
