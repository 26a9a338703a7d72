// Which rule decides each row of text, on one thread or several: the texts go to the
// engine in blocks, each checked to be UTF-8 first; each thread takes the next block
// until none is left, and all are joined before the answer is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "columns/engine_adapter.hpp"
#include "columns/text_rows.hpp"

namespace lorvane::columns {

// For each row of `rows`, the index of the rule that decides it, or no_rule; a null row
// gets `null_rule`. Runs on `threads` threads (1 or more; fewer when there is little
// to do). Returns a message naming the first row, from 0, whose text is not UTF-8. May
// throw std::bad_alloc or std::system_error (no thread could be started).
std::optional<std::string> decide_rows(const TextRows& rows, const DecidingRules& rules, unsigned threads,
                                       std::uint32_t null_rule, std::vector<std::uint32_t>& row_rule);

}  // namespace lorvane::columns
