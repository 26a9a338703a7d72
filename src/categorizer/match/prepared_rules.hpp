// The rules of a request prepared once for matching, whichever way then looks for them:
// which rules can decide, the empty pattern that decides whatever none before it does,
// and the lowercased patterns of the rules before that one, made when a way first needs
// them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lorvane::categorizer {

// No rule decides the text.
inline constexpr std::uint32_t no_rule = UINT32_MAX;

class PreparedRules {
public:
    // patterns[i] is rule i's pattern as written, for fewer than 2^32 - 1 rules: the
    // views and their texts must outlive this. Preparing reads only the patterns' sizes:
    // a direct search that stops at an early rule lowercases no pattern after it.
    explicit PreparedRules(std::span<const std::string_view> patterns);
    // The lowercased patterns are made once, on first use, and stay where they are made.
    PreparedRules(const PreparedRules&) = delete;
    PreparedRules& operator=(const PreparedRules&) = delete;
    ~PreparedRules();

    // The patterns as written of the rules before the first empty pattern, all non-empty:
    // rule i's is written()[i].
    std::span<const std::string_view> written() const noexcept { return written_; }
    // The bytes of those patterns as written.
    std::size_t pattern_bytes() const noexcept { return pattern_bytes_; }

    // The lowercase of each of written(): rule i's is lowered()[i]. A pattern that is its
    // own lowercase (ASCII without capitals) is viewed where it lies. Made by the first
    // call and kept; calls from several threads at once are safe, each sees the same
    // patterns. May throw std::bad_alloc.
    std::span<const std::string_view> lowered() const;

    // The rule of the first empty pattern, which occurs in every text and so decides each
    // that no rule before it decides (the rules after it never decide), or no_rule.
    std::uint32_t floor() const noexcept { return floor_; }

private:
    struct Lowered;

    std::span<const std::string_view> written_;
    std::size_t pattern_bytes_ = 0;
    std::uint32_t floor_ = no_rule;
    // Owned; null until lowered() first runs. Threads that lower at once keep the first
    // one's patterns and drop their own.
    mutable std::atomic<const Lowered*> lowered_{nullptr};
};

}  // namespace lorvane::categorizer
