// The settings files of the data folder, each through its real loader from a real file: the
// first byte picks the file, the rest is its content. Loaders never fail; what they return is
// valid by their own rules (saving it again would be accepted). The identity file refuses with
// IdentityError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/beta_settings.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "communications/communication_defaults.h"
#include "exports/export_settings.h"
#include "fuzz_support.h"
#include "invoicing/invoice_settings.h"
#include "mobile/network/network_settings.h"
#include "support/identity.h"
#include "timers/timer_settings.h"
#include "updates/update_settings.h"

namespace {

// write_file truncates the file and ends the run if the write fails, so each loader reads exactly
// this input's bytes and never a longer file left by an earlier run.
void write(const std::filesystem::path& path, std::string_view bytes) {
    qv::fuzz::write_file(path, bytes);
}

}  // namespace

// Runs once before the first input. The third argument 1 replaces any APPDATA already set, so
// every run points at this process's scratch folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The data folder of the loaders that find their own file.
    ::setenv("APPDATA", qv::fuzz::scratch_folder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, and size - 1 would wrap around.
    if (size == 0) {
        return 0;
    }
    // The selector byte is skipped; an input of one byte gives an empty file, which each loader
    // must also take.
    const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Cases 4 to 7 build their paths from this folder, because their loaders take an explicit path
    // instead of finding their own file.
    const auto folder = qv::app_paths::get_app_data_directory();
    // Each of the 256 byte values picks one of eight cases, 32 values each: 9 picks case 1, 7 and
    // 255 the identity file.
    switch (data[0] % 8) {
        case 0: {
            write(qv::update_settings::get_update_settings_file(), content);
            const auto loaded = qv::update_settings::load_update_settings();
            // Validation that returns the same value shows the loaded settings already meet the
            // rules.
            qv::fuzz::require(qv::update_settings::validate_update_settings(loaded) == loaded,
                              "loaded update settings that fail their rules");
            break;
        }
        case 1: {
            write(qv::invoice_settings::get_invoice_settings_file(), content);
            const auto loaded = qv::invoice_settings::load_invoice_settings();
            // Of the invoice settings, only the letterhead is checked against its rules.
            qv::fuzz::require(qv::invoice_letterhead::validate_invoice_letterhead(loaded.invoice_letterhead) ==
                                  loaded.invoice_letterhead,
                              "a loaded letterhead that fails its rules");
            break;
        }
        case 2: {
            write(qv::export_settings::get_export_settings_file(), content);
            // The validation result is discarded; any exception it throws is not caught here, so a
            // loaded value it refuses ends the run.
            const auto loaded = qv::export_settings::load_export_settings();
            (void)qv::export_settings::validate_export_settings(qv::export_settings::settings_to_json(loaded));
            break;
        }
        case 3: {
            write(qv::communication_defaults::get_communication_defaults_file(), content);
            const auto loaded = qv::communication_defaults::load_communication_defaults();
            qv::fuzz::require(qv::communication_defaults::validate_communication_defaults(loaded) == loaded,
                              "loaded communication defaults that fail their rules");
            break;
        }
        case 4: {
            const auto path = folder / qv::mobile_network::MOBILE_NETWORK_SETTINGS_FILE;
            write(path, content);
            const auto loaded = qv::mobile_network::load_network_settings(path);
            // size() counts bytes, so each value may hold up to four bytes per unit of
            // LOADED_VALUE_LIMIT.
            qv::fuzz::require(loaded.preferred_ip.size() <= 4 * qv::mobile_network::LOADED_VALUE_LIMIT &&
                                  loaded.last_pairing_endpoint.size() <= 4 * qv::mobile_network::LOADED_VALUE_LIMIT,
                              "a loaded network setting over its limit");
            break;
        }
        case 5: {
            const auto path = folder / qv::timers::TIMER_SETTINGS_FILENAME;
            // Only crashes and escaping exceptions are checked here, with no property on the
            // result.
            write(path, content);
            (void)qv::timers::load_timer_settings(path);
            break;
        }
        case 6: {
            const auto path = folder / qv::beta_settings::BETA_SETTINGS_FILENAME;
            write(path, content);
            (void)qv::beta_settings::load_beta_settings(path).dump();
            break;
        }
        default: {
            // IdentityError is the only refusal tolerated; any other exception from load ends the
            // run.
            const qv::identity::IdentityRepository repository(folder);
            write(repository.identity_file(), content);
            try {
                (void)repository.load();
            } catch (const qv::IdentityError&) {
            }
            break;
        }
    }
    return 0;
}
