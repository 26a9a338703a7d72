// The counting pass and the recount of derivation.
#include "categorizer/derive/token_count.hpp"

#include <algorithm>
#include <string_view>

namespace lorvane::categorizer {
namespace {

constexpr std::size_t batch_tokens = 1024;
constexpr std::size_t slots_ahead = 16;

// Counts one narration of `group` containing the token; returns whether the token,
// found in one group until now, is found in another. Besides the global count, a
// majority vote over the groups of the token's narrations (one group held while
// narrations of it outnumber the others) leaves in entry.group the only group that can
// hold more than half of them, hence the only one that can hold 80 %. Every narration
// votes for the held group exactly when all are of that group, so then votes == global.
bool count_narration(TokenTable::Entry& entry, std::uint32_t group) {
    const bool single = entry.votes == entry.global++;
    if (entry.votes == 0) entry.group = group;  // a new token's votes are 0 too
    const bool held = entry.group == group;
    entry.votes = held ? entry.votes + 1 : entry.votes - 1;
    return single && !held;
}

// Counts every token of the batch in order, once per narration, notes its entry for the
// narration, and empties the batch. The batch holds the narrations up to number `added`
// (numbered from 1) that `seen` does not end yet.
void count_batch(TokenBatch& batch, TokenTable& table, Occurrences& seen, std::size_t added) {
    const std::span<const TokenBatch::Pending> tokens = batch.tokens();
    const std::size_t n = tokens.size();
    for (std::size_t k = 0; k < std::min(n, slots_ahead); ++k) table.prefetch_slot(tokens[k].hash);
    std::uint32_t narration = 0;  // of the token before
    for (std::size_t k = 0; k < n; ++k) {
        if (k + slots_ahead < n) table.prefetch_slot(tokens[k + slots_ahead].hash);
        const TokenBatch::Pending& t = tokens[k];
        TokenTable::Entry& entry = table.find_or_add(batch.token(t), t.key, t.hash);
        if (t.narration != narration) {
            // End the narrations before this one, those without tokens included.
            seen.ends.resize(t.narration - 1, seen.entries.size());
            narration = t.narration;
        }
        if (entry.last_seen == t.narration) continue;  // repeated within its narration
        entry.last_seen = t.narration;
        const std::uint32_t number = table.number(entry);
        if (count_narration(entry, t.group)) seen.mixed.push_back(number);
        seen.entries.push_back(number);
    }
    seen.ends.resize(added, seen.entries.size());
    batch.clear();
}

// The most tokens that a batch adds at once: those of one narration, before or after
// they are counted, when the batch already holds nearly batch_tokens.
constexpr std::size_t most_batch_tokens = batch_tokens + TokenBatch::long_tokens;

// The tokens whose count in their group the vote leaves open and that can still pass.
// All narrations of a token belong to its group exactly when each voted for it
// (votes == global). Otherwise the vote paired off narrations of different groups, one
// pair per vote against, and left `votes` of the group unpaired, so the group holds at
// most (global + votes) / 2 of them; unless that reaches 3/4 of global (a margin below
// 80 % that the rounding of the share cannot cross), the token cannot pass. The votes of
// every token found in several groups restart at 0: count_in_group counts the marked
// ones again, and the others keep a count that fails the share test.
class Recount {
public:
    Recount(TokenTable& table, const std::vector<std::uint32_t>& mixed, std::size_t group_count)
        : words_((table.size() + 63) / 64), groups_(group_count, false) {
        for (const std::uint32_t e : mixed) {
            TokenTable::Entry& entry = table[e];
            if (2 * std::uint64_t{entry.votes} >= entry.global) {
                words_[e / 64] |= std::uint64_t{1} << (e % 64);
                groups_[entry.group] = true;
                any_ = true;
            }
            entry.votes = 0;
        }
    }

    bool any() const noexcept { return any_; }
    bool operator()(std::uint32_t entry) const noexcept { return (words_[entry / 64] >> (entry % 64)) & 1; }
    // Whether the group is that of a token to count again.
    bool group(std::uint32_t group) const noexcept { return groups_[group]; }

private:
    std::vector<std::uint64_t> words_;
    std::vector<bool> groups_;
    bool any_ = false;
};

}  // namespace

// Counts the tokens of the share in `table` and notes their entries in `seen`, unless
// the two would outgrow `room` bytes: then it stops.
Counted count_tokens(std::span<const DeriveInput> data, const Groups& groups, TokenShare share, std::size_t room,
                     TokenTable& table, Occurrences& seen) {
    Counted counted;
    TokenBatch batch(table, share);
    // Counts the narrations up to number `added` and those waiting after them; false
    // when the next batch could take the table past the room.
    const auto count = [&](std::size_t added) {
        count_batch(batch, table, seen, added);
        const std::size_t entries = seen.entries.size() + most_batch_tokens;
        counted.whole = table.bytes_while_adding(most_batch_tokens) + entries * sizeof(std::uint32_t) <= room;
        return counted.whole;
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Numbered from 1: a new entry has last_seen 0.
        batch.add(data[i].narration, static_cast<std::uint32_t>(i + 1), groups.of_input[i], [&](std::size_t within) {
            counted.within = within;
            return count(i);
        });
        if (!counted.whole) return counted;
        counted.within = 0;
        counted.bytes += std::string_view(data[i].narration).size();
        if (batch.size() >= batch_tokens && !count(i + 1)) return counted;
    }
    count_batch(batch, table, seen, data.size());
    counted.whole = true;  // however large the table has grown, every token is counted
    return counted;
}

// Leaves in every entry's votes the number of narrations of its group containing it, or
// 0 for a token that cannot pass. Only the narrations of groups with a token to count
// again are read.
void count_in_group(TokenTable& table, const Groups& groups, const Occurrences& seen) {
    const Recount recount(table, seen.mixed, groups.count());
    if (!recount.any()) return;
    for (std::size_t i = 0; i < seen.ends.size(); ++i) {
        const std::uint32_t group = groups.of_input[i];
        if (!recount.group(group)) continue;
        for (std::size_t k = i == 0 ? 0 : seen.ends[i - 1]; k < seen.ends[i]; ++k) {
            const std::uint32_t number = seen.entries[k];
            if (!recount(number)) continue;
            TokenTable::Entry& entry = table[number];
            if (entry.group == group) ++entry.votes;
        }
    }
}

}  // namespace lorvane::categorizer
