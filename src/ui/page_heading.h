#pragma once
// The heading every workspace page but the Dashboard starts with.
#include <utility>

class QString;
class QWidget;
class QVBoxLayout;

namespace qv::ui {

// A widget with a vertical layout (no margins, spacing 12) holding the title label and the
// word-wrapped description; the page adds its content to the returned layout.
std::pair<QWidget*, QVBoxLayout*> page_heading(const QString& title, const QString& description,
                                               QWidget* parent = nullptr);

}  // namespace qv::ui
