// Rule derivation: for every (category, merchant) group, the token found in the most of
// the group's narrations among the tokens at least 80 % of whose narrations belong to
// the group; the rules sorted bytewise by category, then merchant.
//
// One pass over the narrations in input order lowercases and tokenises each once and
// counts each of its distinct tokens once in a table of all tokens. Beside its count,
// every token keeps a majority vote over the groups of its narrations, which names the
// only group that can hold 80 % of them and, for most tokens, settles how many that
// group holds. The few tokens left open are counted again over the table entries that
// the pass noted for each narration, without reading any text twice, and a last walk
// over the table keeps the best token of each group.
//
// Requests whose distinct tokens are many next to their text (every token unique, every
// narration a group of its own) would need a table several times the text. A pass
// whose table would outgrow twice the request's texts stops, and the tokens are
// counted in shares by hash instead, a pass over the narrations for each: every token
// falls in one share, so each pass counts its tokens in full, and the best token of a
// group is the best of the passes' best. Realistic requests take one pass. Work is
// linear in the total length of the narrations (times the shares, at most a few dozen),
// plus the sort of the rules; memory is within a few times the request's texts.
//
// groups.hpp groups the inputs, token_count.hpp makes the passes; this file chooses the
// best token of each group over the passes and orders the rules.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "categorizer/derive/groups.hpp"
#include "categorizer/derive/token_count.hpp"
#include "categorizer/derive/token_table.hpp"
#include "categorizer/engine.hpp"
#include "common/bytes.hpp"
#include "common/seeded_hash.hpp"

namespace lorvane::categorizer {
namespace {

constexpr double min_share = 0.8;
constexpr std::uint64_t count_weight = 1000;

// The score of a token whose share of narrations passes: first their number in its
// group, then its length.
std::uint64_t score_of(std::uint64_t in_group, std::string_view text) noexcept {
    return in_group * count_weight + text.size();
}

// The best token of each group in the table, or null: the token with the highest score
// among those whose share passes, the bytewise-smallest one among equal scores. A token
// can pass only in the group of its vote.
std::vector<const TokenTable::Entry*> choose_patterns(const TokenTable& table, std::size_t group_count) {
    std::vector<const TokenTable::Entry*> best(group_count, nullptr);
    std::vector<std::uint64_t> best_score(group_count, 0);
    for (std::size_t e = 0; e < table.size(); ++e) {
        const TokenTable::Entry& entry = table[e];
        const std::uint64_t in_group = entry.votes;
        const std::string_view text = table.text(entry);
        const std::uint64_t score = score_of(in_group, text);
        if (score < best_score[entry.group]) continue;
        const double share = static_cast<double>(in_group) / static_cast<double>(std::uint64_t{entry.global});
        if (share < min_share) continue;
        const TokenTable::Entry*& chosen = best[entry.group];
        if (score > best_score[entry.group] || (chosen != nullptr && text < table.text(*chosen))) {
            chosen = &entry;
            best_score[entry.group] = score;
        }
    }
    return best;
}

// The pattern of each group over the passes made so far, copied out of their tables:
// each pass counts its own tokens in full, so the best of the passes' best tokens, by
// score and then bytewise, is the group's best token.
class Patterns {
public:
    explicit Patterns(std::size_t group_count) : score_(group_count, 0), place_(group_count) {}

    bool has(std::size_t group) const noexcept { return score_[group] != 0; }
    std::string_view text(std::size_t group) const noexcept {
        return std::string_view(bytes_).substr(place_[group].offset, place_[group].size);
    }

    // Takes the best token of each group in the table where it beats the one held.
    void take(const TokenTable& table) {
        const std::vector<const TokenTable::Entry*> best = choose_patterns(table, score_.size());
        for (std::size_t g = 0; g < best.size(); ++g) {
            if (best[g] == nullptr) continue;
            const std::string_view token = table.text(*best[g]);
            const std::uint64_t score = score_of(best[g]->votes, token);
            if (score < score_[g] || (score == score_[g] && token >= text(g))) continue;
            unused_ += place_[g].size;
            place_[g] = {bytes_.size(), token.size()};
            bytes_.append(token);
            score_[g] = score;
        }
        if (unused_ > bytes_.size() / 2) compact();
    }

private:
    struct Place {
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    // Drops the texts of the patterns that others have replaced.
    void compact() {
        std::string kept;
        kept.reserve(bytes_.size() - unused_);
        for (std::size_t g = 0; g < place_.size(); ++g) {
            const std::string_view held = text(g);
            place_[g].offset = kept.size();
            kept.append(held);
        }
        bytes_ = std::move(kept);
        unused_ = 0;
    }

    std::vector<std::uint64_t> score_;  // 0 while the group has no pattern
    std::vector<Place> place_;
    std::string bytes_;
    std::size_t unused_ = 0;  // bytes of replaced patterns
};

// Room for the tables of a counting pass: twice the texts of the request, or a fixed
// floor for small requests. A pass whose table outgrows it stops, and its tokens are
// counted again in shares, each in a pass of its own with the same room. Past
// finest_share a share is counted whatever its table takes.
constexpr std::size_t room_floor = std::size_t{4} << 20;
constexpr std::uint64_t finest_share = std::uint64_t{1} << 16;

// The shares that a pass which counted `counted` bytes of `total` before it stopped
// splits into: enough for each to fit if tokens keep coming as they did, and at least two.
std::uint64_t split_into(std::size_t counted, std::size_t total) noexcept {
    std::uint64_t shares = 2;
    while (shares < 64 && counted * shares < total + total / 4) shares *= 2;
    return shares;
}

// A group with a pattern, to be sorted.
struct Chosen {
    std::uint64_t category_head;  // big_endian_head of the category
    std::uint32_t group;
};

// The pattern of every group: one pass counts all tokens, unless its table would
// outgrow the room; then shares of the tokens are counted, a pass each, and a share
// whose table would still outgrow it is split in its turn.
Patterns find_patterns(std::span<const DeriveInput> data, const Groups& groups, std::uint64_t seed) {
    const std::size_t room = std::max(room_floor, 2 * groups.text_bytes);
    // Every token takes min_token_bytes bytes plus a separator (but the last), which
    // bounds the occurrences; distinct tokens are far fewer, and the table grows if not.
    const std::size_t occurrence_bound = (groups.narration_bytes + data.size()) / (min_token_bytes + 1);
    const std::size_t expected = std::min<std::size_t>(occurrence_bound, 1024 + occurrence_bound / 16);
    Patterns patterns(groups.count());
    std::vector<TokenShare> shares{TokenShare{}};
    while (!shares.empty()) {
        const TokenShare share = shares.back();
        shares.pop_back();
        TokenTable table(seed, expected / share.modulus);
        table.reserve(std::min(occurrence_bound, 64 + occurrence_bound / 4));  // address space only
        Occurrences seen;
        seen.entries.reserve(occurrence_bound);  // address space only
        seen.ends.reserve(data.size());
        const std::size_t pass_room = share.modulus < finest_share ? room : SIZE_MAX;
        const Counted counted = count_tokens(data, groups, share, pass_room, table, seen);
        if (!counted.whole) {
            const std::uint64_t k = split_into(counted.bytes + counted.within, groups.narration_bytes);
            for (std::uint64_t j = 0; j < k; ++j) {
                shares.push_back({share.residue + j * share.modulus, share.modulus * k});
            }
            continue;
        }
        count_in_group(table, groups, seen);
        seen = {};
        patterns.take(table);
    }
    return patterns;
}

DeriveRulesResponse derive(std::span<const DeriveInput> data) {
    const std::uint64_t seed = call_seed();
    Groups groups = group_inputs(data, seed);
    const Patterns patterns = find_patterns(data, groups, seed);
    groups.of_input = std::vector<std::uint32_t>();  // its memory released

    // The input that opened each group with a pattern holds its labels.
    const auto first = [&](std::uint32_t group) -> const DeriveInput& { return data[groups.first_input[group]]; };
    std::vector<Chosen> chosen;
    for (std::uint32_t g = 0; g < groups.count(); ++g) {
        if (patterns.has(g)) chosen.push_back({bytes::big_endian_head(first(g).category), g});
    }
    // Texts compare as unsigned bytes, a proper prefix first; the leading bytes settle
    // most comparisons without touching the texts.
    std::sort(chosen.begin(), chosen.end(), [&](const Chosen& a, const Chosen& b) {
        if (a.category_head != b.category_head) return a.category_head < b.category_head;
        const std::string_view a_category = first(a.group).category, b_category = first(b.group).category;
        if (a_category != b_category) return a_category < b_category;
        return std::string_view(first(a.group).merchant) < std::string_view(first(b.group).merchant);
    });

    // The patterns in the response's own storage; the categories and merchants are the
    // request's.
    std::size_t pattern_bytes = 0;
    for (const Chosen& c : chosen) pattern_bytes += patterns.text(c.group).size();
    DeriveRulesResponse response;
    response.patterns = std::make_unique_for_overwrite<char[]>(pattern_bytes);
    response.rules.reserve(chosen.size());
    char* placed = response.patterns.get();
    for (const Chosen& c : chosen) {
        const std::string_view pattern = patterns.text(c.group);
        std::copy(pattern.begin(), pattern.end(), placed);
        const DeriveInput& labels = first(c.group);
        response.rules.push_back(
            CategoryRule{std::string_view(placed, pattern.size()), labels.category, labels.merchant});
        placed += pattern.size();
    }
    return response;
}

}  // namespace

Result<DeriveRulesResponse, EngineError> derive_category_rules(const DeriveRulesRequest& request) {
    return derive(request.data);
}

}  // namespace lorvane::categorizer
