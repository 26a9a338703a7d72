/*
 * Turns each kind of engine failure into the text the caller sees. EngineError::message visits the
 * variant and picks the matching message_of overload, and every amount is printed through
 * append_fixed2.
 */
#include "common/engine_error.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace lorvane {

// Non-finite values are handled first because std::to_chars would spell them in its own way.
void append_fixed2(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // The largest double has 309 integer digits; two decimals, a sign and a point fit.
    char buffer[330];
    // ec is ignored because the buffer always has room. For example, 1234.5 with precision 2 gives
    // "1234.50".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    (void)ec;
    out.append(buffer, end);
}

namespace {

// "monthly payment of {payment}{middle}{amount}{after}; the loan would never be repaid"
std::string never_repaid(double payment, std::string_view middle, double amount, std::string_view after) {
    // For example, never_repaid(100, " does not cover ", 120.5, "") gives "monthly payment of
    // 100.00 does not cover 120.50; the loan would never be repaid".
    std::string text = "monthly payment of ";
    append_fixed2(text, payment);
    text += middle;
    append_fixed2(text, amount);
    text += after;
    text += "; the loan would never be repaid";
    return text;
}

std::string message_of(const engine_failure::InvalidInput& failure) { return "invalid input: " + failure.detail; }

std::string message_of(const engine_failure::PaymentTooSmall& failure) {
    return never_repaid(failure.payment, " does not cover the first month's interest of ", failure.interest, "");
}

std::string message_of(const engine_failure::TenureLimit& failure) {
    // For example, months 700 and maximum 600 give "tenure of 700 months exceeds the maximum
    // supported 600 months".
    return "tenure of " + std::to_string(failure.months) + " months exceeds the maximum supported " +
           std::to_string(failure.maximum) + " months";
}

std::string message_of(const engine_failure::BalanceNotLowered& failure) {
    return never_repaid(failure.payment, " does not lower the balance of ", failure.balance, " by a whole unit");
}

}  // namespace

std::string EngineError::message() const {
    // Overload resolution on the held alternative's type picks one of the four message_of
    // functions, so every alternative needs an overload.
    return std::visit([](const auto& kind) { return message_of(kind); }, failure);
}

}  // namespace lorvane
