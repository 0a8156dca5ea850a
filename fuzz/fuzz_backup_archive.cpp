// Backup archive validation: the ZIP directory and members through libzip from memory, then the
// manifest rules. The first byte picks how the rest is read:
//   even: the rest is the archive's bytes as they are;
//   odd:  the rest is a manifest text, then NUL-separated names of extra members. The harness
//         builds the archive around it: the manifest first, then for every record of "files"
//         with a text "path" a member "data/<path>" holding the path's bytes, then the extra
//         names (empty). A record's "sha256" or "size" of "auto" is replaced by the member's
//         real digest or size, so the rules beyond the integrity check are reached.
// A refused archive is a BackupValidationError; an accepted manifest lists every member but
// itself, and exactly one database.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "support/backup_archive.h"
#include "support/backup_internal.h"
#include "support/sha256.h"
#include "support/zip_io.h"

namespace {

using nlohmann::json;

struct Member {
    std::string name;
    std::string bytes;
};

// The archive bytes of these members, written by libzip into memory.
std::string zip_in_memory(const std::vector<Member>& members) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    qv::fuzz::require(buffer != nullptr, "libzip could not make a buffer");
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    qv::fuzz::require(archive != nullptr, "libzip could not open a buffer");
    for (const Member& member : members) {
        zip_source_t* data = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
        // Names libzip itself refuses (a repeat) are simply left out.
        if (data == nullptr || zip_file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
        }
    }
    qv::fuzz::require(zip_close(archive) == 0, "libzip could not write the archive");
    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
        bytes.resize(static_cast<std::size_t>(stat.size));
        const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

std::string built_archive(std::string_view text) {
    const std::size_t end = text.find('\0');
    std::string manifest(text.substr(0, end));
    std::vector<Member> members;
    json value;
    try {
        // Nesting is bounded so that writing the manifest back cannot recurse deeply.
        value = json::parse(manifest, [](int depth, json::parse_event_t, json&) {
            if (depth > 32) {
                throw std::range_error("nesting");
            }
            return true;
        });
    } catch (const std::exception&) {
        value = nullptr;
    }
    if (value.is_object() && value.contains("files") && value["files"].is_array()) {
        for (json& record : value["files"]) {
            if (!record.is_object() || !record.contains("path") || !record["path"].is_string()) {
                continue;
            }
            const std::string path = record["path"].get<std::string>();
            if (record.contains("sha256") && record["sha256"] == "auto") {
                qv::support::Sha256 hash;
                hash.update(path);
                record["sha256"] = hash.hex_digest();
            }
            if (record.contains("size") && record["size"] == "auto") {
                record["size"] = path.size();
            }
            members.push_back({"data/" + path, path});
        }
        manifest = value.dump();
    }
    members.insert(members.begin(), Member{qv::backup::MANIFEST_NAME, manifest});
    for (std::size_t at = end; at < text.size();) {
        const std::size_t next = text.find('\0', at + 1);
        members.push_back({std::string(text.substr(at + 1, next - at - 1)), {}});
        at = next;
    }
    return zip_in_memory(members);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string archive_bytes = (data[0] & 1) == 0 ? std::string(rest) : built_archive(rest);
    std::unique_ptr<qv::zip_io::Reader> reader;
    try {
        reader = std::make_unique<qv::zip_io::Reader>(std::string_view(archive_bytes));
    } catch (const qv::FileError&) {
        return 0;
    }
    const qv::backup::Observer observer;
    qv::backup::ProgressTracker tracker(observer);
    json manifest;
    try {
        manifest = qv::backup::validate_archive(*reader, tracker);
    } catch (const qv::backup::BackupValidationError&) {
        return 0;
    }
    qv::fuzz::require(manifest["files"].size() + 1 == reader->size(), "an accepted archive with unlisted members");
    return 0;
}
