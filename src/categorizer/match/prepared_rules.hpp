// The rules of a request prepared once for matching, whichever way then looks for them:
// which rules can decide, the empty pattern that decides whatever none before it does,
// and the lowercased patterns of the rules before that one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::categorizer {

// No rule decides the text.
inline constexpr std::uint32_t no_rule = UINT32_MAX;

class PreparedRules {
public:
    // patterns[i] is rule i's pattern as written, for fewer than 2^32 - 1 rules. A pattern
    // that is its own lowercase (ASCII without capitals) is viewed where it lies, so the
    // texts of `patterns` must outlive this; the others are lowercased once, here.
    explicit PreparedRules(std::span<const std::string_view> patterns);
    // The lowercased patterns may view this object's own storage: it stays where it is made.
    PreparedRules(const PreparedRules&) = delete;
    PreparedRules& operator=(const PreparedRules&) = delete;

    // The lowercased patterns of the rules before the first empty pattern, all non-empty:
    // rule i's is patterns()[i].
    std::span<const std::string_view> patterns() const noexcept { return lowered_; }
    std::size_t pattern_bytes() const noexcept { return pattern_bytes_; }

    // The rule of the first empty pattern, which occurs in every text and so decides each
    // that no rule before it decides (the rules after it never decide), or no_rule.
    std::uint32_t floor() const noexcept { return floor_; }

private:
    std::string storage_;  // the lowercase of the patterns that are not their own
    std::vector<std::string_view> lowered_;
    std::size_t pattern_bytes_ = 0;
    std::uint32_t floor_ = no_rule;
};

}  // namespace lorvane::categorizer
