// Full Unicode lowercasing (unconditional SpecialCasing, else the simple mapping), with
// the Final_Sigma rule and no language tailoring. Input and output are valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.hpp"

namespace lorvane::categorizer {

std::string lowercase_text(std::string_view text);
// Appends the lowercase of `text` to `out` (reuses out's capacity).
void lowercase_append(std::string_view text, std::string& out);

// Whether `text` is ASCII without a capital A to Z, and so its own lowercase. Patterns are
// short and many: the text is read in words that together cover every byte (overlapping
// where its length is not a multiple of eight), without a loop over single bytes.
inline bool is_own_lowercase(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t any = 0, capitals = 0;
    // Where a word holds a byte past 0x7F the capitals are not read right, and not needed.
    const auto read = [&](std::uint64_t word) {
        any |= word;
        capitals |= bytes::at_least(word, 'A') & ~bytes::above(word, 'Z');
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) read(bytes::load8(p + i));
        read(bytes::load8(p + n - 8));
    } else if (n >= 4) {
        read(bytes::load4(p) | std::uint64_t{bytes::load4(p + n - 4)} << 32);
    } else if (n > 0) {
        const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
        read(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
    }
    return ((any | capitals) & bytes::high_bits) == 0;
}

// Replaces each view texts[i] for which keep(i) is false by a view of its lowercase.
// The lowercased texts are kept back to back in `lowered` and viewed once it has stopped
// growing, so `lowered` must outlive the views and not change while they are read.
template <class Keep>
void lowercase_views(std::vector<std::string_view>& texts, std::string& lowered, Keep&& keep) {
    std::vector<std::pair<std::size_t, std::size_t>> placed;  // (text, its end)
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (keep(i)) continue;
        lowercase_append(texts[i], lowered);
        placed.emplace_back(i, lowered.size());
    }
    std::size_t begin = 0;
    for (const auto& [i, end] : placed) {
        texts[i] = std::string_view(lowered).substr(begin, end - begin);
        begin = end;
    }
}

}  // namespace lorvane::categorizer
