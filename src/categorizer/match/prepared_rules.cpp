// The rules that can decide, found once per request from the patterns' sizes; their
// lowercased patterns made once, when a way first needs them all.
#include "categorizer/match/prepared_rules.hpp"

#include <memory>
#include <string>

#include "categorizer/text/lowercase.hpp"

namespace lorvane::categorizer {

struct PreparedRules::Lowered {
    std::string storage;  // the lowercase of the patterns that are not their own
    std::vector<std::string_view> views;
};

PreparedRules::PreparedRules(std::span<const std::string_view> patterns) {
    std::size_t deciding = 0;
    for (; deciding < patterns.size() && !patterns[deciding].empty(); ++deciding) {
        pattern_bytes_ += patterns[deciding].size();
    }
    if (deciding != patterns.size()) floor_ = static_cast<std::uint32_t>(deciding);
    written_ = patterns.first(deciding);
}

PreparedRules::~PreparedRules() { delete lowered_.load(std::memory_order_acquire); }

std::span<const std::string_view> PreparedRules::lowered() const {
    const Lowered* made = lowered_.load(std::memory_order_acquire);
    if (made == nullptr) {
        auto fresh = std::make_unique<Lowered>();
        fresh->views.assign(written_.begin(), written_.end());
        const std::vector<std::string_view>& views = fresh->views;
        lowercase_views(fresh->views, fresh->storage, [&](std::size_t i) { return is_own_lowercase(views[i]); });
        // On failure `made` holds the patterns another thread has put in first.
        if (lowered_.compare_exchange_strong(made, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
            made = fresh.release();
        }
    }
    return made->views;
}

}  // namespace lorvane::categorizer
