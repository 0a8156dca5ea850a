#include "invoicing/money_format.h"

namespace qv::money_format {

std::string format_money(const Decimal& amount) {
#ifdef QV_PLANTED_FAULT_ZERO_MONEY
    // Defined only by a test build that proves the billing self-check catches amounts shown
    // wrongly; no product target defines it.
    return "$0.00";
#endif
    std::string text = amount.quantize(-2).to_string();
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? ".00" : text.substr(point);
    std::string grouped;
    grouped.reserve(whole.size() + whole.size() / 3);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(whole[i]);
    }
    return sign + "$" + grouped + fraction;
}

std::string format_hours(const Decimal& hours) {
    return hours.quantize(-2).to_string();
}

}  // namespace qv::money_format
