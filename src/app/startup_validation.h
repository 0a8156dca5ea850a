#pragma once
// The guarded block of the start-up: schema, required tables, folders, every settings file
// loaded and saved back, the installation identity. Runs before any window exists.
#include <functional>
#include <vector>

#include "invoicing/invoice_settings.h"

namespace qv::app {

struct AppContext;

enum class StartupValidation { Ok, IdentityVersionUnsupported, Failed };

// Settings files owned by components that plug into the start-up; each is loaded and saved back
// at its place in the order and throws when its file cannot be written.
struct SettingsHooks {
    std::function<void()> invoice_settings = qv::invoice_settings::normalize_invoice_settings_file;
};

inline constexpr const char* IDENTITY_UNSUPPORTED_LOG = "Installation identity unavailable (identity_version_unsupported).";
inline constexpr const char* STARTUP_FAILED_LOG = "First-run validation failed (startup_error).";
inline constexpr const char* STARTUP_FAILED_TITLE = "Startup Validation Failed";
inline constexpr const char* IDENTITY_UNSUPPORTED_TEXT =
    "This build cannot read the local installation identity version. Application data was not changed; "
    "install a compatible update.";
inline constexpr const char* STARTUP_FAILED_TEXT =
    "Application data validation could not be completed. Verify access to the application data folder and "
    "try again.";

// Runs the block; on failure logs the matching line and returns which failure it was. Never throws.
StartupValidation run_startup_validation(AppContext& context, const SettingsHooks& hooks = {});

}  // namespace qv::app
