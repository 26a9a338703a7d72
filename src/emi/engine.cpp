/*
 * Runs one loan request through validation, the monthly rate, the solver, a calendar check and the
 * response builder, and returns at the first failure.
 */
#include "emi/engine.hpp"

#include "emi/schedule.hpp"
#include "emi/solve.hpp"
#include "emi/validate.hpp"

namespace lorvane::emi {

Result<EmiResponse, EngineError> compute_loan(const EmiRequest& request) {
    LORVANE_TRY(validate_request(request));

    const double rate = monthly_rate(request.interest_rate);
    auto solved = solve_loan(request, rate);
    if (!solved) return fail(std::move(solved).error());

    // Checked only after solving, since Tenure mode learns its month count there.
    if (request.start && !calendar_fits(*request.start, solved.value().months)) {
        return fail(EngineError::invalid_input("start is too late: the schedule would pass the year 2147483647"));
    }
    return build_response(request, rate, solved.value());
}

}  // namespace lorvane::emi
