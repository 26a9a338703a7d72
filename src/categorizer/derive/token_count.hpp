// Counting the tokens of a derivation request: a pass over the narrations that counts
// every distinct token of a share of them once per narration, with a majority vote over
// the groups of its narrations, and a recount of the few tokens the vote leaves open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "categorizer/derive/groups.hpp"
#include "categorizer/derive/token_batch.hpp"
#include "categorizer/derive/token_table.hpp"
#include "categorizer/records.hpp"

namespace lorvane::categorizer {

// The first pass leaves, for every narration in input order, the table entries of its
// distinct tokens: narration i's are entries[ends[i-1] .. ends[i]-1]; and the entries
// of the tokens found in more than one group.
struct Occurrences {
    std::vector<std::uint32_t> entries;
    std::vector<std::size_t> ends;
    std::vector<std::uint32_t> mixed;
};

// Where a counting pass stands: whether it counted every token of its share, and if
// not, how far it came before its table would have outgrown the room given: the bytes
// of the narrations it counted in full, and of the one it was counting.
struct Counted {
    bool whole = true;
    std::size_t bytes = 0;
    std::size_t within = 0;
};

// Counts the tokens of the share in `table` and notes their entries in `seen`, unless
// the two would outgrow `room` bytes: then it stops.
Counted count_tokens(std::span<const DeriveInput> data, const Groups& groups, TokenShare share, std::size_t room,
                     TokenTable& table, Occurrences& seen);

// Leaves in every entry's votes the number of narrations of its group containing it, or
// 0 for a token that cannot pass. Only the narrations of groups with a token to count
// again are read.
void count_in_group(TokenTable& table, const Groups& groups, const Occurrences& seen);

}  // namespace lorvane::categorizer
