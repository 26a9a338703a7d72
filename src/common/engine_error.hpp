// The one failure type of the engines: one record per kind of failure, each with the
// values its message names; the message is exactly what the caller sees.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace lorvane {

namespace engine_failure {

// A request the engine cannot solve as given: "invalid input: {detail}".
struct InvalidInput {
    std::string detail;
};

// The monthly instalment does not cover the first month's interest.
struct PaymentTooSmall {
    double payment = 0.0;
    double interest = 0.0;  // the first month's
};

// More months than the engine supports.
struct TenureLimit {
    std::uint64_t months = 0;
    std::uint32_t maximum = 0;
};

// A month whose payment leaves the balance where it was (or above it).
struct BalanceNotLowered {
    double payment = 0.0;
    double balance = 0.0;  // the balance the month started from
};

}  // namespace engine_failure

struct EngineError {
    using Failure = std::variant<engine_failure::InvalidInput, engine_failure::PaymentTooSmall,
                                 engine_failure::TenureLimit, engine_failure::BalanceNotLowered>;

    Failure failure;

    static EngineError invalid_input(std::string detail) { return {engine_failure::InvalidInput{std::move(detail)}}; }
    static EngineError payment_too_small(double payment, double interest) {
        return {engine_failure::PaymentTooSmall{payment, interest}};
    }
    static EngineError tenure_limit(std::uint64_t months, std::uint32_t maximum) {
        return {engine_failure::TenureLimit{months, maximum}};
    }
    static EngineError balance_not_lowered(double payment, double balance) {
        return {engine_failure::BalanceNotLowered{payment, balance}};
    }

    std::string message() const;
};

// Fixed-point text with exactly two decimals: the exact binary value rounded to the
// nearest hundredth, ties to even; "NaN", "inf" and "-inf" for the non-finite values.
void append_fixed2(std::string& out, double value);

}  // namespace lorvane
