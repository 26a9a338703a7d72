// Fuzzes the reading of Arrow text columns (columns/text_rows) and the deciding of their
// rows (columns/decide_rows).
//
// Each input describes one chunk: its layout (32- or 64-bit offsets, string views, each
// maybe dictionary-encoded with any index type), its length, offset and nulls, and the raw
// bytes of every buffer: offsets, views, indices and values come from the input as they
// are, so they may point anywhere. The sizes a producer states are kept: a data buffer
// ends at the last offset, a view's data buffer at its stated size, and every buffer is a
// heap block of exactly its size, so that AddressSanitizer stops any read past one. A
// chunk the reader takes must give one row per row, each a text of the chunk or null; its
// rows are then decided, and an error must name the first row whose text is not UTF-8
// (by a plain decoder), a success come only when there is none, and the rules found for
// ASCII texts be those of a plain search.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "columns/arrow_abi.hpp"
#include "columns/decide_rows.hpp"
#include "columns/engine_adapter.hpp"
#include "columns/text_rows.hpp"
#include "plain_utf8.hpp"  // tests/cpp
#include "require.hpp"

namespace {

using namespace lorvane::columns;
using lorvane::testing::plain_utf8;

// The input, taken a byte or a run of bytes at a time; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::vector<char> bytes(std::size_t n) {
        std::vector<char> out(n, 0);
        const std::size_t have = std::min(n, size_ - at_);
        if (have) std::memcpy(out.data(), data_ + at_, have);
        at_ += have;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Every buffer of one input: heap blocks of exactly their size, and where they lie.
class Buffers {
public:
    const void* block(const std::vector<char>& bytes) {
        if (bytes.empty()) return nullptr;
        blocks_.push_back(std::make_unique<char[]>(bytes.size()));
        std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
        extents_.push_back({blocks_.back().get(), bytes.size()});
        return blocks_.back().get();
    }
    // Whether a text lies inside one block (or is empty).
    bool holds(std::string_view text) const {
        if (text.empty()) return true;
        for (const auto& [begin, size] : extents_) {
            if (text.data() >= begin && text.data() + text.size() <= begin + size) return true;
        }
        return false;
    }
    std::deque<std::vector<const void*>> lists;
    std::deque<ArrowArray> arrays;

private:
    std::deque<std::unique_ptr<char[]>> blocks_;
    std::vector<std::pair<const char*, std::size_t>> extents_;
};

const char* const kValueFormats[] = {"u", "U", "vu", "vz"};
const char* const kIndexFormats[] = {"c", "C", "s", "S", "i", "I", "l", "L"};
constexpr std::size_t kIndexSizes[] = {1, 1, 2, 2, 4, 4, 8, 8};

ArrowArray& make_array(Buffers& b, std::int64_t length, std::int64_t offset, std::int64_t null_count,
                       std::vector<const void*> buffers) {
    b.lists.push_back(std::move(buffers));
    ArrowArray& a = b.arrays.emplace_back();
    a = ArrowArray{};
    a.length = length;
    a.offset = offset;
    a.null_count = null_count;
    a.n_buffers = static_cast<std::int64_t>(b.lists.back().size());
    a.buffers = b.lists.back().data();
    a.release = [](ArrowArray* self) { self->release = nullptr; };
    return a;
}

// The validity bitmap of `slots` slots (or none), and the null count to state: the true
// count, or -1 (not known).
std::pair<const void*, std::int64_t> make_validity(Input& in, Buffers& b, std::size_t slots, unsigned flags) {
    if (!(flags & 1)) return {nullptr, 0};
    const std::vector<char> bits = in.bytes((slots + 7) / 8);
    return {b.block(bits), (flags & 2) ? -1 : 1};
}

// A chunk of values in format kValueFormats[kind].
ArrowArray& make_values(Input& in, Buffers& b, unsigned kind) {
    const std::int64_t length = in.byte() % 48, offset = in.byte() % 12;
    const auto slots = static_cast<std::size_t>(length + offset);
    const auto [validity, null_count] = make_validity(in, b, slots, in.byte());
    if (kind < 2) {
        const std::size_t width = kind == 0 ? 4 : 8;
        std::vector<char> offsets = in.bytes((slots + 1) * width);
        const std::vector<char> data = in.bytes(in.byte() + (in.byte() & 3) * 256);
        // The data ends where the last offset says.
        const std::int64_t end = static_cast<std::int64_t>(data.size());
        if (width == 4) {
            const auto end32 = static_cast<std::int32_t>(end);
            std::memcpy(offsets.data() + slots * 4, &end32, 4);
        } else {
            std::memcpy(offsets.data() + slots * 8, &end, 8);
        }
        return make_array(b, length, offset, null_count, {validity, b.block(offsets), b.block(data)});
    }
    const std::vector<char> views = in.bytes(16 * slots);
    std::vector<const void*> buffers = {validity, b.block(views)};
    std::vector<std::int64_t> sizes;
    for (unsigned n = in.byte() % 4; n > 0; --n) {
        const std::vector<char> data = in.bytes(in.byte());
        sizes.push_back(static_cast<std::int64_t>(data.size()));
        buffers.push_back(b.block(data));
    }
    std::vector<char> size_bytes(sizes.size() * 8);
    if (!sizes.empty()) std::memcpy(size_bytes.data(), sizes.data(), size_bytes.size());
    buffers.push_back(b.block(size_bytes));
    return make_array(b, length, offset, null_count, std::move(buffers));
}

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Buffers b;
    const unsigned shape = in.byte();
    const unsigned value_kind = shape & 3;
    const bool encoded = (shape & 4) != 0;
    const unsigned index_kind = (shape >> 3) & 7;
    const unsigned threads = 1 + (shape >> 6);

    ArrowSchema value_schema{};
    value_schema.format = kValueFormats[value_kind];
    ArrowSchema index_schema{};
    index_schema.format = kIndexFormats[index_kind];
    index_schema.dictionary = &value_schema;
    const ArrowSchema& schema = encoded ? index_schema : value_schema;

    ArrowArray* chunk;
    if (encoded) {
        ArrowArray& dictionary = make_values(in, b, value_kind);
        const std::int64_t length = in.byte() % 64, offset = in.byte() % 12;
        const auto slots = static_cast<std::size_t>(length + offset);
        const auto [validity, null_count] = make_validity(in, b, slots, in.byte());
        const std::vector<char> indices = in.bytes(slots * kIndexSizes[index_kind]);
        chunk = &make_array(b, length, offset, null_count, {validity, b.block(indices)});
        chunk->dictionary = &dictionary;
    } else {
        chunk = &make_values(in, b, value_kind);
    }

    // The whole chunk read at once is the model of the rows the deciding reads by block.
    TextRows rows;
    const bool read = !append_chunk(schema, *chunk, rows);
    const bool scan = (in.byte() & 1) != 0;  // the matcher built once, or each call's own way
    TextChunk text_chunk_of;
    const bool checked = !text_chunk(schema, *chunk, -1, text_chunk_of);
    if (!read && !checked) return 0;
    require(checked);

    static const std::string_view patterns[] = {"ab", "b", "\xc3\xa9", "abcdefghijklmnopqrstuvwxyz", "A"};
    const DecidingRules rules(patterns, scan ? DecidingRules::scan_from : static_cast<std::size_t>(chunk->length));
    std::vector<std::uint32_t> decided(static_cast<std::size_t>(text_chunk_of.length), no_rule - 1);
    const std::optional<std::string> error = decide_rows(
        std::span(&text_chunk_of, 1), rules, threads, 7, [&](std::size_t first, std::span<const std::uint32_t> block) {
            std::copy(block.begin(), block.end(), decided.begin() + static_cast<std::ptrdiff_t>(first));
        });
    if (!read) {
        require(error.has_value());
        return 0;
    }
    require(rows.row_text.size() == static_cast<std::size_t>(chunk->length));
    for (const std::uint32_t text : rows.row_text) require(text == TextRows::null_row || text < rows.texts.size());
    for (const std::string_view text : rows.texts) require(b.holds(text));

    std::optional<std::size_t> first_bad;
    for (std::size_t row = 0; row < rows.row_text.size() && !first_bad; ++row) {
        const std::uint32_t text = rows.row_text[row];
        if (text != TextRows::null_row && !plain_utf8(rows.texts[text])) first_bad = row;
    }
    if (first_bad) {
        require(error == "row " + std::to_string(*first_bad) + " is not valid UTF-8");
        return 0;
    }
    require(!error);
    require(decided.size() == rows.row_text.size());
    for (std::size_t row = 0; row < rows.row_text.size(); ++row) {
        const std::uint32_t text = rows.row_text[row];
        if (text == TextRows::null_row) {
            require(decided[row] == 7);
            continue;
        }
        if (!ascii(rows.texts[text])) continue;
        const std::string narration = lowered(rows.texts[text]);
        std::uint32_t expected = no_rule;
        for (std::uint32_t k = 0; k < std::size(patterns) && expected == no_rule; ++k) {
            if (narration.find(lowered(patterns[k])) != std::string::npos) expected = k;
        }
        require(decided[row] == expected);
    }
    return 0;
}
