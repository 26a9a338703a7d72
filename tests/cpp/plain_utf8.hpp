// Whether a text is UTF-8, decoded one character at a time as the standard defines it: each
// character a lead byte announcing its length, then continuation bytes, decoding to a code
// point that needs that length, that is not a surrogate and not above U+10FFFF. The plain
// answer that the UTF-8 check's tests and the Arrow columns fuzzer hold the fast one to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lorvane::testing {

inline bool plain_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        std::uint32_t code = lead, least = 0;
        if (lead >= 0x80) {
            if ((lead & 0xE0) == 0xC0) {
                more = 1, code = lead & 0x1Fu, least = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                more = 2, code = lead & 0x0Fu, least = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                more = 3, code = lead & 0x07u, least = 0x10000;
            } else {
                return false;
            }
        }
        if (text.size() - i - 1 < more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace lorvane::testing
