#pragma once
// The shape of a decimal a person types into an hours or money field, whatever the locale:
// digits with at most one decimal point or comma, no digit groups, no exponent; and how such a
// field's value is read when its dialog is confirmed.
#include <QString>
#include <QWidget>

#include "common/errors.h"
#include "ui/prompts.h"

namespace qv::records_ui::typed_decimal {

// Digits with at most one decimal point or comma; the sign is left to the range check.
bool is_plain_decimal(const QString& trimmed);

// More than two decimals, the precision hours and money are stored with.
bool has_third_decimal(const QString& trimmed);

// Runs `read`, which reads `field`. A ValidationError it throws is shown as a warning titled like
// `dialog`, and the field gets the focus with its text selected for correcting. True when the
// read succeeded.
template <class Field, class Read>
bool read_or_warn(Field& field, ui::Prompts& prompts, QWidget* dialog, Read&& read) {
    try {
        read();
        return true;
    } catch (const ValidationError& e) {
        prompts.warning(dialog, dialog != nullptr ? dialog->windowTitle() : QString(), QString::fromUtf8(e.what()));
        field.setFocus(Qt::OtherFocusReason);
        field.selectAll();
        return false;
    }
}

}  // namespace qv::records_ui::typed_decimal
