/*
 * Fixed values shared across the program: name and version texts, the local ports and URLs of its
 * services, the folder and file names app_paths builds paths from, and the list of communication
 * types.
 */
#pragma once
// Build constants of the application.
#include <array>
#include <string_view>

namespace qv {

inline constexpr std::string_view APP_NAME = "Quorvane";
inline constexpr std::string_view APP_VERSION = "v5.0";
inline constexpr std::string_view APP_SLOGAN = "Every conversation, accounted for.";
inline constexpr int DATABASE_SCHEMA_VERSION = 3;
inline constexpr std::string_view FLUTTER_COMPANION_VERSION = "4.0.0";
inline constexpr std::string_view OUTLOOK_MANIFEST_VERSION = "2.0.9.0";
inline constexpr std::string_view OUTLOOK_TASKPANE_BUILD = "4.0.0-20260812";
// The port in each URL text matches the corresponding port constant, so changing one means
// changing the other.
inline constexpr std::string_view BRIDGE_URL = "http://127.0.0.1:5055";
inline constexpr std::string_view OUTLOOK_ADDIN_URL = "https://127.0.0.1:5056";
inline constexpr int BRIDGE_PORT = 5055;
inline constexpr int OUTLOOK_ADDIN_PORT = 5056;
inline constexpr int MOBILE_SYNC_PORT = 5057;
inline constexpr std::string_view SUPPORT_URL = "https://quorvane.com/support";
// APP_DATA_FOLDER names the current data folder; LEGACY_APP_DATA_FOLDER is only searched for a
// database to copy.
inline constexpr std::string_view APP_DATA_FOLDER = "Pellamon";
inline constexpr std::string_view LEGACY_APP_DATA_FOLDER = "Pellamon Desk";
inline constexpr std::string_view DATABASE_NAME = "pellamon.db";
inline constexpr std::string_view OUTLOOK_ADDIN_FOLDER = "OutlookAddInStatic";
inline constexpr std::string_view BRAND_ICON_FILE = "quorvane-mark-256.png";
inline constexpr std::array<std::string_view, 5> COMMUNICATION_TYPES = {"Email", "Phone Call", "Meeting",
                                                                        "Text", "Other"};

}  // namespace qv
