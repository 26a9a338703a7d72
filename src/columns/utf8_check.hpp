// Whether bytes are well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF, no character cut short. An ASCII text is told in one
// pass of eight bytes at a time; in others, ASCII runs go eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bytes.hpp"

namespace lorvane::columns {

inline bool is_utf8(std::string_view text) noexcept {
    if (bytes::is_ascii(text)) return true;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && (bytes::load8(text.data() + i) & bytes::kHighBits) == 0) {
            i += 8;
            continue;
        }
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t size = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            size = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            size = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            size = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i < size || s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < size; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += size;
    }
    return true;
}

}  // namespace lorvane::columns
