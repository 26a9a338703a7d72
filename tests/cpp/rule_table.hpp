// The one table of first-rule-wins cases (tests/data/first_rule_wins.json), which the
// Python tests read too, read here through the module's own JSON decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/describe.hpp"

namespace lorvane::categorizer {

inline constexpr std::uint32_t no_deciding_rule = UINT32_MAX;

struct Row {
    std::string id;
    std::vector<std::string> patterns;  // as the caller writes them
    std::string narration;
    std::uint32_t decides;  // the index of the deciding rule, or no_deciding_rule
};

// The table's rows; the program stops with a message when the file cannot be read.
const std::vector<Row>& first_rule_wins();

}  // namespace lorvane::categorizer
