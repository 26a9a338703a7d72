// Which rule decides each row of a text column, on one thread or several: the rows go to
// the engine in blocks, each read from its chunks and checked to be UTF-8 by the thread
// that decides it; each thread takes the next block until none is left, and all are
// joined before the answer is given. A dictionary-encoded chunk's values are decided
// first, once each, and its rows take their value's rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "columns/engine_adapter.hpp"
#include "columns/text_rows.hpp"

namespace lorvane::columns {

// The rows go to the engine in blocks of this many (a multiple of 8, so that a block's
// rows start a byte of a validity bitmap).
inline constexpr std::size_t block_rows = 16384;

// Takes the deciding rule of each row of a block, on the thread that decided it: the rows
// first..first+rules.size(), `first` a multiple of block_rows. Blocks come in no order,
// from several threads at once, each once.
using DecidedBlock = std::function<void(std::size_t first, std::span<const std::uint32_t> rules)>;

// For each row of the column made of `chunks`, the index of the rule that decides it, or
// no_rule; a null row gets `null_rule`. Runs on `threads` threads (1 or more; fewer when
// there is little to do). Returns the reason when a row cannot be read, or a message
// naming the first row, from 0, whose text is not UTF-8; `decided` may then have taken
// some blocks. May throw std::bad_alloc, or std::system_error when no thread could be
// started.
std::optional<std::string> decide_rows(std::span<const TextChunk> chunks, const DecidingRules& rules, unsigned threads,
                                       std::uint32_t null_rule, const DecidedBlock& decided);

}  // namespace lorvane::columns
