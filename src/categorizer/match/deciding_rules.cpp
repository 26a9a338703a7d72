// Choosing the way of a call and running it: the narrations lowercased as the way needs
// them, and the floor of an empty pattern put in where no pattern occurs.
#include "categorizer/match/deciding_rules.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "categorizer/match/direct/direct.hpp"
#include "categorizer/match/matcher.hpp"
#include "categorizer/text/lowercase.hpp"
#include "common/bytes.hpp"

namespace lorvane::categorizer {
namespace {

static_assert(no_rule == automaton::none, "the matcher's results are the rules'");

// Estimated nanoseconds of each way. The constants are fitted to what
// benchmarks/matcher_cost.py measures at the grid's shapes (1 to 10,000 narrations of
// about 45 bytes, 10 to 10,000 rules of about 10 bytes; a 2-core AMD EPYC):
// - direct: the masks cost about 2 ns per byte of text and 20 ns per text; each rule
//   then costs a few ns, and 3 ns per block of 64 texts for its masks; the searches
//   themselves are few once the masks have ruled texts out.
// - automaton: about 15 ns per pattern byte and 20 ns per rule to build (the trie, its
//   links and a table), then about 1.2 ns per byte of text to lowercase and scan.
// The estimates are within a factor of two of the measured times at every shape, and
// never choose the way that measured more than 1.3 times slower; near the crossing the
// two ways cost about the same.
double direct_cost(const Work& w) noexcept {
    const double blocks = static_cast<double>((w.texts + 63) / 64);  // NOLINT(bugprone-integer-division): whole blocks
    return 200 + 2.0 * static_cast<double>(w.text_bytes) + static_cast<double>(w.rules) * (6 + 3 * blocks) +
           20 * static_cast<double>(w.texts);
}

double automaton_cost(const Work& w) noexcept {
    return 1000 + 15 * static_cast<double>(w.pattern_bytes) + 20 * static_cast<double>(w.rules) +
           1.2 * static_cast<double>(w.text_bytes);
}

// Nanoseconds of searching a byte of text, directly.
constexpr double search_cost = 0.1;

}  // namespace

double estimated_ns(Way way, const Work& work) noexcept {
    return way == Way::direct ? direct_cost(work) : automaton_cost(work);
}

Way cheapest_way(const Work& work) noexcept {
    return direct_cost(work) <= automaton_cost(work) ? Way::direct : Way::automaton;
}

void deciding_rules(const PreparedRules& rules, std::span<const std::string_view> narrations,
                    std::span<std::uint32_t> out, const WayChoice& choice) {
    if (narrations.empty() || rules.written().empty()) {
        std::fill(out.begin(), out.end(), rules.floor());
        return;
    }
    Work work{narrations.size(), 0, rules.written().size(), rules.pattern_bytes()};
    for (const std::string_view text : narrations) work.text_bytes += text.size();
    if (choice.forced.value_or(cheapest_way(work)) == Way::automaton) {
        ScanScratch scratch;
        ScanningRules(rules, choice.layout).decide(narrations, out, scratch);
        return;
    }
    std::vector<std::string_view> texts(narrations.begin(), narrations.end());
    std::string lowered;  // the lowercased narrations
    lowercase_views(texts, lowered, [](std::size_t) { return false; });
    // Searches that would cost more than twice the automaton are cut short: the
    // automaton's time is linear whatever the texts, and it scans the narrations already
    // lowercased. The patterns as written: each is lowercased on its turn, and those after
    // the last narration's deciding rule never are.
    const auto budget = static_cast<std::size_t>(2 * automaton_cost(work) / search_cost);
    std::fill(out.begin(), out.end(), no_rule);
    if (!direct::search(rules.written(), texts, out, budget)) {
        RuleMatcher(rules.lowered(), choice.layout).first_matches(texts, out);
    }
    if (rules.floor() != no_rule) std::replace(out.begin(), out.end(), no_rule, rules.floor());
}

ScanningRules::ScanningRules(const PreparedRules& rules, const automaton::LayoutChoice& layout)
    : floor_(rules.floor()) {
    if (!rules.written().empty()) matcher_.emplace(rules.lowered(), layout);
}

void ScanningRules::decide(std::span<const std::string_view> narrations, std::span<std::uint32_t> out,
                           ScanScratch& scratch, std::span<const std::uint8_t> ascii) const {
    if (!matcher_ || narrations.empty()) {
        std::fill(out.begin(), out.end(), floor_);
        return;
    }
    // ASCII narrations are scanned as they are where the automaton reads their capitals
    // as small letters; the others are lowercased into the scratch, and only when there
    // are some are the views copied.
    const bool fold = matcher_->folds_ascii_capitals();
    const auto as_is = [&](std::size_t i) {
        return fold && (ascii.empty() ? bytes::is_ascii(narrations[i]) : ascii[i] != 0);
    };
    std::size_t first_other = 0;
    while (first_other < narrations.size() && as_is(first_other)) ++first_other;
    if (first_other == narrations.size()) {
        matcher_->first_matches(narrations, out);
    } else {
        scratch.texts.assign(narrations.begin(), narrations.end());
        scratch.lowered.clear();
        // Those before first_other are known to be taken as they are: not looked at again.
        lowercase_views(scratch.texts, scratch.lowered, [&](std::size_t i) { return i < first_other || as_is(i); });
        matcher_->first_matches(scratch.texts, out);
    }
    if (floor_ != no_rule) std::replace(out.begin(), out.end(), no_rule, floor_);
}

}  // namespace lorvane::categorizer
