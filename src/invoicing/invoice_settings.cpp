/*
 * Loads and saves the invoice settings file through the shared settings_file helpers, handing them
 * the file location, the validator and the JSON writer. Validation keeps only the letterhead and
 * prefers the current key over the older heading key, so every save writes the current form.
 */
#include "invoicing/invoice_settings.h"

#include <nlohmann/json.hpp>

#include "common/app_paths.h"
#include "common/errors.h"
#include "common/settings_file.h"

namespace qv::invoice_settings {

using nlohmann::json;

std::filesystem::path get_invoice_settings_file() {
    return app_paths::get_app_data_directory() / std::string(INVOICE_SETTINGS_FILENAME);
}

InvoiceSettings validate_invoice_settings(const json& settings) {
    if (!settings.is_object()) {
        throw ValidationError("Invoice settings must be an object.");
    }
    InvoiceSettings result;
    if (settings.contains("invoice_letterhead")) {
        result.invoice_letterhead =
            invoice_letterhead::validate_invoice_letterhead(settings.at("invoice_letterhead"));
    } else if (settings.contains("default_invoice_heading")) {
        result.invoice_letterhead =
            invoice_letterhead::legacy_heading_to_letterhead(settings.at("default_invoice_heading"));
    }
    return result;
}

json settings_to_json(const InvoiceSettings& settings) {
    return json{{"invoice_letterhead", invoice_letterhead::letterhead_to_json(settings.invoice_letterhead)}};
}

InvoiceSettings load_invoice_settings() noexcept {
    return settings_file::load(get_invoice_settings_file, validate_invoice_settings, InvoiceSettings{});
}

InvoiceSettings save_invoice_settings(const json& settings) {
    return settings_file::save(get_invoice_settings_file, settings, validate_invoice_settings, settings_to_json);
}

InvoiceSettings save_invoice_settings(const InvoiceSettings& settings) {
    return save_invoice_settings(settings_to_json(settings));
}

void normalize_invoice_settings_file() {
    // Loading falls back to the defaults, so a broken or invalid file is rewritten here with the
    // default letterhead.
    save_invoice_settings(load_invoice_settings());
}

}  // namespace qv::invoice_settings
