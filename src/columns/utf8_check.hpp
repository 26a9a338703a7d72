// Whether bytes are well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF, no character cut short.
//
// Most narrations are ASCII, and the others mostly ASCII with a few characters beyond it,
// so the check is a search for the next byte of 0x80 or more, then one character checked
// byte by byte, then the search again. The search goes sixteen bytes at a time with SSE2
// (every x86-64 has it) and eight bytes at a time in plain C++ elsewhere, and in both a
// text's last bytes are read as one block that overlaps the ones before it, never past
// the text's end. Both searches are always compiled, so the tests hold each to the same
// answers; LORVANE_PORTABLE leaves only the plain one in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__) && !defined(LORVANE_PORTABLE)
#include <emmintrin.h>
#define LORVANE_UTF8_SSE2 1
#endif

#include "common/bytes.hpp"

namespace lorvane::columns {

// What a text's bytes are: ASCII only, UTF-8 beyond ASCII, or not UTF-8.
enum class Utf8Kind : std::uint8_t { ascii, beyond_ascii, invalid };

namespace utf8_search {

// The index of the first byte of p[i..n) that is 0x80 or more, or n. The last block is
// read from p + n - 8 (or 16) when the text is that long, its bytes before i left out.
inline std::size_t next_non_ascii_words(const char* p, std::size_t i, std::size_t n) noexcept {
    while (i + 8 <= n) {
        const std::uint64_t high = bytes::load8(p + i) & bytes::high_bits;
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
        i += 8;
    }
    if (i == n) return n;
    if (n >= 8) {  // the last eight bytes, some of them before i
        const std::size_t start = n - 8;
        const std::uint64_t high =
            bytes::load8(p + start) & bytes::high_bits & (~std::uint64_t{0} << (8 * (i - start)));
        return high == 0 ? n : start + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

#ifdef LORVANE_UTF8_SSE2
inline std::size_t next_non_ascii_sse2(const char* p, std::size_t i, std::size_t n) noexcept {
    while (i + 16 <= n) {
        const auto high =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
        if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
        i += 16;
    }
    if (i == n) return n;
    if (n >= 16) {
        const std::size_t start = n - 16;
        const auto high =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start)))) &
            (~0u << (i - start));
        return high == 0 ? n : start + static_cast<std::size_t>(__builtin_ctz(high));
    }
    return next_non_ascii_words(p, i, n);
}
#endif

// The size of the well-formed character at s[i] (a byte of 0x80 or more), or 0 if there is
// none. The second byte's range rules out overlong forms, surrogates and code points
// above U+10FFFF (the Unicode standard's table of well-formed byte sequences).
inline std::size_t character_size(const unsigned char* s, std::size_t i, std::size_t n) noexcept {
    const unsigned char b0 = s[i];
    std::size_t size = 0;
    unsigned char lo = 0x80, hi = 0xBF;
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
        return 0;
    }
    if (n - i < size || s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (std::size_t k = 2; k < size; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
    }
    return size;
}

// The kind of `text`, searching for bytes beyond ASCII with `NextNonAscii`.
template <std::size_t (*NextNonAscii)(const char*, std::size_t, std::size_t) noexcept>
Utf8Kind utf8_kind_with(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = NextNonAscii(p, 0, n);
    if (i == n) return Utf8Kind::ascii;
    for (; i < n; i = NextNonAscii(p, i, n)) {
        const std::size_t size = character_size(s, i, n);
        if (size == 0) return Utf8Kind::invalid;
        i += size;
    }
    return Utf8Kind::beyond_ascii;
}

}  // namespace utf8_search

inline Utf8Kind utf8_kind(std::string_view text) noexcept {
#ifdef LORVANE_UTF8_SSE2
    return utf8_search::utf8_kind_with<utf8_search::next_non_ascii_sse2>(text);
#else
    return utf8_search::utf8_kind_with<utf8_search::next_non_ascii_words>(text);
#endif
}

inline bool is_utf8(std::string_view text) noexcept { return utf8_kind(text) != Utf8Kind::invalid; }

}  // namespace lorvane::columns
