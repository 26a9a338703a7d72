// Words of bytes (common/bytes.hpp) against byte-at-a-time answers, and the open-addressing
// index of derivation through its growth, with hashes made to collide.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "common/bytes.hpp"
#include "common/flat_index.hpp"

namespace lorvane {
namespace {

std::string random_bytes(std::mt19937& rng, std::size_t n, int highest) {
    std::string text(n, '\0');
    for (char& c : text) c = static_cast<char>(std::uniform_int_distribution<int>(0, highest)(rng));
    return text;
}

// Every text is paired with every other and itself; only the first eight bytes count, and the
// heads are expected to order exactly as those bytes compare.
TEST_CASE(big_endian_heads_order_texts_bytewise) {
    std::mt19937 rng(11);
    std::vector<std::string> texts = {"",   std::string(1, '\0'), std::string(9, '\0'), "\xff",    "a",
                                      "ab", "abcdefgh",           "abcdefghi",          "abcdefgz"};
    // Lengths run from 0 to 10, so texts fall on both sides of the eight-byte head. Even rounds
    // draw bytes from 0 to 3, which gives many shared prefixes and inner zeros.
    for (int i = 0; i < 400; ++i) texts.push_back(random_bytes(rng, rng() % 11, i % 2 ? 255 : 3));
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const std::uint64_t ha = bytes::big_endian_head(a), hb = bytes::big_endian_head(b);
            // substr clamps to shorter texts, so "a" and "a\0" give different views; their heads
            // may tie, which is why order is checked only when the heads differ.
            const std::string_view a8 = std::string_view(a).substr(0, 8), b8 = std::string_view(b).substr(0, 8);
            // Equal heads where the first eight bytes agree up to zeros past the end.
            if (ha != hb) CHECK((ha < hb) == (a8 < b8), "heads order as the texts: " + a + " / " + b);
            if (a8 == b8) CHECK(ha == hb, "equal first bytes, equal heads");
        }
    }
}

TEST_CASE(words_agree_with_bytes) {
    std::mt19937 rng(12);
    for (int i = 0; i < 2000; ++i) {
        // Two rounds in three keep every byte below 128, so the lower_ascii8 check below runs
        // often.
        const std::string text = random_bytes(rng, 8, i % 3 ? 127 : 255);
        const std::uint64_t word = bytes::load8(text.data());
        for (std::size_t k = 0; k < 8; ++k) {
            // The word is little-endian whatever the host: byte k sits at bits 8k.
            CHECK((word >> (8 * k) & 0xff) == static_cast<unsigned char>(text[k]), "load8 holds byte k at bits 8k");
        }
        for (std::size_t n = 0; n <= 8; ++n) {
            // The prefix is zero-padded to eight bytes, so first_bytes(word, 3) must keep bits 0
            // to 23 and clear the rest.
            std::string prefix = text.substr(0, n) + std::string(8 - n, '\0');
            CHECK(bytes::first_bytes(word, n) == bytes::load8(prefix.data()), "first_bytes " + std::to_string(n));
            if (n < 8) CHECK(bytes::load_partial8(text.data(), n) == bytes::load8(prefix.data()), "load_partial8");
        }
        CHECK(bytes::load4(text.data()) == (word & 0xffffffffu), "load4 is the low half");
        char stored[8];
        bytes::store8(stored, word);
        CHECK(std::string_view(stored, 8) == text, "store8 writes what load8 read");
        // Lowering is checked only when no bit of bytes::high_bits is set in the word.
        if (!(word & bytes::high_bits)) {
            std::string lowered = text;
            for (char& c : lowered) c = bytes::lower_ascii(c);
            CHECK(bytes::lower_ascii8(word) == bytes::load8(lowered.data()), "lower_ascii8 lowercases each byte");
        }
    }
    // Lengths up to 20 and a high byte at each position cover bytes both inside and past whole
    // words.
    for (std::size_t n = 0; n <= 20; ++n) {
        std::string text(n, 'a');
        CHECK(bytes::is_ascii(text), "is_ascii of " + std::to_string(n) + " ASCII bytes");
        for (std::size_t at = 0; at < n; ++at) {
            std::string marked = text;
            marked[at] = '\x80';
            CHECK(!bytes::is_ascii(marked), "a high byte at " + std::to_string(at) + " of " + std::to_string(n));
        }
    }
}

// Keys whose hashes agree in their low bits and often in their tags, so that probes run
// long and tags match keys that differ; the index grows from its smallest size.
TEST_CASE(flat_index_finds_every_key_through_growth) {
    std::vector<std::uint64_t> keys;
    FlatIndex index(0);
    // Added keys step by 3, so key % 3 is 0 and every added hash has zero low bits. Only the top
    // part varies, over five values: key 6 hashes to 1 << 32.
    const auto hash_of = [](std::uint64_t key) { return (key % 5) << 32 | (key % 3) << 4; };
    for (std::uint64_t key = 0; key < 3000; key += 3) {
        const std::uint64_t hash = hash_of(key);
        const auto is_key = [&](std::uint32_t e) { return keys[e] == key; };
        const FlatIndex::Lookup lookup = index.find(hash, is_key);
        CHECK(!lookup.found(), "a new key is not found");
        keys.push_back(key);
        // The callback rebuilds an entry's hash from keys, so the new key is pushed before add.
        index.add(lookup, hash, [&](std::uint32_t e) { return hash_of(keys[e]); });
    }
    CHECK(index.size() == keys.size(), "one entry per key");
    for (std::uint64_t key = 0; key < 3000; ++key) {
        const FlatIndex::Lookup lookup = index.find(hash_of(key), [&](std::uint32_t e) { return keys[e] == key; });
        // Unadded keys have key % 3 set at bits 4 and 5. Key 4 hashes to 4 << 32 | 1 << 4, which
        // no added key has.
        if (key % 3 == 0) {
            CHECK(lookup.found() && keys[lookup.entry] == key, "key " + std::to_string(key) + " found");
        } else {
            CHECK(!lookup.found(), "key " + std::to_string(key) + " never added");
        }
    }
}

}  // namespace
}  // namespace lorvane
