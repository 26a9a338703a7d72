// Splitting the patterns into automata that number their patterns and states with 32 bits.
#include "categorizer/match/matcher.hpp"

namespace lorvane::categorizer {
namespace {

// What one automaton numbers with 32 bits: its patterns and its states.
constexpr std::size_t part_limit = std::size_t{1} << 31;

}  // namespace

RuleMatcher::RuleMatcher(std::span<const std::string_view> patterns, const automaton::LayoutChoice& choice) {
    for (std::size_t begin = 0; begin < patterns.size();) {
        std::size_t end = begin, bytes = 0;
        do {
            bytes += patterns[end++].size();
        } while (end < patterns.size() && end - begin + 1 < part_limit && bytes + patterns[end].size() < part_limit);
        parts_.push_back({static_cast<std::uint32_t>(begin),
                          automaton::SubstringAutomaton(patterns.subspan(begin, end - begin), choice)});
        folds_ascii_capitals_ = folds_ascii_capitals_ && parts_.back().automaton.folds_ascii_capitals();
        begin = end;
    }
}

void RuleMatcher::first_matches(std::span<const std::string_view> texts, std::span<std::uint32_t> out) const noexcept {
    if (parts_.size() != 1) {
        for (std::size_t i = 0; i < texts.size(); ++i) out[i] = first_match(texts[i]);
        return;
    }
    // One part, from the first pattern: its results are the rules'.
    parts_.front().automaton.first_matches(texts, out);
}

}  // namespace lorvane::categorizer
