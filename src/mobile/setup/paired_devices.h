#pragma once
// The phones that have paired with this desktop, as the devices list shows them, and revoking
// one. Each call opens its own connection.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::paired_devices {

struct PairedDevice {
    std::string device_id;
    std::string device_name;
    std::string status;
    std::optional<std::string> paired_at;
    std::optional<std::string> last_sync_at;
    std::optional<std::string> revoked_at;
};

// Every device row, newest pairing first.
std::vector<PairedDevice> list_paired_devices(const std::filesystem::path& database_file);

// One device row, or nullopt when it is gone.
std::optional<PairedDevice> find_paired_device(const std::filesystem::path& database_file,
                                               const std::string& device_id);

// Devices that may authenticate: status "active" and never revoked since.
long long count_active_devices(const std::filesystem::path& database_file);

// Marks the device revoked now; a device revoked before gets the new time. False when no row has
// that identifier.
bool revoke_device(const std::filesystem::path& database_file, const std::string& device_id);

// The list's text for a device: name, status, pairing time and last sync, built from the row.
std::string device_entry_text(const PairedDevice& device);

}  // namespace qv::paired_devices
