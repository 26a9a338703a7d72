// Looking for the patterns in rule order, each in the texts still undecided.
#include "categorizer/match/direct/direct.hpp"

#include <bit>
#include <vector>

#include "categorizer/match/direct/gram_masks.hpp"
#include "categorizer/match/direct/substring.hpp"

namespace lorvane::categorizer::direct {

bool search(std::span<const std::string_view> patterns, std::span<const std::string_view> texts,
            std::span<std::uint32_t> out, std::size_t budget) {
    const GramMasks masks(texts);
    // Bit j of undecided[k]: text 64k + j is still undecided.
    std::vector<std::uint64_t> undecided(masks.blocks(), ~std::uint64_t{0});
    if (texts.size() % GramMasks::block != 0) {
        undecided.back() = (std::uint64_t{1} << (texts.size() % GramMasks::block)) - 1;
    }
    std::size_t left = texts.size();
    for (std::size_t i = 0; i < patterns.size() && left != 0; ++i) {
        const std::string_view pattern = patterns[i];
        const std::size_t m = pattern.size();
        GramMasks::Probe probe{};
        if (m >= 3) {
            const char* p = pattern.data();
            probe = masks.probe(gram_at(p), gram_at(p + (m - 3) / 2), gram_at(p + m - 3));
        }
        for (std::size_t k = 0; k < masks.blocks(); ++k) {
            std::uint64_t maybe = m >= 3 ? GramMasks::candidates(probe, k) & undecided[k] : undecided[k];
            for (; maybe != 0; maybe &= maybe - 1) {
                const std::size_t t = k * GramMasks::block + static_cast<std::size_t>(std::countr_zero(maybe));
                if (texts[t].size() > budget) return false;
                budget -= texts[t].size();
                const Search found = find(texts[t], pattern);
                if (found == Search::over_budget) return false;
                if (found == Search::absent) continue;
                out[t] = static_cast<std::uint32_t>(i);
                undecided[k] &= ~(std::uint64_t{1} << (t % GramMasks::block));
                --left;
            }
        }
    }
    return true;
}

}  // namespace lorvane::categorizer::direct
