// The checks that open compute_loan: the two rates, then the fields the mode needs.
#pragma once

#include "common/engine_error.hpp"
#include "common/result.hpp"
#include "emi/records.hpp"

namespace lorvane::emi {

// Success when the request may be solved, else the first failed check.
Result<void, EngineError> validate_request(const EmiRequest& request);

}  // namespace lorvane::emi
