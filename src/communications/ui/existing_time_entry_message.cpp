/*
 * Turns an existing time entry into a prompt message and shows it. The message has one labelled
 * line per field, joined by newlines. When no entry is given, a "No linked time entry found."
 * notice is shown instead. Hours go through hours_text, which accepts whichever alternative the
 * stored numeric input holds.
 */
#include "communications/ui/existing_time_entry_message.h"

#include <QStringList>
#include <string>
#include <variant>

#include "communications/communication_hub_helpers.h"
#include "ui/prompts.h"

namespace qv::communications_ui {

namespace {

// Stored hours as they are: rows of earlier releases may hold text.
QString hours_text(const workflow_validation::NumericInput& hours) {
    // Doubles are formatted by format_duration, integers and text appear as they are, and a flag
    // appears as "1" or "0".
    if (const auto* number = std::get_if<double>(&hours)) {
        return QString::fromStdString(communication_hub_helpers::format_duration(*number));
    }
    if (const auto* integer = std::get_if<std::int64_t>(&hours)) {
        return QString::number(*integer);
    }
    if (const auto* text = std::get_if<std::string>(&hours)) {
        return QString::fromStdString(*text);
    }
    if (const auto* flag = std::get_if<bool>(&hours)) {
        return *flag ? QStringLiteral("1") : QStringLiteral("0");
    }
    // Any other alternative gives an empty string, leaving "Hours: " alone on its line.
    return {};
}

QString text_of(const std::optional<std::string>& value) {
    // A missing case name or memo leaves just the label, for example "Memo: ".
    return value ? QString::fromStdString(*value) : QString();
}

}  // namespace

QString existing_time_entry_text(const communication_to_time::ExistingTimeEntry& time_entry) {
    // The fields always appear in this fixed order: id, case, date, type, hours, memo.
    return QStringList{
        QStringLiteral("Time entry ID: ") + QString::number(time_entry.id),
        QStringLiteral("Case: ") + text_of(time_entry.case_name),
        QStringLiteral("Date: ") + QString::fromStdString(time_entry.date),
        QStringLiteral("Type: ") + QString::fromStdString(time_entry.type),
        QStringLiteral("Hours: ") + hours_text(time_entry.hours),
        QStringLiteral("Memo: ") + text_of(time_entry.memo),
    }
        .join(QLatin1Char('\n'));
}

void show_existing_time_entry_message(
    ui::Prompts& prompts, QWidget* parent,
    const std::optional<communication_to_time::ExistingTimeEntry>& time_entry) {
    // An empty optional gets a different title and text from a found entry.
    if (!time_entry) {
        prompts.information(parent, QStringLiteral("Time Entry"),
                            QStringLiteral("No linked time entry found."));
        return;
    }
    prompts.information(parent, QStringLiteral("Existing Time Entry"), existing_time_entry_text(*time_entry));
}

}  // namespace qv::communications_ui
