#pragma once
// The field in which hours are typed. What the person types stays in the field exactly as typed:
// nothing is clamped, fixed up or re-read while typing or on leaving the field. The text is read
// as hours only when the dialog's OK or Save asks for it, by the same rules the server applies, so
// a refused text can be shown with its message and corrected in place. The arrows, the arrow
// keys and the wheel step the value by 0.1 within the field's range.
#include <QAbstractSpinBox>
#include <optional>
#include <string_view>

class QWidget;

namespace qv::ui {
class Prompts;
}

namespace qv::records_ui {

class HoursField : public QAbstractSpinBox {
    Q_OBJECT

public:
    enum class Range {
        Billable,  // 0.01 to 24, never empty: billable hours of a time entry
        Duration,  // 0 to 24, empty allowed: the duration of a communication
    };

    explicit HoursField(Range range = Range::Billable, QWidget* parent = nullptr);

    Range range() const { return range_; }
    double minimum() const;
    double maximum() const;
    static constexpr double STEP = 0.1;

    // Shows the hours with two decimals.
    void set_hours(double hours);
    // The text as typed.
    QString typed_text() const;

    // The typed text read as hours with `label`, rounded to 0.01. A single comma is the decimal
    // point. A text that is not a plain decimal number (an exponent, a digit separator, letters)
    // or lies outside the range throws ValidationError with the hours message of the range. An
    // empty text gives nullopt in the Duration range.
    std::optional<double> hours(std::string_view label = "Hours") const;

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    // Keeps any text, except a third decimal digit: the field shows no more than is stored.
    QValidator::State validate(QString& input, int& pos) const override;

private:
    // The typed text as a number when it is a plain decimal number, else nullopt.
    std::optional<double> typed_number() const;

    Range range_;
};

// Reads the field's hours for a dialog's OK: on a refused text shows the message in a warning
// titled as `dialog`, gives the field the focus and returns false; the text stays as typed.
bool read_hours_or_warn(HoursField& field, ui::Prompts& prompts, QWidget* dialog,
                        std::optional<double>& hours);

}  // namespace qv::records_ui
