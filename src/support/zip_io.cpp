/*
 * Wraps libzip for writing and reading archives. Writer queues members: add_bytes hands libzip a
 * malloc'd copy, while add_file registers a callback source whose file is opened, streamed,
 * size-checked and SHA-256-checked only inside close(). Each FileFeed stays owned in feeds_ until
 * close() finishes, because libzip holds a raw pointer to it. Reader opens from a path or from
 * memory, reports member metadata from stat data and external attributes, and reads members with a
 * hard byte limit.
 */
#include "support/zip_io.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "common/path_text.h"
#include "support/sha256.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qv::zip_io {

// One file streamed into the archive at zip_close, hashed on the way.
struct FileFeed {
    fs::path file;
    std::string expected_sha256;
    std::uint64_t expected_size = 0;
    std::ifstream in;
    std::unique_ptr<support::Sha256> hash;
    // Bytes read since the last open; reset on each open, so a reopened source starts counting
    // again.
    std::uint64_t seen = 0;
    // Points at the Writer's on_bytes_, not a copy, so a callback set after add_file still applies
    // at close().
    const std::function<void(std::uint64_t)>* on_bytes = nullptr;
    // Filled on failure and handed to libzip through ZIP_SOURCE_ERROR.
    zip_error_t error{};

    FileFeed() { zip_error_init(&error); }
    ~FileFeed() { zip_error_fini(&error); }
};

namespace {

// Follows libzip's source protocol: -1 means failure, after which libzip asks for the error
// through ZIP_SOURCE_ERROR.
zip_int64_t feed_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* feed = static_cast<FileFeed*>(user);
    try {
        switch (command) {
            case ZIP_SOURCE_OPEN:
                // A fresh stream and hash on every open, so a second pass does not continue from
                // the first.
                feed->in = std::ifstream(feed->file, std::ios::binary);
                if (!feed->in) {
                    zip_error_set(&feed->error, ZIP_ER_OPEN, 0);
                    return -1;
                }
                feed->hash = std::make_unique<support::Sha256>();
                feed->seen = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                feed->in.read(static_cast<char*>(data), static_cast<std::streamsize>(length));
                const auto got = static_cast<std::uint64_t>(feed->in.gcount());
                // Only bad() counts as an error; the short last read sets eof and fail, and gcount
                // still gives its byte count.
                if (feed->in.bad()) {
                    zip_error_set(&feed->error, ZIP_ER_READ, 0);
                    return -1;
                }
                feed->seen += got;
                // Checked before hashing, so a file that grew fails as soon as it passes its size:
                // expected 100, cumulative 120 fails at once.
                if (feed->seen > feed->expected_size) {
                    zip_error_set(&feed->error, ZIP_ER_INCONS, 0);
                    return -1;
                }
                feed->hash->update(std::string_view(static_cast<const char*>(data), got));
                if (got > 0 && feed->on_bytes != nullptr && *feed->on_bytes) {
                    (*feed->on_bytes)(got);  // a throw to stop ends as a failed read below
                }
                // A zero-byte read is the end. A shrunken file (80 of 100 bytes) or one with the
                // same size but other content fails here.
                if (got == 0 && (feed->seen != feed->expected_size ||
                                 feed->hash->hex_digest() != feed->expected_sha256)) {
                    // The file changed after it was listed: store nothing rather than other bytes.
                    zip_error_set(&feed->error, ZIP_ER_INCONS, 0);
                    return -1;
                }
                return static_cast<zip_int64_t>(got);
            }
            case ZIP_SOURCE_CLOSE:
                feed->in.close();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                // libzip learns the expected size before any read.
                st->size = feed->expected_size;
                st->valid |= ZIP_STAT_SIZE;
                // libzip expects the size of the filled stat structure as the result.
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                // Copies the stored error into libzip's buffer.
                return zip_error_to_data(&feed->error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                // Commands not listed here fall to the default branch.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&feed->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    } catch (...) {
        // No C++ exception may cross into libzip's C code; any throw, including one from the
        // progress callback, becomes an internal error.
        zip_error_set(&feed->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

[[noreturn]] void write_failed() {
    throw FileError("The archive could not be written.");
}

}  // namespace

Writer::Writer(const fs::path& path) : path_(path) {
    int error = 0;
    // ZIP_TRUNCATE replaces an existing file. The libzip error code is not reported, only the
    // generic message.
    archive_ = zip_open(path_text::to_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive_ == nullptr) {
        write_failed();
    }
}

Writer::~Writer() {
    if (archive_ != nullptr) {
        // Drops the unfinished archive without writing anything.
        zip_discard(archive_);
    }
}

void Writer::set_deflate(std::int64_t index) {
    if (index < 0 ||
        zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0) {
        write_failed();
    }
}

void Writer::add_bytes(const std::string& name, std::string bytes) {
    // libzip keeps the buffer until zip_close; it takes ownership of a malloc'd copy.
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (copy == nullptr) {
        write_failed();
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    // The final 1 tells libzip to free the copy with the source; until that succeeds, the copy is
    // freed here.
    zip_source_t* source = zip_source_buffer(archive_, copy, bytes.size(), 1);
    if (source == nullptr) {
        std::free(copy);
        write_failed();
    }
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source not taken by zip_file_add is still ours to free.
        zip_source_free(source);
        write_failed();
    }
    set_deflate(index);
}

void Writer::add_file(const std::string& name, const fs::path& file, const std::string& sha256,
                      std::uint64_t size) {
    auto feed = std::make_unique<FileFeed>();
    feed->file = file;
    feed->expected_sha256 = sha256;
    feed->expected_size = size;
    feed->on_bytes = &on_bytes_;
    zip_source_t* source = zip_source_function(archive_, feed_callback, feed.get());
    if (source == nullptr) {
        write_failed();
    }
    // Stored before zip_file_add so the callback's pointer stays valid for as long as libzip may
    // use the source.
    feeds_.push_back(std::move(feed));
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        write_failed();
    }
    set_deflate(index);
}

void Writer::set_progress(std::function<void(std::uint64_t bytes)> on_bytes) {
    // Replaces any earlier callback; all feeds see the new one because they hold its address.
    on_bytes_ = std::move(on_bytes);
}

void Writer::close() {
    // Every add_file member is actually read here, so size, hash and progress failures surface
    // from this call.
    if (zip_close(archive_) != 0) {
        write_failed();  // the destructor discards the handle
    }
    // Cleared first, so the destructor does not discard a closed handle; feeds are released only
    // after libzip is done with them.
    archive_ = nullptr;
    feeds_.clear();
}

Reader::Reader(const fs::path& path) {
    int error = 0;
    // No consistency check: duplicate names are detected by the caller, which reports them with
    // its own message.
    archive_ = zip_open(path_text::to_utf8(path).c_str(), ZIP_RDONLY, &error);
    if (archive_ == nullptr) {
        throw FileError("The selected file is not a valid ZIP backup.");
    }
}

Reader::Reader(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 means libzip never frees `bytes`, which is why they must outlive the reader.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    archive_ = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive_ == nullptr) {
        if (source != nullptr) {
            // A failed open leaves the source with the caller, so it is freed here.
            zip_source_free(source);
        }
        throw FileError("The selected file is not a valid ZIP backup.");
    }
}

Reader::~Reader() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

std::uint64_t Reader::size() const {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    // A negative count from libzip reads as an empty archive.
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

MemberInfo Reader::member(std::uint64_t index) const {
    MemberInfo info;
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW returns the stored name bytes without converting their encoding.
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
        throw FileError("The selected file is not a valid ZIP backup.");
    }
    info.name = st.name;
    // A member without a recorded size reports 0.
    info.declared_size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    info.is_directory = !info.name.empty() && info.name.back() == '/';
    info.deflated = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_DEFLATE;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0) {
        // The low byte holds the MS-DOS attributes whatever system wrote the member.
        constexpr zip_uint32_t DOS_DIRECTORY = 0x10;
        info.directory_attribute = (attributes & DOS_DIRECTORY) != 0;
        if (opsys == ZIP_OPSYS_UNIX) {
            // Unix writers keep the mode in the high 16 bits. A symlink, mode 0120777, has type
            // 0120000 and is marked special.
            const unsigned mode = attributes >> 16;
            const unsigned type = mode & 0170000u;
            // 0: no type recorded; 0100000 regular file; 0040000 directory.
            info.is_special = type != 0 && type != 0100000u && type != 0040000u;
            // A Unix directory type marks a folder even when the MS-DOS bit is clear.
            info.directory_attribute = info.directory_attribute || type == 0040000u;
        }
    }
    return info;
}

bool Reader::read(std::uint64_t index, std::uint64_t limit,
                  const std::function<void(std::string_view)>& on_block, std::uint64_t& total) const {
    total = 0;
    // Closed on every way out, including a throw from `on_block`.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive_, index, 0),
                                                                 zip_fclose);
    if (file == nullptr) {
        return false;
    }
    // No larger than the member may be, and not cleared first: an archive of many small members
    // would otherwise cost a megabyte of zero-filling for each.
    constexpr std::uint64_t LARGEST_BLOCK = 1048576;
    // A small limit gets a block one byte larger, so a member just over it shows itself in one
    // read: limit 100 gives a 101-byte block.
    const auto block_size = static_cast<std::size_t>(limit >= LARGEST_BLOCK ? LARGEST_BLOCK : limit + 1);
    const auto block = std::make_unique_for_overwrite<char[]>(block_size);
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), block.get(), block_size);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::uint64_t>(got);
        // The total includes the block that overshot, but that block is never passed to on_block.
        if (total > limit) {
            ok = false;
            break;
        }
        if (on_block) {
            on_block(std::string_view(block.get(), static_cast<std::size_t>(got)));
        }
    }
    return ok;
}

}  // namespace qv::zip_io
