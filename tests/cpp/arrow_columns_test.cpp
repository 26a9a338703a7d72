// Arrow columns read in place (columns/text_rows) and decided (columns/decide_rows), built
// here by hand in each layout of text: 32- and 64-bit offsets, string views with values
// inline and in data buffers, dictionaries of each; sliced, with nulls, in chunks. Every
// buffer is a heap block of exactly its size, so that under AddressSanitizer a read past
// one stops the program. Malformed arrays are refused with their reason. The columns the
// companion builds are read back through the same reader.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "columns/arrow_abi.hpp"
#include "columns/built_column.hpp"
#include "columns/decide_rows.hpp"
#include "columns/engine_adapter.hpp"
#include "columns/text_rows.hpp"
#include "rule_table.hpp"

namespace lorvane::columns {
namespace {

using Row = std::optional<std::string>;

// A separator goes before every element but the first, since out is longer than "[" only after one
// is appended: {"a", null} shows as ['a', null].
std::string show(const std::vector<Row>& rows) {
    std::string out = "[";
    for (const Row& row : rows) out += (out.size() > 1 ? ", " : "") + (row ? "'" + *row + "'" : std::string("null"));
    return out + "]";
}

// Owns every buffer, array and schema that a test builds; all stay where they are made.
class Arrays {
public:
    // A heap block of exactly the bytes given (none for no bytes: a null buffer).
    const void* bytes(const void* data, std::size_t size) {
        // An empty text thus gets a null data buffer, as an all-empty column does, and the reader
        // must accept one.
        if (size == 0) return nullptr;
        blocks_.push_back(std::make_unique<char[]>(size));
        std::memcpy(blocks_.back().get(), data, size);
        return blocks_.back().get();
    }
    template <class T>
    const void* of(const std::vector<T>& values) {
        return bytes(values.data(), values.size() * sizeof(T));
    }
    const void* of(const std::string& text) { return bytes(text.data(), text.size()); }

    // Each deque keeps its earlier elements in place as new ones are pushed, so the buffers
    // pointer, the children pointers and the returned references stay valid while the Arrays
    // lives.
    ArrowArray& array(std::int64_t length, std::int64_t offset, std::int64_t null_count,
                      std::vector<const void*> buffers, ArrowArray* dictionary = nullptr) {
        buffer_lists_.push_back(std::move(buffers));
        ArrowArray& a = arrays_.emplace_back();
        a.length = length;
        a.offset = offset;
        a.null_count = null_count;
        a.n_buffers = static_cast<std::int64_t>(buffer_lists_.back().size());
        // An empty list gives a null buffers pointer, not the data() of an empty vector.
        a.buffers = buffer_lists_.back().empty() ? nullptr : buffer_lists_.back().data();
        a.dictionary = dictionary;
        // Release only marks the array released; the Arrays owns the memory, so a consumer that
        // releases it frees nothing.
        a.release = [](ArrowArray* self) { self->release = nullptr; };
        return a;
    }
    ArrowSchema& schema(const char* format, ArrowSchema* dictionary = nullptr) {
        ArrowSchema& s = schemas_.emplace_back();
        s.format = format;
        s.dictionary = dictionary;
        s.release = [](ArrowSchema* self) { self->release = nullptr; };
        return s;
    }
    ArrowArray& table(std::int64_t length, std::int64_t offset, const void* validity, std::int64_t null_count,
                      std::vector<ArrowArray*> fields) {
        // A table is a struct array: one validity buffer of its own, and its offset and length
        // apply over its children's.
        ArrowArray& a = array(length, offset, null_count, {validity});
        child_arrays_.push_back(std::move(fields));
        a.n_children = static_cast<std::int64_t>(child_arrays_.back().size());
        a.children = child_arrays_.back().data();
        return a;
    }
    ArrowSchema& table_schema(std::vector<std::pair<const char*, ArrowSchema*>> fields) {
        // "+s" is Arrow's struct format; each field's name is set on the field's own schema.
        ArrowSchema& s = schema("+s");
        std::vector<ArrowSchema*>& children = child_schemas_.emplace_back();
        for (auto& [name, field] : fields) {
            field->name = name;
            children.push_back(field);
        }
        s.n_children = static_cast<std::int64_t>(children.size());
        s.children = children.data();
        return s;
    }

private:
    std::deque<std::unique_ptr<char[]>> blocks_;
    std::deque<std::vector<const void*>> buffer_lists_;
    std::deque<std::vector<ArrowArray*>> child_arrays_;
    std::deque<std::vector<ArrowSchema*>> child_schemas_;
    std::deque<ArrowArray> arrays_;
    std::deque<ArrowSchema> schemas_;
};

// A validity bitmap of `rows` (none when no row is null), and the null count.
std::pair<const void*, std::int64_t> validity(Arrays& arrays, const std::vector<Row>& rows) {
    // One bit per row, least significant first: 10 rows take (10 + 7) / 8 = 2 bytes, and row 9 is
    // bit 1 of byte 1.
    std::vector<std::uint8_t> bits((rows.size() + 7) / 8, 0);
    std::int64_t nulls = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]) {
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | 1u << (i % 8));
        } else {
            ++nulls;
        }
    }
    // With no null row, a null bitmap, which Arrow reads as every row valid.
    return {nulls ? arrays.of(bits) : nullptr, nulls};
}

enum class Layout { offsets32, offsets64, views };

const char* format_of(Layout layout) {
    switch (layout) {
        // Arrow's formats for UTF-8 with 32-bit offsets, with 64-bit offsets, and as string views.
        case Layout::offsets32: return "u";
        case Layout::offsets64: return "U";
        case Layout::views: return "vu";
    }
    return "";
}

template <class Offset>
ArrowArray& offsets_array(Arrays& arrays, const std::vector<Row>& rows, std::int64_t offset) {
    // A null row adds no bytes, so its two offsets are equal: rows {"ab", null, "c"} give offsets
    // {0, 2, 2, 3} and data "abc".
    std::vector<Offset> offsets = {0};
    std::string data;
    for (const Row& row : rows) {
        if (row) data += *row;
        offsets.push_back(static_cast<Offset>(data.size()));
    }
    const auto [bits, nulls] = validity(arrays, rows);
    // The buffers hold every row; the length excludes the first `offset` rows, and the offset
    // makes the reader skip them.
    return arrays.array(static_cast<std::int64_t>(rows.size()) - offset, offset, nulls,
                        {bits, arrays.of(offsets), arrays.of(data)});
}

// String views: values of up to 12 bytes inline, longer ones in two data buffers taken in
// turn, so that views name both.
ArrowArray& views_array(Arrays& arrays, const std::vector<Row>& rows, std::int64_t offset) {
    // Each view is 16 bytes, zeroed so that inline bytes past a short value are zero.
    std::vector<char> views(16 * rows.size(), 0);
    std::string data[2];
    int next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        char* view = views.data() + 16 * i;
        // A null row is written as an empty view; only the bitmap marks it null.
        const std::string value = rows[i].value_or("");
        const auto size = static_cast<std::int32_t>(value.size());
        std::memcpy(view, &size, 4);
        // "twelve bytes" (12 bytes) fits inline; "thirteen byte" (13 bytes) goes to a data buffer.
        if (value.size() <= 12) {
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a view's inline bytes end at its size
            std::memcpy(view + 4, value.data(), value.size());
        } else {
            // A long view keeps its first 4 bytes as a prefix, then its buffer's index and its
            // offset in that buffer; flipping `next` sends consecutive long values to buffers 0
            // and 1 in turn.
            const std::int32_t buffer = next, at = static_cast<std::int32_t>(data[next].size());
            std::memcpy(view + 4, value.data(), 4);
            std::memcpy(view + 8, &buffer, 4);
            std::memcpy(view + 12, &at, 4);
            data[next] += value;
            next = 1 - next;
        }
    }
    // The last buffer gives each data buffer's byte size as an int64, as Arrow's string views
    // require.
    const std::vector<std::int64_t> sizes = {static_cast<std::int64_t>(data[0].size()),
                                             static_cast<std::int64_t>(data[1].size())};
    const auto [bits, nulls] = validity(arrays, rows);
    // Buffers in order: validity, views, the two data buffers (null when empty) and the sizes.
    return arrays.array(static_cast<std::int64_t>(rows.size()) - offset, offset, nulls,
                        {bits, arrays.of(views), arrays.of(data[0]), arrays.of(data[1]), arrays.of(sizes)});
}

// The rows rows[offset..] in `layout`: the array holds all of `rows`, its offset skips the first.
ArrowArray& values_array(Arrays& arrays, Layout layout, const std::vector<Row>& rows, std::int64_t offset) {
    switch (layout) {
        case Layout::offsets32: return offsets_array<std::int32_t>(arrays, rows, offset);
        case Layout::offsets64: return offsets_array<std::int64_t>(arrays, rows, offset);
        case Layout::views: break;
    }
    return views_array(arrays, rows, offset);
}

// One way to lay a column out: its values in `layout`, dictionary-encoded with indices of
// Arrow type `index` (null: not encoded).
struct Encoding {
    Layout layout;
    const char* index;
};

std::string name_of(const Encoding& e) {
    return std::string(format_of(e.layout)) +
           (e.index ? std::string(" in a dictionary, indices '") + e.index + "'" : "");
}

template <class Index>
std::vector<char> indices_of(const std::vector<std::size_t>& codes) {
    // Each code is cast to Index and copied in native byte order; the cast wraps, so SIZE_MAX as
    // int8 is -1, which the negative-index case uses.
    std::vector<char> out(codes.size() * sizeof(Index));
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto code = static_cast<Index>(codes[i]);
        std::memcpy(out.data() + i * sizeof(Index), &code, sizeof(Index));
    }
    return out;
}

// A dictionary-encoded chunk of `rows` (offset as in values_array): its dictionary holds
// each distinct value once, in reverse order of first appearance, behind a value no row
// uses and a null, and is itself sliced past a first value.
ArrowArray& dictionary_array(Arrays& arrays, const Encoding& e, const std::vector<Row>& rows, std::int64_t offset) {
    // The dictionary's first three entries are one the slice skips, one that no row uses and a
    // null.
    std::vector<Row> values = {"before the slice", "unused", std::nullopt};
    std::vector<std::size_t> codes;
    for (const Row& row : rows) {
        // Inserting each new value at position 3 pushes earlier ones back: rows {"x", "y", "x"}
        // give {before, unused, null, "y", "x"}.
        if (row && std::find(values.begin() + 3, values.end(), row) == values.end())
            values.insert(values.begin() + 3, row);
    }
    for (const Row& row : rows) {
        // A code is the value's position less 1, for the dictionary's slice: "y" at 3 is code 2,
        // "x" at 4 is code 3. A null row gets code 0, "unused", and the bitmap hides it.
        codes.push_back(
            row ? static_cast<std::size_t>(std::find(values.begin() + 3, values.end(), row) - values.begin()) - 1 : 0);
    }
    ArrowArray& dictionary = values_array(arrays, e.layout, values, 1);
    const std::string_view index = e.index;
    std::vector<char> indices = index == "c"   ? indices_of<std::int8_t>(codes)
                                : index == "C" ? indices_of<std::uint8_t>(codes)
                                : index == "s" ? indices_of<std::int16_t>(codes)
                                : index == "S" ? indices_of<std::uint16_t>(codes)
                                : index == "i" ? indices_of<std::int32_t>(codes)
                                : index == "I" ? indices_of<std::uint32_t>(codes)
                                : index == "l" ? indices_of<std::int64_t>(codes)
                                               : indices_of<std::uint64_t>(codes);
    const auto [bits, nulls] = validity(arrays, rows);
    return arrays.array(static_cast<std::int64_t>(rows.size()) - offset, offset, nulls, {bits, arrays.of(indices)},
                        &dictionary);
}

ArrowSchema& schema_of(Arrays& arrays, const Encoding& e) {
    // An encoded column's schema has the index type as its format and the values' format in its
    // dictionary schema.
    if (!e.index) return arrays.schema(format_of(e.layout));
    return arrays.schema(e.index, &arrays.schema(format_of(e.layout)));
}

ArrowArray& chunk_of(Arrays& arrays, const Encoding& e, const std::vector<Row>& rows, std::int64_t offset) {
    return e.index ? dictionary_array(arrays, e, rows, offset) : values_array(arrays, e.layout, rows, offset);
}

std::vector<Row> rows_of(const TextRows& rows) {
    std::vector<Row> out;
    for (const std::uint32_t text : rows.row_text) {
        // row_text holds, for each row, a position in texts, or null_row for a null.
        out.push_back(text == TextRows::null_row ? Row() : Row(std::string(rows.texts[text])));
    }
    return out;
}

const std::vector<Encoding>& encodings() {
    // Each layout appears unencoded, and each of the eight index formats appears once across the
    // layouts.
    static const std::vector<Encoding> all = {
        {Layout::offsets32, nullptr}, {Layout::offsets64, nullptr}, {Layout::views, nullptr}, {Layout::offsets32, "i"},
        {Layout::offsets32, "C"},     {Layout::offsets64, "l"},     {Layout::views, "c"},     {Layout::views, "S"},
        {Layout::views, "I"},         {Layout::offsets64, "L"},     {Layout::offsets32, "s"},
    };
    return all;
}

// Columns as they come: empty texts, texts of 12 and 13 bytes (inline and not in a view),
// text that is not ASCII, NUL bytes, nulls in every place, repeated values.
const std::vector<std::vector<Row>>& columns() {
    // The empty column, a lone empty text and a lone null are cases of their own.
    static const std::vector<std::vector<Row>> all = {
        {},
        {""},
        {std::nullopt},
        {"UPI/SWIGGY/4471", std::nullopt, "", "twelve bytes", "thirteen byte", "NEFT salary ACME", "UPI/SWIGGY/4471",
         std::nullopt, "ΟΔΟΣ café", std::string("nul\0inside", 10), "x", "thirteen byte", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, "the tenth row, past the first byte of the bitmap"},
    };
    return all;
}

// Where a column's chunks begin: one chunk, or several, one of them empty.
const std::vector<std::vector<std::size_t>>& chunkings() {
    // {0, 1, 1, 7} gives chunks [0, 1), an empty [1, 1), [1, 7) and [7, end); starts past a short
    // column are clamped, so a 1-row column gets [0, 1) and three empty chunks.
    static const std::vector<std::vector<std::size_t>> all = {{0}, {0, 1, 1, 7}};
    return all;
}

// A column's rows in chunks of `encoding`, each chunk sliced past `skipped` rows of its
// own; the skipped rows alternate between a null and a value, so that they shift both the
// bitmap and the offsets.
std::vector<std::pair<ArrowSchema*, ArrowArray*>> chunked(Arrays& arrays, const Encoding& encoding,
                                                          const std::vector<Row>& rows,
                                                          const std::vector<std::size_t>& starts, std::size_t skipped) {
    std::vector<std::pair<ArrowSchema*, ArrowArray*>> chunks;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t begin = std::min(starts[k], rows.size());
        const std::size_t end = k + 1 < starts.size() ? std::min(starts[k + 1], rows.size()) : rows.size();
        std::vector<Row> part;
        // With skipped 3 the prefix is null, "skipped 1", null: even positions null, odd ones a
        // value.
        for (std::size_t i = 0; i < skipped; ++i) part.push_back(i % 2 ? Row("skipped " + std::to_string(i)) : Row());
        part.insert(part.end(), rows.begin() + static_cast<std::ptrdiff_t>(begin),
                    rows.begin() + static_cast<std::ptrdiff_t>(end));
        // Each chunk gets its own schema and, when encoded, its own dictionary.
        chunks.emplace_back(&schema_of(arrays, encoding),
                            &chunk_of(arrays, encoding, part, static_cast<std::int64_t>(skipped)));
    }
    return chunks;
}

TEST_CASE(columns_read_as_written_in_every_layout) {
    for (const Encoding& encoding : encodings()) {
        for (const std::vector<Row>& rows : columns()) {
            for (const std::vector<std::size_t>& starts : chunkings()) {
                // A slice of 9 moves the first row read into the bitmap's second byte.
                for (const std::size_t skipped : {0, 3, 9}) {
                    Arrays arrays;
                    TextRows read;
                    const std::string what = name_of(encoding) + ", " + std::to_string(starts.size()) +
                                             " chunk(s), slices past " + std::to_string(skipped) + ": " + show(rows);
                    for (auto [schema, array] : chunked(arrays, encoding, rows, starts, skipped)) {
                        // An error is returned as its text; none means the chunk was read.
                        const auto error = append_chunk(*schema, *array, read);
                        CHECK(!error, what + ": " + error.value_or(""));
                    }
                    CHECK(rows_of(read) == rows, what + " read as " + show(rows_of(read)));
                    // Again two rows at a time, as threads read their blocks of a column.
                    TextRows pieces;
                    for (auto [schema, array] : chunked(arrays, encoding, rows, starts, skipped)) {
                        TextChunk chunk;
                        std::vector<std::uint32_t> ids;
                        CHECK(!text_chunk(*schema, *array, -1, chunk), what + ": the chunk");
                        // For a dictionary chunk the ids that append_dictionary fills are passed
                        // to every append_rows of that chunk.
                        if (chunk.dictionary_encoded()) CHECK(!append_dictionary(chunk, pieces, ids), what);
                        for (std::int64_t first = 0; first < chunk.length; first += 2) {
                            // The last piece may be a single row: a chunk of 7 rows is read at 0,
                            // 2 and 4, then 6 alone.
                            const std::int64_t count = std::min<std::int64_t>(2, chunk.length - first);
                            CHECK(!append_rows(chunk, first, count, ids, pieces), what + ": two rows");
                        }
                    }
                    CHECK(rows_of(pieces) == rows, what + " read in pieces as " + show(rows_of(pieces)));
                    // A dictionary gives each of its values once, the unused one included.
                    if (encoding.index && starts.size() == 1 && skipped == 0) {
                        std::vector<Row> distinct;
                        for (const Row& row : rows) {
                            if (row && std::find(distinct.begin(), distinct.end(), row) == distinct.end()) {
                                distinct.push_back(row);
                            }
                        }
                        // texts holds "unused" plus each distinct value; "before the slice" is
                        // past the dictionary's slice and its null entry is no text.
                        CHECK(read.texts.size() == 1 + distinct.size(), what + ": each value once");
                    }
                }
            }
        }
    }
}

// A table's field: the table's own slice and nulls apply over the field's.
TEST_CASE(a_tables_field_takes_the_tables_slice_and_nulls) {
    // Nine rows; with a slice of 1 the field holds rows 1 to 8.
    const std::vector<Row> field_rows = {"zero", "one", std::nullopt, "three", "four",
                                         "five", "six", std::nullopt, "eight"};
    const std::vector<Row> table_nulls = {Row(""), Row(""), Row(""), Row(""), std::nullopt,
                                          Row(""), Row(""), Row(""), Row("")};
    for (const Encoding& encoding : encodings()) {
        Arrays arrays;
        // The other field is 10 rows sliced past 1, so it is as long as the table needs.
        ArrowArray& other = values_array(arrays, Layout::offsets32, std::vector<Row>(10, Row("other")), 1);
        ArrowArray& field = chunk_of(arrays, encoding, field_rows, 1);  // rows 1..8 of field_rows
        const auto [bits, nulls] = validity(arrays, table_nulls);
        // The table is 5 rows at offset 2: table rows 2 to 6, with row 4 null in table_nulls.
        ArrowArray& table = arrays.table(5, 2, bits, nulls, {&other, &field});
        ArrowSchema& schema =
            arrays.table_schema({{"other", &arrays.schema("u")}, {"narration", &schema_of(arrays, encoding)}});
        // child_named gives a field's position, or -1 when no field has the name.
        CHECK(is_struct(schema) && child_named(schema, "narration") == 1 && child_named(schema, "absent") == -1,
              name_of(encoding));
        TextRows read;
        // Field 1 is the narration.
        const auto error = append_field_chunk(schema, table, 1, read);
        CHECK(!error, name_of(encoding) + ": " + error.value_or(""));
        // The table's rows 2..6 are the field's rows 3..7; the table's row 4 is null.
        const std::vector<Row> expected = {"three", "four", std::nullopt, "six", std::nullopt};
        CHECK(rows_of(read) == expected, name_of(encoding) + " read as " + show(rows_of(read)));
    }
}

// ---- malformed arrays ---------------------------------------------------------------------

struct Malformed {
    const char* name;
    // Builds the schema and chunk; the reader must refuse the chunk.
    std::pair<ArrowSchema*, ArrowArray*> (*build)(Arrays&);
    const char* reason;  // part of the message
};

template <class Offset>
std::pair<ArrowSchema*, ArrowArray*> offsets_chunk(Arrays& arrays, const char* format, std::vector<Offset> offsets,
                                                   const std::string& data, std::vector<std::uint8_t> bits = {}) {
    // Length is one less than the count of offsets. With a bitmap the null count is -1, which
    // Arrow reads as not computed.
    const auto length = static_cast<std::int64_t>(offsets.size()) - 1;
    ArrowArray& array = arrays.array(length, 0, bits.empty() ? 0 : -1,
                                     {bits.empty() ? nullptr : arrays.of(bits), arrays.of(offsets), arrays.of(data)});
    return {&arrays.schema(format), &array};
}

// One string view chunk of `views` (length, then either 12 bytes inline or a prefix, a
// buffer index and an offset), with data buffers of the given sizes.
struct View {
    std::int32_t size, buffer, offset;
};

std::pair<ArrowSchema*, ArrowArray*> views_chunk(Arrays& arrays, const std::vector<View>& views,
                                                 const std::vector<std::int64_t>& sizes) {
    // Filled with 'v', so inline and prefix bytes that are not written hold filler, not zero.
    std::vector<char> bytes(16 * views.size(), 'v');
    for (std::size_t i = 0; i < views.size(); ++i) {
        std::memcpy(bytes.data() + 16 * i, &views[i].size, 4);
        // Only views longer than 12 bytes name a buffer and an offset.
        if (views[i].size > 12) {
            std::memcpy(bytes.data() + 16 * i + 8, &views[i].buffer, 4);
            std::memcpy(bytes.data() + 16 * i + 12, &views[i].offset, 4);
        }
    }
    // Buffers: a null validity, the views, one data buffer of 'd' bytes per size, then the sizes.
    std::vector<const void*> buffers = {nullptr, arrays.of(bytes)};
    for (const std::int64_t size : sizes)
        buffers.push_back(arrays.of(std::string(static_cast<std::size_t>(size), 'd')));
    buffers.push_back(arrays.of(sizes));
    ArrowArray& array = arrays.array(static_cast<std::int64_t>(views.size()), 0, 0, std::move(buffers));
    return {&arrays.schema("vu"), &array};
}

std::pair<ArrowSchema*, ArrowArray*> dictionary_chunk(Arrays& arrays, const char* index, std::vector<char> indices,
                                                      std::int64_t length) {
    // The dictionary is "a", "b", "c", so valid indices are 0 to 2.
    ArrowArray& values = values_array(arrays, Layout::offsets32, {"a", "b", "c"}, 0);
    ArrowArray& array = arrays.array(length, 0, 0, {nullptr, arrays.of(indices)}, &values);
    return {&arrays.schema(index, &arrays.schema("u")), &array};
}

std::pair<ArrowSchema*, ArrowArray*> good_chunk(Arrays& arrays) {
    // A well-formed chunk of three rows; each case below breaks one thing in it.
    return {&arrays.schema("u"), &values_array(arrays, Layout::offsets32, {"a", "bc", std::nullopt}, 0)};
}

const std::vector<Malformed>& malformed() {
    using Built = std::pair<ArrowSchema*, ArrowArray*>;
    static const std::vector<Malformed> all = {
        {"offsets going backwards",
         [](Arrays& a) {
             // Row 1 would begin at 5 and end at 3.
             return offsets_chunk<std::int32_t>(a, "u", {0, 5, 3}, "abcde");
         },
         "offsets go backwards"},
        // Row 0 would end past the data (which ends at the last offset, 4) if the null
        // row's offsets were not checked too.
        {"an offset past the data's end at a null row",
         [](Arrays& a) {
             return offsets_chunk<std::int32_t>(a, "u", {0, 9, 3, 4}, "abcd", {0b101});
         },
         "offsets go backwards"},
        {"large offsets going backwards",
         [](Arrays& a) {
             // 1 << 40 is far past the data, then the next offset falls back to 2.
             return offsets_chunk<std::int64_t>(a, "U", {0, std::int64_t{1} << 40, 2}, "ab");
         },
         "offsets go backwards"},
        {"a negative offset",
         [](Arrays& a) {
             // The first row would begin 2 bytes before the data.
             return offsets_chunk<std::int64_t>(a, "U", {-2, 3}, "abc");
         },
         "negative offset"},
        {"a negative first offset before a null row",
         [](Arrays& a) {
             // 0b10 makes row 0 null, yet its start of -8 is refused.
             return offsets_chunk<std::int32_t>(a, "u", {-8, 0, 1}, "a", {0b10});
         },
         "negative offset"},
        {"no offsets",
         [](Arrays& a) {
             Built b = good_chunk(a);
             // Buffer 1 is the offsets.
             b.second->buffers[1] = nullptr;
             return b;
         },
         "without offsets"},
        {"no data for a value",
         [](Arrays& a) {
             // Row 1 needs 2 bytes, but empty data is a null buffer.
             return offsets_chunk<std::int32_t>(a, "u", {0, 0, 2}, "");
         },
         "without data"},
        {"two buffers for a string",
         [](Arrays& a) {
             Built b = good_chunk(a);
             // A string chunk needs validity, offsets and data; 2 drops the data.
             b.second->n_buffers = 2;
             return b;
         },
         "without its three buffers"},
        {"no buffers at all",
         [](Arrays& a) {
             Built b = good_chunk(a);
             b.second->buffers = nullptr;
             return b;
         },
         "without its buffers"},
        {"a negative length",
         [](Arrays& a) {
             Built b = good_chunk(a);
             b.second->length = -1;
             return b;
         },
         "negative length"},
        {"a negative slice offset",
         [](Arrays& a) {
             Built b = good_chunk(a);
             b.second->offset = -1;
             return b;
         },
         "negative length, offset"},
        {"an offset and length past int64",
         [](Arrays& a) {
             Built b = good_chunk(a);
             // Adding the length of 3 to the largest int64 offset overflows.
             b.second->offset = std::numeric_limits<std::int64_t>::max();
             return b;
         },
         "overflow"},
        {"a view of negative length",
         [](Arrays& a) {
             // The second view's size is -1.
             return views_chunk(a, {{3, 0, 0}, {-1, 0, 0}}, {});
         },
         "negative length"},
        {"a view past its buffer's end",
         [](Arrays& a) {
             // 20 bytes from offset 1 of a 20-byte buffer would end at byte 21.
             return views_chunk(a, {{13, 0, 0}, {20, 0, 1}}, {20});
         },
         "outside its data buffers"},
        {"a view at a negative offset",
         [](Arrays& a) {
             return views_chunk(a, {{13, 0, -1}}, {20});
         },
         "outside its data buffers"},
        {"a view naming a buffer past the last",
         [](Arrays& a) {
             // Only buffers 0 and 1 exist.
             return views_chunk(a, {{13, 0, 0}, {13, 2, 0}}, {20, 20});
         },
         "outside its data buffers"},
        {"a view naming a negative buffer",
         [](Arrays& a) {
             return views_chunk(a, {{13, -1, 0}}, {20});
         },
         "outside its data buffers"},
        {"a view naming a buffer when there is none",
         [](Arrays& a) {
             // A 13-byte view names buffer 0, but there are no data buffers.
             return views_chunk(a, {{13, 0, 0}}, {});
         },
         "outside its data buffers"},
        {"a view chunk of two buffers",
         [](Arrays& a) {
             Built b = views_chunk(a, {{1, 0, 0}}, {});
             // The list is validity, views and sizes; 2 drops the sizes.
             b.second->n_buffers = 2;
             return b;
         },
         "without its buffers"},
        {"a dictionary index past the dictionary",
         [](Arrays& a) {
             // Index 3 is past "c".
             return dictionary_chunk(a, "i", indices_of<std::int32_t>({0, 3}), 2);
         },
         "index out of range"},
        {"a negative dictionary index",
         [](Arrays& a) {
             // SIZE_MAX narrowed to int8 is -1.
             return dictionary_chunk(a, "c", indices_of<std::int8_t>({0, SIZE_MAX}), 2);
         },
         "index out of range"},
        {"a huge unsigned dictionary index",
         [](Arrays& a) { return dictionary_chunk(a, "L", std::vector<char>(8, '\xff'), 1); }, "index out of range"},
        {"dictionary indices of a float type",
         [](Arrays& a) { return dictionary_chunk(a, "f", std::vector<char>(4, 0), 1); }, "indices of Arrow type 'f'"},
        {"no dictionary",
         [](Arrays& a) {
             Built b = dictionary_chunk(a, "i", indices_of<std::int32_t>({0}), 1);
             b.second->dictionary = nullptr;
             return b;
         },
         "without its dictionary"},
        {"a dictionary of negative length",
         [](Arrays& a) {
             Built b = dictionary_chunk(a, "i", indices_of<std::int32_t>({0}), 1);
             // The dictionary array is reached through the chunk's own pointer to it.
             b.second->dictionary->length = -5;
             return b;
         },
         "a dictionary of negative length"},
        {"a dictionary of numbers",
         [](Arrays& a) {
             Built b = dictionary_chunk(a, "i", indices_of<std::int32_t>({0}), 1);
             // "l" is int64: the dictionary holds numbers, not text.
             b.first->dictionary->format = "l";
             return b;
         },
         "Arrow type 'l', not text"},
        {"a column of numbers",
         [](Arrays& a) {
             Built b = good_chunk(a);
             b.first->format = "i";
             return b;
         },
         "Arrow type 'i', not text"},
        {"a column without a type",
         [](Arrays& a) {
             Built b = good_chunk(a);
             b.first->format = nullptr;
             return b;
         },
         "without its type"},
    };
    return all;
}

// The reason the deciding of a chunk's rows gives, the chunk read as the companion reads it.
std::optional<std::string> decide_error(const ArrowSchema& schema, const ArrowArray& array) {
    TextChunk chunk;
    // A chunk that text_chunk refuses gives its reason; otherwise the reason is decide_rows's own.
    if (auto error = text_chunk(schema, array, -1, chunk)) return error;
    const std::string_view pattern[] = {"a"};
    const DecidingRules rules(pattern, 1);
    // One pattern on 2 threads; the callback drops the rules, since only the error is checked.
    return decide_rows(std::span(&chunk, 1), rules, 2, no_rule, [](std::size_t, std::span<const std::uint32_t>) {});
}

TEST_CASE(malformed_chunks_are_refused_with_their_reason) {
    for (const Malformed& m : malformed()) {
        Arrays arrays;
        auto [schema, array] = m.build(arrays);
        TextRows rows;
        // Both the appending and the deciding path must refuse with the reason.
        for (const auto& error : {append_chunk(*schema, *array, rows), decide_error(*schema, *array)}) {
            CHECK(error && error->find(m.reason) != std::string::npos,
                  std::string(m.name) + ": expected '" + m.reason + "', got '" + error.value_or("no error") + "'");
        }
    }
    // The well-formed neighbours of some of them are read.
    Arrays arrays;
    TextRows rows;
    // Row 1 is null and its offsets stay at 3, which is accepted.
    CHECK(!append_chunk(arrays.schema("u"),
                        *offsets_chunk<std::int32_t>(arrays, "u", {0, 3, 3, 4}, "abcd", {0b101}).second, rows),
          "offsets that stay put at a null row");
    // 13 bytes at offset 7 of buffer 1, and 20 at offset 0 of buffer 0, each end exactly at byte
    // 20.
    const auto [schema, array] = views_chunk(arrays, {{13, 1, 7}, {20, 0, 0}}, {20, 20});
    CHECK(!append_chunk(*schema, *array, rows), "views that end at their buffers' ends");
}

TEST_CASE(malformed_table_chunks_are_refused) {
    Arrays arrays;
    // Three rows, against which the table's slice and length are checked.
    ArrowArray& field = values_array(arrays, Layout::offsets32, {"a", "b", "c"}, 0);
    ArrowSchema& schema = arrays.table_schema({{"narration", &arrays.schema("u")}});
    const struct {
        const char* name;
        ArrowArray* table;
        std::int64_t field;
        const char* reason;
    } cases[] = {
        {"a field shorter than the table", &arrays.table(4, 0, nullptr, 0, {&field}), 0, "shorter than the chunk"},
        {"a table sliced past its field's end", &arrays.table(2, 2, nullptr, 0, {&field}), 0, "shorter than the chunk"},
        {"a field past the last", &arrays.table(3, 0, nullptr, 0, {&field}), 1, "without the field"},
        {"a negative field", &arrays.table(3, 0, nullptr, 0, {&field}), -1, "without the field"},
        {"a table of negative length", &arrays.table(-3, 0, nullptr, 0, {&field}), 0, "negative length"},
        {"a field of negative length", &arrays.table(0, 0, nullptr, 0, {&arrays.array(-1, 0, 0, {nullptr})}), 0,
         "negative length"},
    };
    // A 4-row table, or a 2-row table at offset 2, reaches past the 3-row field; field 1 and field
    // -1 name no child.
    for (const auto& c : cases) {
        TextRows rows;
        const auto error = append_field_chunk(schema, *c.table, c.field, rows);
        CHECK(error && error->find(c.reason) != std::string::npos,
              std::string(c.name) + ": expected '" + c.reason + "', got '" + error.value_or("no error") + "'");
    }
}

// ---- deciding rows ------------------------------------------------------------------------

// The rows' deciding rules, or the error.
struct Decided {
    std::optional<std::string> error;
    std::vector<std::uint32_t> rules;
};

// The chunks of a column, as the companion reads them: each checked, then decided a block
// at a time.
struct Chunked {
    std::vector<TextChunk> chunks;
    std::size_t rows = 0;
};

Decided decide(const std::vector<std::string_view>& patterns, const Chunked& column, unsigned threads,
               std::uint32_t null_rule = no_rule) {
    const DecidingRules rules(patterns, column.rows);
    Decided decided;
    // Every slot begins with a marker value, so a row the callback never gives keeps it and the
    // comparison fails.
    decided.rules.assign(column.rows, 0xdeadbeef);
    std::vector<char> filled(column.rows, 0);
    decided.error = decide_rows(column.chunks, rules, threads, null_rule,
                                [&](std::size_t first, std::span<const std::uint32_t> rules_of_rows) {
                                    // Blocks begin at multiples of block_rows.
                                    CHECK(first % block_rows == 0, "a block starts at a multiple of its size");
                                    for (std::size_t i = 0; i < rules_of_rows.size(); ++i) {
                                        CHECK(!filled[first + i], "each row once");
                                        filled[first + i] = 1;
                                        decided.rules[first + i] = rules_of_rows[i];
                                    }
                                });
    // Only a run without error must give every row.
    if (!decided.error) CHECK(std::count(filled.begin(), filled.end(), 1) == std::ssize(filled), "every row");
    return decided;
}

Chunked read_chunks(Arrays& arrays, const Encoding& encoding, const std::vector<Row>& rows,
                    const std::vector<std::size_t>& starts) {
    Chunked read;
    // Each chunk is sliced past one null row, which its length excludes.
    for (auto [schema, array] : chunked(arrays, encoding, rows, starts, 1)) {
        read.chunks.emplace_back();
        const auto error = text_chunk(*schema, *array, -1, read.chunks.back());
        CHECK(!error, name_of(encoding) + ": " + error.value_or(""));
        read.rows += static_cast<std::size_t>(read.chunks.back().length);
    }
    return read;
}

// The table of first-rule-wins cases, each narration read from a column of every layout.
TEST_CASE(columns_decide_as_the_first_rule_wins_table) {
    for (const categorizer::Row& row : categorizer::first_rule_wins()) {
        const std::vector<std::string_view> patterns(row.patterns.begin(), row.patterns.end());
        // Chunks [0, 2) and [2, 3): the first holds the null and the narration, the second the
        // narration alone.
        const std::vector<Row> column = {std::nullopt, row.narration, row.narration};
        for (const Encoding& encoding : encodings()) {
            Arrays arrays;
            const Chunked read = read_chunks(arrays, encoding, column, {0, 2});
            // The null row takes the null rule, 77.
            const Decided decided = decide(patterns, read, 1, 77);
            const std::vector<std::uint32_t> expected = {77, row.decides, row.decides};
            CHECK(!decided.error && decided.rules == expected, row.id + " from " + name_of(encoding));
        }
    }
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // Lowercases ASCII letters only, through unsigned char, so bytes above 127 are passed to
    // tolower without going negative.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Chunks that share a dictionary read it once; the same buffers from another offset, or a
// dictionary of its own, are other values.
TEST_CASE(chunks_share_a_dictionary_and_only_that) {
    Arrays arrays;
    ArrowArray& values = values_array(arrays, Layout::offsets32, {"swiggy", "rent", "salary"}, 0);
    // shifted reuses values' buffers at offset 1, so its indices 0 and 1 are "rent" and "salary".
    const std::vector<const void*> buffers(values.buffers, values.buffers + values.n_buffers);
    ArrowArray& shifted = arrays.array(2, 1, 0, buffers);
    ArrowArray& own = values_array(arrays, Layout::offsets32, {"salary", "swiggy"}, 0);
    const ArrowSchema& schema = arrays.schema("c", &arrays.schema("u"));
    auto indices = [&](std::vector<std::int8_t> at, ArrowArray& dictionary) -> ArrowArray& {
        const auto n = static_cast<std::int64_t>(at.size());
        return arrays.array(n, 0, 0, {nullptr, arrays.of(std::move(at))}, &dictionary);
    };
    Chunked read;
    for (ArrowArray* chunk :
         {&indices({0, 1, 2}, values), &indices({2, 0}, values), &indices({0, 1}, shifted), &indices({0, 1}, own)}) {
        read.chunks.emplace_back();
        CHECK(!text_chunk(schema, *chunk, -1, read.chunks.back()), "a dictionary chunk");
        read.rows += static_cast<std::size_t>(chunk->length);
    }
    // Patterns: SALARY is 0, rent 1, swiggy 2, matched without regard to case. The chunks read
    // swiggy, rent, salary; salary, swiggy; rent, salary; salary, swiggy: rules {2, 1, 0, 0, 2, 1,
    // 0, 0, 2}.
    const Decided decided = decide({"SALARY", "rent", "swiggy"}, read, 2);
    CHECK(!decided.error && decided.rules == (std::vector<std::uint32_t>{2, 1, 0, 0, 2, 1, 0, 0, 2}),
          "each chunk's rows by its own dictionary: " + decided.error.value_or(""));
}

// Many rows, split over threads: the same rules as one thread and as a plain search.
TEST_CASE(threads_decide_as_one) {
    const std::vector<std::string_view> patterns = {"swiggy", "UPI", "salary", "refund 9"};
    std::vector<Row> column;
    const char* words[] = {"UPI/Swiggy/", "NEFT SALARY ", "refund ", "atm ", "upi ", ""};
    // 70000 rows; each row with i % 97 == 3 is null.
    for (std::size_t i = 0; i < 70000; ++i) {
        column.push_back(i % 97 == 3 ? Row() : Row(std::string(words[i % 6]) + std::to_string(i % 1013)));
    }
    std::vector<std::uint32_t> expected;
    for (const Row& row : column) {
        std::uint32_t rule = no_rule;
        // The plain search: the first pattern found in the lowercased row wins; a null row keeps
        // no_rule.
        for (std::size_t k = 0; row && k < patterns.size() && rule == no_rule; ++k) {
            if (lowered(*row).find(lowered(patterns[k])) != std::string::npos) rule = static_cast<std::uint32_t>(k);
        }
        expected.push_back(rule);
    }
    for (const Encoding& encoding : {Encoding{Layout::views, nullptr}, Encoding{Layout::offsets32, "i"}}) {
        Arrays arrays;
        // Two chunks, split at row 30000.
        const Chunked read = read_chunks(arrays, encoding, column, {0, 30000});
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            const Decided decided = decide(patterns, read, threads);
            CHECK(!decided.error && decided.rules == expected,
                  name_of(encoding) + " on " + std::to_string(threads) + " threads");
        }
    }
}

// A text that is not UTF-8 fails naming its row, counted from 0 over all chunks; one that
// no row shows (a null row's, a dictionary's unused value) fails nothing.
TEST_CASE(text_that_is_not_utf8_names_its_row) {
    const std::string bad_texts[] = {"caf\xe9",
                                     "\xc0\xaf",
                                     "\xed\xa0\x80 surrogate",
                                     "cut short \xe2\x82",
                                     "\xf4\x90\x80\x80 past U+10FFFF",
                                     "a long ASCII run, then \xff"};
    const struct {
        std::size_t rows, bad_row;
        unsigned threads;
    } placements[] = {{5, 0, 1}, {5, 4, 1}, {40000, 39999, 3}, {40000, 20000, 2}, {40000, 7, 2}};
    for (const std::string& bad : bad_texts) {
        for (const auto& p : placements) {
            std::vector<Row> column(p.rows, Row("fine text"));
            column[p.bad_row] = bad;
            // The null is placed mid-column, or at row 1 when the middle is the bad row: 40000
            // rows with row 20000 bad put it at row 1.
            column[p.rows / 2 == p.bad_row ? 1 : p.rows / 2] = std::nullopt;
            for (const Encoding& encoding : {Encoding{Layout::offsets32, nullptr}, Encoding{Layout::views, "s"}}) {
                Arrays arrays;
                // Chunks start at 0, 3 and rows - 1, so the last chunk holds one row; each skipped
                // row is left out of the count.
                const Chunked read = read_chunks(arrays, encoding, column, {0, 3, p.rows - 1});
                const Decided decided = decide({"fine"}, read, p.threads);
                const std::string expected = "row " + std::to_string(p.bad_row) + " is not valid UTF-8";
                CHECK(decided.error == expected, name_of(encoding) + ", " + std::to_string(p.rows) + " rows: got " +
                                                     decided.error.value_or("no error") + ", expected " + expected);
            }
        }
    }
    // Bad bytes that no row shows.
    Arrays arrays;
    Chunked read;
    read.chunks.resize(2);
    // Offsets {0, 3, 4} with 0b10: null row 0 covers "ab" and the bad byte, and row 1 is "c".
    CHECK(!text_chunk(arrays.schema("u"),
                      *offsets_chunk<std::int32_t>(arrays, "u", {0, 3, 4},
                                                   "ab\xff"
                                                   "c",
                                                   {0b10})
                           .second,
                      -1, read.chunks[0]),
          "a null row over bad bytes is read");
    ArrowArray& values = values_array(arrays, Layout::offsets32, {"ok", "\xff unused"}, 0);
    // Both indices are 0, "ok"; the bad value at 1 is never used.
    ArrowArray& indices = arrays.array(2, 0, 0, {nullptr, arrays.of(std::vector<std::int8_t>{0, 0})}, &values);
    CHECK(!text_chunk(arrays.schema("c", &arrays.schema("u")), indices, -1, read.chunks[1]),
          "a dictionary with an unused bad value");
    read.rows = 4;
    // "c" is rule 0, "ok" rule 1, the null rule 9: rows {null, "c", "ok", "ok"} decide {9, 0, 1,
    // 1}.
    const Decided decided = decide({"c", "ok"}, read, 1, 9);
    CHECK(!decided.error && decided.rules == (std::vector<std::uint32_t>{9, 0, 1, 1}),
          "rows over bad bytes they do not show: " + decided.error.value_or(""));
}

// ---- the columns the companion builds, read back ------------------------------------------

struct Exported {
    ArrowSchema schema{};
    ArrowArray array{};
    // Releases only what is still held; a moved or released structure has a null release.
    ~Exported() {
        if (array.release) array.release(&array);
        if (schema.release) schema.release(&schema);
    }
};

TEST_CASE(built_columns_read_back_through_the_reader) {
    const std::vector<std::string> categories = {"Food", "", "Income", "Food", "ΟΔΟΣ"};
    const std::vector<std::int32_t> code_of = {0, 1, 2, 0, 3};
    const std::vector<std::string> distinct = {"Food", "", "Income", "ΟΔΟΣ"};
    // Rule r gives category categories[r], through code_of and distinct: rule 4 gives code 3,
    // "ΟΔΟΣ". no_rule rows are null.
    const std::vector<std::uint32_t> row_rule = {2, no_rule, 0, 4, 1, 3, no_rule, 0, 0, 2};
    // Filled in two blocks, the second first, as threads may.
    DecidedColumns decided(row_rule.size(), code_of, {0, 0, 0, 0, 0});
    // Rows 8 and 9 are filled before rows 0 to 7.
    decided.fill(8, std::span(row_rule).subspan(8));
    decided.fill(0, std::span(row_rule).first(8));
    const DecidedColumns::Columns made = decided.finish(string_column(distinct), string_column(distinct));
    // The two no_rule rows are null in both columns.
    CHECK(made.rule->null_count == 2 && made.category->null_count == 2, "two null rows");
    const ColumnPtr& category = made.category;
    const ColumnPtr& rule = made.rule;

    std::vector<Row> expected;
    for (const std::uint32_t r : row_rule) expected.push_back(r == no_rule ? Row() : Row(categories[r]));
    {
        Exported out;
        export_schema(category, &out.schema);
        export_array(category, &out.array);
        TextRows read;
        const auto error = append_chunk(out.schema, out.array, read);
        CHECK(!error && rows_of(read) == expected, "the category column: " + show(rows_of(read)));
    }
    {
        // Through a table, the consumer moving the field's array out and releasing it first.
        const std::pair<std::string, ColumnPtr> fields[] = {{"rule", rule}, {"category", category}};
        Exported out;
        export_schema(struct_column(fields), &out.schema);
        export_array(struct_column(fields), &out.array);
        CHECK(child_named(out.schema, "category") == 1, "the table names its fields");
        TextRows read;
        const auto error = append_field_chunk(out.schema, out.array, 1, read);
        CHECK(!error && rows_of(read) == expected, "the table's category field: " + show(rows_of(read)));
        // Moved as Arrow moves a structure: copied, then the source's release cleared, so the
        // table's release leaves this child alone.
        ArrowArray moved = *out.array.children[0];
        out.array.children[0]->release = nullptr;
        CHECK(moved.length == 10 && moved.null_count == 2, "the rule field");
        std::int32_t third = 0;
        // Buffer 1 holds the int32 rules; byte 8 is row 2, whose rule is 0.
        std::memcpy(&third, static_cast<const char*>(moved.buffers[1]) + 8, 4);
        CHECK(third == 0, "the rule field's values");
        moved.release(&moved);
    }
    {
        ArrowArrayStream stream{};
        export_stream(rule, &stream);
        Exported out;
        // "i" is Arrow's int32.
        CHECK(stream.get_schema(&stream, &out.schema) == 0 && std::string_view(out.schema.format) == "i", "the schema");
        CHECK(stream.get_next(&stream, &out.array) == 0 && out.array.length == 10, "one chunk");
        ArrowArray end{};
        // After the last chunk, get_next gives a released array, which ends the stream.
        CHECK(stream.get_next(&stream, &end) == 0 && end.release == nullptr, "then the end");
        stream.release(&stream);
        CHECK(stream.release == nullptr, "a released stream");
        // The chunk outlives its stream.
        std::int32_t first = -1;
        // Row 0's rule is 2.
        std::memcpy(&first, static_cast<const char*>(out.array.buffers[1]), 4);
        CHECK(first == 2, "the chunk's first value after the stream's release");
    }
}

}  // namespace
}  // namespace lorvane::columns
