// The rules that can decide and their lowercased patterns, made once per request: most
// patterns are their own lowercase and are viewed where they lie.
#include "categorizer/match/prepared_rules.hpp"

#include <algorithm>

#include "categorizer/text/lowercase.hpp"

namespace lorvane::categorizer {

PreparedRules::PreparedRules(std::span<const std::string_view> patterns) {
    const auto empty = std::find_if(patterns.begin(), patterns.end(), [](std::string_view p) { return p.empty(); });
    if (empty != patterns.end()) floor_ = static_cast<std::uint32_t>(empty - patterns.begin());
    lowered_.assign(patterns.begin(), empty);
    lowercase_views(lowered_, storage_, is_own_lowercase);
    for (const std::string_view p : lowered_) pattern_bytes_ += p.size();
}

}  // namespace lorvane::categorizer
