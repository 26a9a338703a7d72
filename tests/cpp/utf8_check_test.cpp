// The companion's UTF-8 check (columns/utf8_check.hpp), with each of its searches for
// bytes beyond ASCII, against a model that decodes code points and tests their ranges:
// every text of up to three bytes, four-byte forms around their limits, and such
// sequences at every position of ASCII texts long enough to reach the searches' blocks
// and their overlapping ends. Each text is its own allocation of its exact size, so a
// read past its end is caught under the sanitizers.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "columns/utf8_check.hpp"
#include "plain_utf8.hpp"

namespace lorvane {
namespace {

using Check = columns::Utf8Kind (*)(std::string_view) noexcept;

struct Way {
    const char* name;
    Check check;
};

std::vector<Way> ways() {
    std::vector<Way> all = {
        {"words", columns::utf8_search::utf8_kind_with<columns::utf8_search::next_non_ascii_words>},
        {"in use", columns::utf8_kind},
    };
#ifdef LORVANE_UTF8_SSE2
    all.push_back({"sse2", columns::utf8_search::utf8_kind_with<columns::utf8_search::next_non_ascii_sse2>});
#endif
    return all;
}

std::string hex(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// Checks every way on `text`, copied to an allocation of exactly its size.
void agree(std::string_view text, const std::vector<Way>& all) {
    const std::unique_ptr<char[]> exact(new char[text.size() + (text.empty() ? 1 : 0)]);
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view copy(exact.get(), text.size());
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    const columns::Utf8Kind want = !testing::plain_utf8(text) ? columns::Utf8Kind::invalid
                                   : ascii                    ? columns::Utf8Kind::ascii
                                                              : columns::Utf8Kind::beyond_ascii;
    for (const Way& way : all) {
        CHECK(way.check(copy) == want, std::string(way.name) + " takes " + hex(text) + "for another kind");
    }
}

TEST_CASE(utf8_check_agrees_on_every_text_of_up_to_three_bytes) {
    const std::vector<Way> all = ways();
    char text[3];
    agree({}, all);
    for (int a = 0; a < 256; ++a) {
        text[0] = static_cast<char>(a);
        agree({text, 1}, all);
        for (int b = 0; b < 256; ++b) {
            text[1] = static_cast<char>(b);
            agree({text, 2}, all);
            for (int c = 0; c < 256; ++c) {
                text[2] = static_cast<char>(c);
                agree({text, 3}, all);
            }
        }
    }
}

TEST_CASE(utf8_check_agrees_on_four_byte_forms) {
    const std::vector<Way> all = ways();
    const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF5, 0xFF};
    char text[4];
    for (int a = 0xF0; a < 0x100; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (const unsigned char c : tails) {
                for (const unsigned char d : tails) {
                    text[0] = static_cast<char>(a), text[1] = static_cast<char>(b);
                    text[2] = static_cast<char>(c), text[3] = static_cast<char>(d);
                    agree({text, 4}, all);
                }
            }
        }
    }
}

TEST_CASE(utf8_check_agrees_at_every_position_of_longer_texts) {
    const std::vector<Way> all = ways();
    const std::vector<std::string> pieces = {
        "\xC3\xA9", "\xE2\x82\xB9", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",  // good
        "\xC3",     "\xE2\x82",     "\xF0\x9F\x98",     "\x80",              // cut short, stray
        "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",     "\xF4\x90\x80\x80",  // overlong, surrogate, too high
        "\xFF",
    };
    for (std::size_t length = 0; length <= 70; ++length) {
        for (const std::string& piece : pieces) {
            for (std::size_t at = 0; at + piece.size() <= length; ++at) {
                std::string text(length - piece.size(), 'a');
                text.insert(at, piece);
                agree(text, all);
                // The same after a good character beyond ASCII early in the text: the search
                // then resumes past it, and its overlapping end must not see it again.
                if (at >= 2) {
                    text.replace(0, 2, "\xC3\xA9");
                    agree(text, all);
                }
            }
        }
    }
}

TEST_CASE(utf8_check_agrees_on_random_texts) {
    const std::vector<Way> all = ways();
    std::mt19937 rng(24);
    const std::vector<std::string> alphabet = {"a", "Z", " ", "\x7F", "\xC3\xA9", "\xE2\x82\xB9", "\xF0\x9F\x98\x80"};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t pieces = rng() % 40;
        for (std::size_t i = 0; i < pieces; ++i) text += alphabet[rng() % alphabet.size()];
        agree(text, all);
        if (!text.empty() && round % 2 == 0) {  // one byte changed, often to a bad one
            text[rng() % text.size()] = static_cast<char>(rng() % 256);
            agree(text, all);
        }
    }
}

}  // namespace
}  // namespace lorvane
