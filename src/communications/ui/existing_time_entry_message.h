#pragma once
// Tells the user which time entry a communication was already billed as.
#include <QString>
#include <optional>

#include "communications/communication_to_time.h"

class QWidget;

namespace qv::ui {
class Prompts;
}

namespace qv::communications_ui {

// The six lines shown for an existing entry: id, case, date, type, hours and memo.
QString existing_time_entry_text(const communication_to_time::ExistingTimeEntry& time_entry);

// Information "Existing Time Entry" with the entry's lines, or "Time Entry" with
// "No linked time entry found." when there is none.
void show_existing_time_entry_message(
    ui::Prompts& prompts, QWidget* parent,
    const std::optional<communication_to_time::ExistingTimeEntry>& time_entry);

}  // namespace qv::communications_ui
