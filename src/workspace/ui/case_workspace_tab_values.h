#pragma once
// The rows the case workspace hands its tabs, and how a tab shows their values.
#include <QString>
#include <QVariant>

#include "records/workflow_validation.h"

namespace qv::case_workspace_tabs {

// One table row: the values in column order, hidden columns included.
using TabRow = QVariantList;

inline constexpr char INVALID_HOURS_TEXT[] = "Invalid \u2014 edit required";

// A stored number as a cell value (null, number or text) and back, so the tabs validate the value
// exactly as it was stored.
QVariant numeric_variant(const workflow_validation::NumericInput& value);
workflow_validation::NumericInput numeric_input_of(const QVariant& value);

// The text a cell shows: empty for null, empty text and zero; numbers in their shortest exact form.
QString cell_text(const QVariant& value);

}  // namespace qv::case_workspace_tabs
