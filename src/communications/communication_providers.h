#pragma once
// The providers that turn an Outlook e-mail, an Outlook calendar item or a phone item into the
// normalized record, and the date-time reading they share.
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/iso8601.h"
#include "communications/communication_records.h"

namespace qv::communication_framework {

// ---- Date-times and durations ----------------------------------------------------------------

// A date-time from text: trimmed, every "Z" read as "+00:00", then the first that fits of an
// ISO 8601 date or date-time (with its offset when one is written), the first ten characters as
// year-month-day, or the first ten characters as month-day-year (both at midnight, no offset).
// Empty or unreadable text gives nullopt.
std::optional<iso8601::DateTime> parse_datetime(std::string_view value);

// Hours from start to end, rounded to two decimals (ties to even); nullopt when either is empty
// or unreadable, or when the end is not after the start. No upper bound. Throws PayloadError
// INCOMPARABLE_START_END when exactly one of the two carries a UTC offset.
std::optional<double> calculate_duration_hours(std::string_view start, std::string_view end);

// ---- Providers -------------------------------------------------------------------------------

// Turns a source-specific payload (a JSON object whose values are text, numbers or null; a
// missing key and a null value are alike) into a CommunicationContext. Every failure is a
// PayloadError carrying one of the messages of communication_records.h.
class CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "";

    virtual ~CommunicationProvider() = default;

    virtual std::string_view source_name() const { return SOURCE_NAME; }
    virtual void validate_payload(const nlohmann::json& payload) const = 0;
    // The normalized values; `source` is left empty unless the payload decides it.
    virtual CommunicationContext normalize_payload(const nlohmann::json& payload) const = 0;
    // Validates, normalizes and sets `source` to source_name().
    virtual CommunicationContext create_communication_context(const nlohmann::json& payload) const;
};

// An Outlook e-mail: "sender" and "outlook_entry_id" required; optional "timestamp", "memo",
// "duration", "linked_case_id" or "case_id", "billing_status".
class OutlookProvider : public CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "email";

    std::string_view source_name() const override { return SOURCE_NAME; }
    void validate_payload(const nlohmann::json& payload) const override;
    CommunicationContext normalize_payload(const nlohmann::json& payload) const override;
};

// An Outlook calendar item: "external_id" or "outlook_event_id", "title" or "subject", "start" or
// "start_datetime" required; optional "end" or "end_datetime", "organizer" or "sender",
// "location", "memo", "duration", "linked_case_id" or "case_id", "billing_status".
class CalendarProvider : public CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "calendar";

    std::string_view source_name() const override { return SOURCE_NAME; }
    void validate_payload(const nlohmann::json& payload) const override;
    CommunicationContext normalize_payload(const nlohmann::json& payload) const override;
};

// A phone item (a mobile intake row): "source" one of ALLOWED_SOURCES in any letter case, and at
// least one of "sender", "contact", "phone_number", "title", "external_id". The stored source
// is the lower-cased one with "text" stored as "sms"; the billing status is always "unbilled".
class MobileProvider : public CommunicationProvider {
public:
    static constexpr std::string_view SOURCE_NAME = "mobile";
    static constexpr std::array<std::string_view, 6> ALLOWED_SOURCES = {"sms",  "call",  "note",
                                                                        "text", "photo", "voice_note"};

    std::string_view source_name() const override { return SOURCE_NAME; }
    void validate_payload(const nlohmann::json& payload) const override;
    CommunicationContext normalize_payload(const nlohmann::json& payload) const override;
    // As the base, but the source comes from the payload.
    CommunicationContext create_communication_context(const nlohmann::json& payload) const override;
};

}  // namespace qv::communication_framework
