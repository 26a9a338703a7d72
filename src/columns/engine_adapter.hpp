// The companion's one door into the categorisation engine: which rule decides each text,
// and rules derived from labelled texts. Nothing else in src/columns names the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::categorizer {
class PreparedRules;
}  // namespace lorvane::categorizer

namespace lorvane::columns {

// No rule decides the text.
inline constexpr std::uint32_t no_rule = UINT32_MAX;

// The patterns of an ordered rule list, ready to decide texts from any number of threads
// at once. The patterns' texts must outlive it.
class DecidingRules {
public:
    explicit DecidingRules(std::span<const std::string_view> patterns);
    ~DecidingRules();

    // picked[i]: the index of the first rule whose pattern occurs in texts[i], both
    // lowercased, or no_rule. The texts are valid UTF-8; picked holds as many entries.
    // May throw std::bad_alloc.
    void decide(std::span<const std::string_view> texts, std::span<std::uint32_t> picked) const;

private:
    std::unique_ptr<const categorizer::PreparedRules> prepared_;  // made once, read by every thread
};

struct LabelledText {
    std::string_view narration;
    std::string_view category;
    std::string_view merchant;
};

struct DerivedRule {
    std::string pattern;
    std::string category;
    std::string merchant;
};

// The rules derived from labelled texts, exactly as the module's derive_rules gives them;
// false with `error` set when the engine refuses the texts. May throw std::bad_alloc.
bool derive(std::span<const LabelledText> labelled, std::vector<DerivedRule>& rules, std::string& error);

}  // namespace lorvane::columns
