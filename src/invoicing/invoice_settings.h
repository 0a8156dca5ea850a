#pragma once
// "invoice_settings.json" in the application data folder: the current letterhead. Loading never
// fails; saving validates and replaces the file atomically.
#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "invoicing/invoice_letterhead.h"

namespace qv::invoice_settings {

inline constexpr std::string_view INVOICE_SETTINGS_FILENAME = "invoice_settings.json";

struct InvoiceSettings {
    invoice_letterhead::Letterhead invoice_letterhead = invoice_letterhead::default_invoice_letterhead();
    bool operator==(const InvoiceSettings&) const = default;
};

// The settings file in the application data folder (the folder is created).
std::filesystem::path get_invoice_settings_file();

// "invoice_letterhead" validated, else an older file's "default_invoice_heading" converted,
// else the default letterhead; other keys are dropped. A non-object fails with
// "Invoice settings must be an object."; a broken letterhead with its own message.
InvoiceSettings validate_invoice_settings(const nlohmann::json& settings);

// The settings as written: {"invoice_letterhead": {...}}.
nlohmann::json settings_to_json(const InvoiceSettings& settings);

// The saved settings; the default letterhead when the file is missing, unreadable, not JSON or
// invalid. Never throws and never changes the file.
InvoiceSettings load_invoice_settings() noexcept;

// Validates (nothing is written on failure), writes "invoice_settings.tmp" and atomically
// replaces the file. Returns what was written. Throws ValidationError or FileError.
InvoiceSettings save_invoice_settings(const nlohmann::json& settings);
InvoiceSettings save_invoice_settings(const InvoiceSettings& settings);

// The start-up step: the file is loaded and saved back, so it exists in its current form.
void normalize_invoice_settings_file();

}  // namespace qv::invoice_settings
