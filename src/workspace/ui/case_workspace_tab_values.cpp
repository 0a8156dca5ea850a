/*
 * Converts stored numbers between the validation layer's NumericInput and the QVariants held in
 * tab rows, and turns cell values into display text. numeric_variant and numeric_input_of keep
 * each kind apart, so a value read back from a row is validated in the form it was stored in.
 * cell_text blanks zeros and writes floating values through Decimal.
 */
#include "workspace/ui/case_workspace_tab_values.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "common/decimal.h"

namespace qv::case_workspace_tabs {

using workflow_validation::NumericInput;

namespace {

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

QVariant numeric_variant(const NumericInput& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // A null QVariant, which numeric_input_of maps back to monostate.
                return QVariant();
            } else if constexpr (std::is_same_v<T, std::string>) {
                return from_utf8(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // The cast makes the QVariant hold LongLong, one of the integer types
                // numeric_input_of turns back into int64.
                return QVariant(static_cast<qlonglong>(v));
            } else {
                // The remaining alternatives, including the bool and double that numeric_input_of
                // produces, keep their own QVariant type.
                return QVariant(v);
            }
        },
        value);
}

NumericInput numeric_input_of(const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        return std::monostate{};
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
            // All four integer kinds widen to int64; other types, such as unsigned 64-bit, fall
            // through to text.
            return static_cast<std::int64_t>(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        default:
            return value.toString().toStdString();
    }
}

QString cell_text(const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        return {};
    }
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
            // E.g. 0 shows as an empty cell and 12 as "12".
            return value.toLongLong() == 0 ? QString() : value.toString();
        case QMetaType::Double:
        case QMetaType::Float: {
            const auto exact = Decimal::from_double(value.toDouble());
            // When Decimal yields no value for the double, Qt's own text for it is shown instead.
            if (!exact) {
                return value.toString();
            }
            return exact->is_zero() ? QString() : from_utf8(exact->to_string());
        }
        default:
            return value.toString();
    }
}

}  // namespace qv::case_workspace_tabs
