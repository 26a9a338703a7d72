// The companion's calls into the categorisation engine.
#include "columns/engine_adapter.hpp"

#include "categorizer/engine.hpp"
#include "categorizer/match/deciding_rules.hpp"

namespace lorvane::columns {

// picked values pass from the engine to the caller unchanged, so the two "no rule" values must
// agree.
static_assert(no_rule == categorizer::no_rule);

DecidingRules::DecidingRules(std::span<const std::string_view> patterns, std::size_t texts)
    : prepared_(std::make_unique<const categorizer::PreparedRules>(patterns)) {
    // The scanning matcher is built once here only for large workloads. Otherwise every decide()
    // call goes through deciding_rules on the prepared patterns.
    if (texts >= scan_from) scanning_ = std::make_unique<const categorizer::ScanningRules>(*prepared_);
}

DecidingRules::~DecidingRules() = default;

// Each Scratch owns its own scan state, so threads deciding at once never share working memory.
DecidingRules::Scratch::Scratch() : scan_(std::make_unique<categorizer::ScanScratch>()) {}

DecidingRules::Scratch::~Scratch() = default;

void DecidingRules::decide(std::span<const std::string_view> texts, std::span<std::uint32_t> picked, Scratch& scratch,
                           std::span<const std::uint8_t> ascii) const {
    if (scanning_) {
        scanning_->decide(texts, picked, *scratch.scan_, ascii);
    } else {
        categorizer::deciding_rules(*prepared_, texts, picked);
    }
}

bool derive(std::span<const LabelledText> labelled, std::vector<DerivedRule>& rules, std::string& error) {
    categorizer::DeriveRulesRequest request;
    request.data.reserve(labelled.size());
    for (const LabelledText& text : labelled) request.data.push_back({text.narration, text.category, text.merchant});
    auto response = categorizer::derive_category_rules(request);
    // On refusal, only `error` is written, and `rules` keeps its previous contents.
    if (!response) {
        error = response.error().message();
        return false;
    }
    rules.clear();
    rules.reserve(response.value().rules.size());
    for (const categorizer::CategoryRule& rule : response.value().rules) {
        // Each pattern, category and merchant is copied into a new std::string, so the result does
        // not depend on the engine's response after it is destroyed.
        rules.push_back({std::string(rule.pattern), std::string(rule.category), std::string(rule.merchant)});
    }
    return true;
}

}  // namespace lorvane::columns
