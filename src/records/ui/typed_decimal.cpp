/*
 * Two anchored regular expressions, compiled once as function statics, check a trimmed typed
 * number: whether it has a plain decimal shape, and whether it carries three or more decimals.
 */
#include "records/ui/typed_decimal.h"

#include <QRegularExpression>
#include <QString>

namespace qv::records_ui::typed_decimal {

bool is_plain_decimal(const QString& trimmed) {
    static const QRegularExpression plain(QStringLiteral(R"(^[+-]?(\d+([.,]\d*)?|[.,]\d+)$)"));
    return plain.match(trimmed).hasMatch();
}

bool has_third_decimal(const QString& trimmed) {
    static const QRegularExpression three(QStringLiteral(R"(^[+-]?\d*[.,]\d{3,}$)"));
    return three.match(trimmed).hasMatch();
}

}  // namespace qv::records_ui::typed_decimal
