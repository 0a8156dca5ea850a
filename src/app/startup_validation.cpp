#include "app/startup_validation.h"

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/beta_settings.h"
#include "common/app_log.h"
#include "common/app_paths.h"
#include "common/errors.h"
#include "communications/communication_defaults.h"
#include "exports/export_settings.h"
#include "records/schema.h"
#include "updates/update_settings.h"

namespace qv::app {

StartupValidation run_startup_validation(AppContext& context, const SettingsHooks& hooks) {
    try {
        // An identity written by a newer build means this build must not touch the data folder
        // at all: migrating the database or normalising settings could drop what that build
        // relies on. Check it before anything is written.
        if (context.identity_service->repository().exists()) {
            try {
                context.identity_service->repository().load();
            } catch (const IdentityVersionError&) {
                throw;
            } catch (const Error&) {
                // Invalid files are moved aside and replaced below, under the lock.
            }
        }
        schema::initialize_database(*context.db);
        schema::validate_required_tables(*context.db);
        context.standard_directories = app_paths::ensure_standard_directories(context.app_data_directory);
        communication_defaults::save_communication_defaults(communication_defaults::load_communication_defaults());
        if (hooks.invoice_settings) {
            hooks.invoice_settings();
        }
        update_settings::save_update_settings(update_settings::load_update_settings());
        export_settings::normalize_export_settings_file();
        beta_settings::save_beta_settings(context.beta_settings_file,
                                          beta_settings::load_beta_settings(context.beta_settings_file));
        context.identity = context.identity_service->get_or_create();
        app_paths::get_invoice_directory();
        return StartupValidation::Ok;
    } catch (const IdentityVersionError&) {
        context.logger->error(IDENTITY_UNSUPPORTED_LOG);
        return StartupValidation::IdentityVersionUnsupported;
    } catch (...) {
        // The cause stays out of the log: messages may carry paths or user data.
        context.logger->error(STARTUP_FAILED_LOG);
        return StartupValidation::Failed;
    }
}

}  // namespace qv::app
