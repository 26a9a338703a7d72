// The groups of a derivation request: inputs whose category and merchant are both
// byte-identical share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "categorizer/records.hpp"

namespace lorvane::categorizer {

// The group of every input, and the input that opened each group. Two inputs share a
// group when both category and merchant are byte-identical.
struct Groups {
    std::vector<std::uint32_t> first_input;
    std::vector<std::uint32_t> of_input;
    std::size_t narration_bytes = 0;  // of all inputs
    std::size_t text_bytes = 0;       // of all their texts

    std::size_t count() const noexcept { return first_input.size(); }
};

// The group of every input, in one pass, through a table of the groups hashed with `seed`.
Groups group_inputs(std::span<const DeriveInput> data, std::uint64_t seed);

}  // namespace lorvane::categorizer
