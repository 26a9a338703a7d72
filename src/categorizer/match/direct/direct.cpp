// Looking for the patterns in rule order, each in the texts still undecided, and
// lowercasing each pattern only on its turn.
#include "categorizer/match/direct/direct.hpp"

#include <bit>
#include <string>
#include <vector>

#include "categorizer/match/direct/gram_masks.hpp"
#include "categorizer/match/direct/substring.hpp"
#include "categorizer/text/lowercase.hpp"
#include "common/bytes.hpp"

namespace lorvane::categorizer::direct {
namespace {

// The three bytes at p, ASCII capitals read as small letters.
std::uint32_t lowered_gram_at(const char* p) noexcept {
    return static_cast<std::uint32_t>(bytes::lower_ascii8(gram_at(p)));
}

}  // namespace

bool search(std::span<const std::string_view> patterns, std::span<const std::string_view> texts,
            std::span<std::uint32_t> out, std::size_t budget) {
    const GramMasks masks(texts);
    // Bit j of undecided[k]: text 64k + j is still undecided.
    std::vector<std::uint64_t> undecided(masks.blocks(), ~std::uint64_t{0});
    if (texts.size() % GramMasks::block != 0) {
        undecided.back() = (std::uint64_t{1} << (texts.size() % GramMasks::block)) - 1;
    }
    std::size_t left = texts.size();
    std::string scratch;  // the lowercase of the pattern at hand, when it is not its own
    for (std::size_t i = 0; i < patterns.size() && left != 0; ++i) {
        const std::string_view written = patterns[i];
        std::string_view pattern = written;
        const auto lower = [&] {
            scratch.clear();
            lowercase_append(written, scratch);
            pattern = scratch;
        };
        // An ASCII pattern keeps its length lowercased, and its runs of three bytes are
        // read through its capitals; it is lowercased once some text may hold it.
        const bool ascii = bytes::is_ascii(written);
        if (!ascii) lower();
        const std::size_t m = pattern.size();
        GramMasks::Probe probe{};
        if (m >= 3) {
            const char* p = pattern.data();
            const auto gram = [&](std::size_t at) { return ascii ? lowered_gram_at(p + at) : gram_at(p + at); };
            probe = masks.probe(gram(0), gram((m - 3) / 2), gram(m - 3));
        }
        bool to_lower = ascii;
        for (std::size_t k = 0; k < masks.blocks(); ++k) {
            std::uint64_t maybe = m >= 3 ? GramMasks::candidates(probe, k) & undecided[k] : undecided[k];
            if (maybe == 0) continue;
            if (to_lower) {
                to_lower = false;
                if (!is_own_lowercase(written)) lower();
            }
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
