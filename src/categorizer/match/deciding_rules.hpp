// Which rule decides each narration: the first listed rule whose pattern occurs in it,
// both lowercased. The rules are prepared once (prepared_rules.hpp); the way of looking
// for them is chosen by the work of the call: a direct search of each pattern for a few
// narrations, an automaton of all the patterns for more. Every way gives the same answers.
//
// Plain C++, for any caller of the engine:
//
//   const PreparedRules rules(patterns);        // the patterns as written
//   std::vector<std::uint32_t> out(narrations.size());
//   deciding_rules(rules, narrations, out);     // out[i]: a rule index, or no_rule
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <string>
#include <vector>

#include "categorizer/match/automaton/automaton.hpp"
#include "categorizer/match/matcher.hpp"
#include "categorizer/match/prepared_rules.hpp"

namespace lorvane::categorizer {

enum class Way : std::uint8_t { direct, automaton };

// The size of a call, as far as choosing a way goes: its narrations and their bytes, the
// rules that can decide and their patterns' bytes.
struct Work {
    std::size_t texts = 0;
    std::size_t text_bytes = 0;
    std::size_t rules = 0;
    std::size_t pattern_bytes = 0;
};

// The estimated nanoseconds of a way for that work, and the way that costs least.
double estimated_ns(Way way, const Work& work) noexcept;
Way cheapest_way(const Work& work) noexcept;

// A way, and an automaton's layout, chosen whatever the call's size, so that tests run
// each one.
struct WayChoice {
    std::optional<Way> forced;
    automaton::LayoutChoice layout;
};

// Writes out[i], for each narrations[i] as written, the index of the rule that decides
// it, or no_rule where none does; out holds as many entries as there are narrations.
// Nothing is built when there is no narration. One PreparedRules may serve many calls, on
// many threads: the direct search lowercases patterns into its own scratch, and the
// automaton takes the patterns `rules` lowercases once for all calls.
void deciding_rules(const PreparedRules& rules, std::span<const std::string_view> narrations,
                    std::span<std::uint32_t> out, const WayChoice& choice = {});

// Working memory of ScanningRules::decide, one per thread, kept between parts.
struct ScanScratch {
    std::vector<std::string_view> texts;
    std::string lowered;
};

// The automaton way built once, for a caller that decides many narrations a part at a time,
// from any number of threads at once (a column read in blocks): decide() gives for each
// part what deciding_rules gives, without building anything again.
//
//   const ScanningRules scanning(rules);        // rules: a PreparedRules
//   ScanScratch scratch;                        // one per thread
//   scanning.decide(part, out, scratch);
class ScanningRules {
public:
    // Builds the automaton of `rules`, which must outlive this. May throw std::bad_alloc.
    explicit ScanningRules(const PreparedRules& rules, const automaton::LayoutChoice& layout = {});

    // As deciding_rules(rules, narrations, out). `ascii` is empty, or says of each
    // narration whether it is ASCII, for a caller that has read its bytes already. May
    // throw std::bad_alloc.
    void decide(std::span<const std::string_view> narrations, std::span<std::uint32_t> out, ScanScratch& scratch,
                std::span<const std::uint8_t> ascii = {}) const;

private:
    std::uint32_t floor_;
    std::optional<RuleMatcher> matcher_;  // none when no rule comes before the floor
};

}  // namespace lorvane::categorizer
