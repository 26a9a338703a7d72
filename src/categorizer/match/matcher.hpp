// The first of many lowercased patterns that occurs in a text, by automata of up to 2^31
// patterns and states each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "categorizer/match/automaton/automaton.hpp"

namespace lorvane::categorizer {

class RuleMatcher {
public:
    // patterns[i] is rule i's lowercased pattern, non-empty (PreparedRules::lowered()),
    // for fewer than 2^32 - 1 rules; the patterns are read only here. `choice` picks the
    // automata's layout.
    explicit RuleMatcher(std::span<const std::string_view> patterns, const automaton::LayoutChoice& choice = {});

    // The smallest i such that patterns[i] occurs in `text` as a run of bytes, or
    // automaton::none. `text` is lowercased, or holds only ASCII when
    // folds_ascii_capitals().
    std::uint32_t first_match(std::string_view text) const noexcept {
        for (const Part& part : parts_) {
            if (const std::uint32_t i = part.automaton.first_match(text); i != automaton::none) return part.base + i;
        }
        return automaton::none;
    }

    // first_match of every text: out[i] for texts[i] (out holds as many entries).
    void first_matches(std::span<const std::string_view> texts, std::span<std::uint32_t> out) const noexcept;

    // True when ASCII capitals in a text are read as small letters, which is exact for
    // lowercased patterns: they hold no ASCII capital.
    bool folds_ascii_capitals() const noexcept { return folds_ascii_capitals_; }

private:
    struct Part {
        std::uint32_t base;  // index of the part's first pattern
        automaton::SubstringAutomaton automaton;
    };

    std::vector<Part> parts_;  // consecutive runs of the patterns
    bool folds_ascii_capitals_ = true;
};

}  // namespace lorvane::categorizer
