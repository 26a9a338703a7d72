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
class ScanningRules;
struct ScanScratch;
}  // namespace lorvane::categorizer

namespace lorvane::columns {

// No rule decides the text.
inline constexpr std::uint32_t no_rule = UINT32_MAX;

// The patterns of an ordered rule list, ready to decide texts from any number of threads
// at once. The patterns' texts must outlive it.
class DecidingRules {
public:
    // `texts`: about how many texts all calls of decide() will be given. From a block of
    // them on (scan_from), the matcher is built here once for every call; below that each
    // call chooses its own way.
    static constexpr std::size_t scan_from = 16384;
    DecidingRules(std::span<const std::string_view> patterns, std::size_t texts);
    ~DecidingRules();

    // Working memory of decide(), one per thread, kept between calls.
    class Scratch {
    public:
        Scratch();
        ~Scratch();

    private:
        friend class DecidingRules;
        std::unique_ptr<categorizer::ScanScratch> scan_;
    };

    // picked[i]: the index of the first rule whose pattern occurs in texts[i], both
    // lowercased, or no_rule. The texts are valid UTF-8; picked holds as many entries.
    // `ascii` is empty, or says of each text whether it is ASCII. May throw
    // std::bad_alloc.
    void decide(std::span<const std::string_view> texts, std::span<std::uint32_t> picked, Scratch& scratch,
                std::span<const std::uint8_t> ascii = {}) const;

private:
    std::unique_ptr<const categorizer::PreparedRules> prepared_;  // made once, read by every thread
    std::unique_ptr<const categorizer::ScanningRules> scanning_;  // when built once for all calls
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
