// Grouping the inputs of a derivation request by their labels.
#include "categorizer/derive/groups.hpp"

#include <algorithm>
#include <string_view>

#include "common/bytes.hpp"
#include "common/flat_index.hpp"
#include "common/seeded_hash.hpp"

namespace lorvane::categorizer {
namespace {

// Byte equality, without a library call for texts of up to 16 bytes: the same loads
// that hash_bytes makes cover every byte.
bool same_text(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8 && n <= 16) {
        return bytes::load8(p) == bytes::load8(q) && bytes::load8(p + n - 8) == bytes::load8(q + n - 8);
    }
    if (n >= 4 && n < 8)
        return bytes::load4(p) == bytes::load4(q) && bytes::load4(p + n - 4) == bytes::load4(q + n - 4);
    return a == b;
}

std::uint64_t group_hash(const DeriveInput& input, std::uint64_t seed) noexcept {
    return hash_bytes(input.merchant, hash_bytes(input.category, seed));
}

// Groups are few next to inputs: the index starts small and grows with them.
constexpr std::size_t initial_groups = 1024;

}  // namespace

Groups group_inputs(std::span<const DeriveInput> data, std::uint64_t seed) {
    Groups groups;
    groups.of_input.resize(data.size());
    FlatIndex index(std::min(data.size(), initial_groups));
    for (std::size_t i = 0; i < data.size(); ++i) {
        const DeriveInput& input = data[i];
        const std::string_view narration = input.narration;
        const std::string_view category = input.category, merchant = input.merchant;
        groups.narration_bytes += narration.size();
        groups.text_bytes += narration.size() + category.size() + merchant.size();
        const std::uint64_t hash = group_hash(input, seed);
        const FlatIndex::Lookup found = index.find(hash, [&](std::uint32_t g) {
            const DeriveInput& first = data[groups.first_input[g]];
            return same_text(first.category, category) && same_text(first.merchant, merchant);
        });
        if (found.found()) {
            groups.of_input[i] = found.entry;
            continue;
        }
        groups.of_input[i] = static_cast<std::uint32_t>(groups.count());
        groups.first_input.push_back(static_cast<std::uint32_t>(i));
        index.add(found, hash, [&](std::uint32_t g) { return group_hash(data[groups.first_input[g]], seed); });
    }
    return groups;
}

}  // namespace lorvane::categorizer
