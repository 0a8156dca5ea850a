#pragma once
// Thin owners of libzip handles for the archives this application writes and reads: backups,
// diagnostic reports and support packages. Every member is written deflated; members are read
// by index with their real decompressed byte count enforced while reading.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace qv::zip_io {
struct FileFeed;
}

namespace qv::zip_io {

namespace fs = std::filesystem;

// Writes a new archive at `path` (an existing file there is replaced). Member data is copied in
// as it is added, so what is written is exactly what the caller handed over. Throws FileError.
class Writer {
public:
    explicit Writer(const fs::path& path);
    ~Writer();  // discards an archive that was not finished
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void add_bytes(const std::string& name, std::string bytes);
    // Streams the file into the archive when the archive is closed. The bytes that go in are
    // hashed on the way and must match `sha256` (lower-case hex) and `size`, taken earlier;
    // a file that changed in between makes close() fail instead of storing other bytes.
    void add_file(const std::string& name, const fs::path& file, const std::string& sha256,
                  std::uint64_t size);
    // Sees the size of every block of the added files as it is streamed in at close(); it may
    // throw to stop, which makes close() fail.
    void set_progress(std::function<void(std::uint64_t bytes)> on_bytes);
    // Finishes the archive; throws FileError when libzip cannot write it.
    void close();

private:
    void set_deflate(std::int64_t index);
    struct ::zip* archive_ = nullptr;
    fs::path path_;
    std::vector<std::unique_ptr<FileFeed>> feeds_;
    std::function<void(std::uint64_t)> on_bytes_;
};

struct MemberInfo {
    std::string name;                 // raw bytes of the stored name
    std::uint64_t declared_size = 0;  // uncompressed size from the central directory
    bool is_directory = false;        // name ends with "/"
    bool directory_attribute = false; // marked as a folder in its attributes (MS-DOS or Unix)
    bool is_special = false;          // a link, device or other non-regular entry (Unix attributes)
    bool deflated = false;
};

class Reader {
public:
    // Throws FileError when the file is not a readable ZIP archive.
    explicit Reader(const fs::path& path);
    // An archive held in memory; `bytes` must outlive the reader. Throws FileError as above.
    explicit Reader(std::string_view bytes);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::uint64_t size() const;
    MemberInfo member(std::uint64_t index) const;
    // Reads a member in blocks; stops with false as soon as more than `limit` bytes come out.
    // Returns false on a read error (CRC, corrupt data) as well. The byte total goes to `total`.
    bool read(std::uint64_t index, std::uint64_t limit, const std::function<void(std::string_view)>& on_block,
              std::uint64_t& total) const;

private:
    struct ::zip* archive_ = nullptr;
};

}  // namespace qv::zip_io
