/*
 * Checks a request before it is solved: both rates first, then the two inputs that the request's
 * mode needs. The first failed check is returned, and later ones are skipped. Each failure is an
 * invalid-input error that names the JSON key. The one exception is a months value above the
 * tenure limit, which gets a tenure-limit error instead. Emi mode reads loanAmount and months,
 * Tenure reads loanAmount and emi, and LoanAmount reads emi and months; the third field is not
 * examined.
 */
#include "emi/validate.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "emi/engine.hpp"

namespace lorvane::emi {
namespace {

// This indexes message_names by the mode's underlying value, so each mode's value must be a valid
// index into that table.
std::string_view mode_text(EmiMode mode) { return EnumNames<EmiMode>::message_names[static_cast<std::size_t>(mode)]; }

// The isfinite test is what rejects +infinity, which would otherwise pass `>= 0`; NaN fails both
// tests.
bool zero_or_greater(double value) { return std::isfinite(value) && value >= 0; }
bool positive(double value) { return std::isfinite(value) && value > 0; }

Failure<EngineError> invalid(std::string detail) { return fail(EngineError::invalid_input(std::move(detail))); }

// loanAmount or emi: present, then a finite number above zero, then small enough that
// every whole unit up to it is exact in a double.
Result<void, EngineError> check_amount(const std::optional<double>& value, std::string_view key, EmiMode mode) {
    if (!value) {
        std::string detail(key);
        detail += " is required when solving for ";
        detail += mode_text(mode);
        return invalid(std::move(detail));
    }
    if (!positive(*value)) {
        std::string detail(key);
        detail += " must be greater than zero";
        return invalid(std::move(detail));
    }
    // The message quotes the limit as literal text, so it must stay in step with max_exact_amount.
    if (*value > max_exact_amount) {
        std::string detail(key);
        detail += " must be at most 9007199254740992";
        return invalid(std::move(detail));
    }
    return {};
}

// months: present, then not 0, then within the tenure limit.
Result<void, EngineError> check_months(const std::optional<std::uint32_t>& months, EmiMode mode) {
    if (!months) {
        std::string detail("months is required when solving for ");
        detail += mode_text(mode);
        return invalid(std::move(detail));
    }
    if (*months == 0) return invalid("months must be greater than zero");
    // An over-limit tenure is its own error kind and carries both the given months and the
    // maximum.
    if (*months > MAX_TENURE_MONTHS) return fail(EngineError::tenure_limit(*months, MAX_TENURE_MONTHS));
    return {};
}

}  // namespace

Result<void, EngineError> validate_request(const EmiRequest& request) {
    if (!zero_or_greater(request.interest_rate)) {
        return invalid("interestRate must be zero or greater");
    }
    if (!zero_or_greater(request.inflation_rate)) {
        return invalid("inflationRate must be zero or greater");
    }
    switch (request.mode) {
        case EmiMode::Emi:
            // Within a mode the first listed field is checked first, so a request missing both
            // loanAmount and months reports loanAmount.
            LORVANE_TRY(check_amount(request.loan_amount, "loanAmount", request.mode));
            return check_months(request.months, request.mode);
        case EmiMode::Tenure:
            LORVANE_TRY(check_amount(request.loan_amount, "loanAmount", request.mode));
            return check_amount(request.emi, "emi", request.mode);
        case EmiMode::LoanAmount:
            LORVANE_TRY(check_amount(request.emi, "emi", request.mode));
            return check_months(request.months, request.mode);
    }
    // A mode value outside the three cases falls through to success.
    return {};
}

}  // namespace lorvane::emi
