// Reading Arrow string columns of every layout as views, with their offsets, slices,
// nulls and dictionaries. Offsets and views are checked against what the producer says of
// its buffers as far as the layout lets a reader know it.
#include "columns/text_rows.hpp"

#include <cstring>
#include <limits>

namespace lorvane::columns {
namespace {

using Error = std::optional<std::string>;

// One chunk of values, or of a dictionary's values: the rows first..first+length of
// `array` (offsets already added).
struct Slice {
    const ArrowArray& array;
    std::int64_t first;
    std::int64_t length;
};

// Element i of a buffer of T, which producers need not align (buffers read back from a
// pickle or an IPC message may not be).
template <class T>
T element(const void* buffer, std::int64_t i) noexcept {
    T value;
    std::memcpy(&value, static_cast<const char*>(buffer) + static_cast<std::size_t>(i) * sizeof(T), sizeof(T));
    return value;
}

bool bit(const void* bitmap, std::int64_t i) noexcept {
    // Bits are numbered from the low end of each byte, so row 10 is bit 2 of byte 1.
    return ((static_cast<const std::uint8_t*>(bitmap)[i >> 3] >> (i & 7)) & 1) != 0;
}

bool valid(const ArrowArray& array, std::int64_t i) noexcept {
    // A null count of zero skips the bitmap. A count of -1 (not computed) still reads the bitmap.
    // An absent bitmap means every row is valid.
    return array.null_count == 0 || array.buffers[0] == nullptr || bit(array.buffers[0], i);
}

// Why an array's length, offset and buffers cannot be read (`what` names the array), or
// nothing: they must not be negative, their sum must be an int64, the buffers be there.
Error malformed(const ArrowArray& array, const char* what) {
    // A null count of -1 is allowed because the Arrow C data interface uses it to mean the count
    // was not computed.
    if (array.length < 0 || array.offset < 0 || array.null_count < -1) {
        return std::string(what) + " of negative length, offset or null count";
    }
    // The sum offset + length is tested by subtraction so that the test itself cannot overflow.
    // For example, an offset of INT64_MAX - 2 with a length of 3 is rejected.
    if (array.length > std::numeric_limits<std::int64_t>::max() - array.offset) {
        return std::string(what) + " whose offset and length overflow";
    }
    // A count of zero buffers may come with a null buffers pointer.
    if (array.n_buffers < 0 || (array.n_buffers > 0 && array.buffers == nullptr)) {
        return std::string(what) + " without its buffers";
    }
    return std::nullopt;
}

enum class Layout { offsets32, offsets64, views, unknown };

Layout layout_of(std::string_view format) noexcept {
    // These are Arrow C format strings: utf8 and binary with int32 offsets, their large forms with
    // int64 offsets, and their view forms.
    if (format == "u" || format == "z") return Layout::offsets32;
    if (format == "U" || format == "Z") return Layout::offsets64;
    if (format == "vu" || format == "vz") return Layout::views;
    return Layout::unknown;
}

// Why `array`, of a text layout, has not the buffers of that layout, or nothing.
Error buffers_missing(Layout layout, const ArrowArray& array) {
    if (layout == Layout::views) {
        // The three buffers are the validity bitmap, the views and the trailing int64 sizes of the
        // variadic buffers. Any buffers between them are data.
        if (array.n_buffers < 3) return std::string("a string view chunk without its buffers");
    } else if (array.n_buffers != 3) {
        return std::string("a string chunk without its three buffers");
    }
    return std::nullopt;
}

std::string type_error(std::string_view format) {
    return "the column holds values of Arrow type '" + std::string(format) +
           "', not text (a string, large string or string view column, or a dictionary of one)";
}

Error add_text(TextRows& rows, std::string_view text, std::vector<std::uint32_t>& ids) {
    // UINT32_MAX is reserved for null rows, so texts stop before an index could reach it.
    if (rows.texts.size() >= TextRows::null_row) return std::string("the column holds more than 4294967294 texts");
    // The id is the size before the push, which is the index the text is about to take.
    ids.push_back(static_cast<std::uint32_t>(rows.texts.size()));
    rows.texts.push_back(text);
    return std::nullopt;
}

template <class Offset>
Error read_offsets(const Slice& s, TextRows& rows, std::vector<std::uint32_t>& ids) {
    // An empty slice returns before reading any buffer, so an empty chunk may have no offsets.
    if (s.length == 0) return std::nullopt;
    const void* offsets = s.array.buffers[1];
    const auto* data = static_cast<const char*>(s.array.buffers[2]);
    if (offsets == nullptr) return std::string("a string chunk without offsets");
    // The data buffer ends at the last offset: offsets that never go backwards, null rows'
    // included, keep every value inside it.
    for (std::int64_t i = s.first; i < s.first + s.length; ++i) {
        // Row i needs offsets i and i+1, so a slice of n rows reads n+1 offsets starting at its
        // first row.
        const Offset begin = element<Offset>(offsets, i), end = element<Offset>(offsets, i + 1);
        if (begin < 0) return std::string("a string chunk with a negative offset");
        if (end < begin) return std::string("a string chunk whose offsets go backwards");
        // A null row's offsets have already been checked above, but its bytes are never read.
        if (!valid(s.array, i)) {
            ids.push_back(TextRows::null_row);
            continue;
        }
        // A null data buffer is accepted only while every valid text read so far is empty.
        if (end > begin && data == nullptr) return std::string("a string chunk without data");
        // An empty text points at a literal rather than at data + begin, so data may be null. For
        // example, begin 5 and end 5 gives an empty view.
        const std::string_view text(end > begin ? data + begin : "", static_cast<std::size_t>(end - begin));
        if (Error e = add_text(rows, text, ids)) return e;
    }
    return std::nullopt;
}

Error read_views(const Slice& s, TextRows& rows, std::vector<std::uint32_t>& ids) {
    if (s.length == 0) return std::nullopt;
    const auto* views = static_cast<const char*>(s.array.buffers[1]);
    // Besides the variadic data buffers, the other buffers are the validity bitmap, the views and
    // the trailing sizes buffer.
    const std::int64_t variadic = s.array.n_buffers - 3;
    const void* sizes = s.array.buffers[s.array.n_buffers - 1];
    if (views == nullptr) return std::string("a string view chunk without views");
    for (std::int64_t i = s.first; i < s.first + s.length; ++i) {
        if (!valid(s.array, i)) {
            ids.push_back(TextRows::null_row);
            continue;
        }
        // Each view is 16 bytes, indexed by the row's absolute position in the array.
        const char* view = views + 16 * i;
        std::int32_t size = 0;
        std::memcpy(&size, view, 4);
        if (size < 0) return std::string("a string view of negative length");
        std::string_view text;
        // A text of up to 12 bytes lies inline in the view's bytes 4..15. A size of 5 reads bytes
        // 4..8.
        if (size <= 12) {
            text = std::string_view(view + 4, static_cast<std::size_t>(size));
        } else {
            // For a longer text, bytes 8..11 give the data buffer and bytes 12..15 the offset in
            // it. Bytes 4..7 are not read.
            std::int32_t buffer = 0, offset = 0;
            std::memcpy(&buffer, view + 8, 4);
            std::memcpy(&offset, view + 12, 4);
            // The end is computed in int64 and compared with the producer's declared size of that
            // buffer. For example, offset 100 with size 20 in a buffer of 110 bytes is rejected,
            // since 120 > 110.
            if (buffer < 0 || buffer >= variadic || offset < 0 || sizes == nullptr ||
                std::int64_t{offset} + size > element<std::int64_t>(sizes, buffer) ||
                s.array.buffers[2 + buffer] == nullptr) {
                return std::string("a string view outside its data buffers");
            }
            // Data buffer k sits at index 2 + k, after the validity bitmap and the views.
            text = std::string_view(static_cast<const char*>(s.array.buffers[2 + buffer]) + offset,
                                    static_cast<std::size_t>(size));
        }
        if (Error e = add_text(rows, text, ids)) return e;
    }
    return std::nullopt;
}

// Dictionary values come through here unscreened by layout_of, so an unknown format still ends in
// the type error.
Error read_values(std::string_view format, const Slice& s, TextRows& rows, std::vector<std::uint32_t>& ids) {
    switch (layout_of(format)) {
        case Layout::offsets32: return read_offsets<std::int32_t>(s, rows, ids);
        case Layout::offsets64: return read_offsets<std::int64_t>(s, rows, ids);
        case Layout::views: return read_views(s, rows, ids);
        case Layout::unknown: break;
    }
    return type_error(format);
}

template <class Index>
Error read_indices(const Slice& s, std::span<const std::uint32_t> values, std::vector<std::uint32_t>& ids) {
    if (s.length == 0) return std::nullopt;
    const void* indices = s.array.buffers[1];
    if (indices == nullptr) return std::string("a dictionary chunk without indices");
    for (std::int64_t i = s.first; i < s.first + s.length; ++i) {
        if (!valid(s.array, i)) {
            ids.push_back(TextRows::null_row);
            continue;
        }
        const Index index = element<Index>(indices, i);
        // Signed indices below zero fail, and any index at or beyond the dictionary's size fails,
        // compared as uint64.
        if (index < 0 || static_cast<std::uint64_t>(index) >= values.size()) {
            return std::string("a dictionary index out of range");
        }
        // A null dictionary entry has null_row in values, so a valid index that points at it gives
        // a null row.
        ids.push_back(values[static_cast<std::size_t>(index)]);
    }
    return std::nullopt;
}

std::string index_type_error(std::string_view format) {
    return "a dictionary with indices of Arrow type '" + std::string(format) + "'";
}

// The rows of a dictionary-encoded chunk, as ids[index] of each row's index.
Error read_dictionary_rows(std::string_view index_format, const Slice& s, std::span<const std::uint32_t> ids,
                           std::vector<std::uint32_t>& row_text) {
    // Arrow index formats: c/C int8/uint8, s/S int16/uint16, i/I int32/uint32, l/L int64/uint64.
    if (index_format == "c") return read_indices<std::int8_t>(s, ids, row_text);
    if (index_format == "C") return read_indices<std::uint8_t>(s, ids, row_text);
    if (index_format == "s") return read_indices<std::int16_t>(s, ids, row_text);
    if (index_format == "S") return read_indices<std::uint16_t>(s, ids, row_text);
    if (index_format == "i") return read_indices<std::int32_t>(s, ids, row_text);
    if (index_format == "I") return read_indices<std::uint32_t>(s, ids, row_text);
    if (index_format == "l") return read_indices<std::int64_t>(s, ids, row_text);
    if (index_format == "L") return read_indices<std::uint64_t>(s, ids, row_text);
    return index_type_error(index_format);
}

bool is_index_format(std::string_view format) noexcept {
    return format.size() == 1 && std::string_view("cCsSiIlL").find(format[0]) != std::string_view::npos;
}

}  // namespace

bool is_struct(const ArrowSchema& schema) noexcept {
    // "+s" is the Arrow C format of a struct.
    return schema.format != nullptr && std::string_view(schema.format) == "+s";
}

std::int64_t child_named(const ArrowSchema& schema, std::string_view name) noexcept {
    // Children without names are skipped. With duplicate names the lowest index wins, and with no
    // children the result is -1.
    for (std::int64_t i = 0; i < schema.n_children; ++i) {
        const char* child = schema.children[i]->name;
        if (child != nullptr && name == child) return i;
    }
    return -1;
}

bool TextChunk::dictionary_encoded() const noexcept { return schema->dictionary != nullptr; }

std::optional<std::string> text_chunk(const ArrowSchema& schema, const ArrowArray& array, std::int64_t field,
                                      TextChunk& out) {
    // out is filled before any check, so on failure it still holds the array as a column chunk.
    out = TextChunk{&schema, &array, array.offset, array.length, nullptr};
    if (field >= 0) {
        if (Error e = malformed(array, "a table chunk")) return e;
        // The field index must be in range of both the array's and the schema's children, and both
        // pointers must be present.
        if (field >= array.n_children || field >= schema.n_children || array.children == nullptr ||
            array.children[field] == nullptr || schema.children == nullptr || schema.children[field] == nullptr) {
            return std::string("a table chunk without the field");
        }
        const ArrowArray& child = *array.children[field];
        if (Error e = malformed(child, "a table chunk's field")) return e;
        // A struct's offset applies to its children, so the child must cover the parent's offset +
        // length rows. An offset of 10 with a length of 5 needs at least 15 child rows.
        if (child.length < array.offset + array.length) {
            return std::string("a table chunk whose field is shorter than the chunk");
        }
        // The child's own offset and the struct's offset add. The struct is kept so that its
        // validity bitmap also masks rows.
        out = TextChunk{schema.children[field], &child, child.offset + array.offset, array.length, &array};
    } else if (Error e = malformed(array, "a chunk")) {
        return e;
    }
    const ArrowSchema& values = *out.schema;
    if (values.format == nullptr || (values.dictionary != nullptr && values.dictionary->format == nullptr)) {
        return std::string("a column without its type");
    }
    if (values.dictionary == nullptr) {
        const Layout layout = layout_of(values.format);
        if (layout == Layout::unknown) return type_error(values.format);
        return buffers_missing(layout, *out.values);
    }
    // In a dictionary-encoded schema, the outer format is the index type and the dictionary schema
    // holds the text type.
    if (!is_index_format(values.format)) {
        return index_type_error(values.format);
    }
    // Indices need exactly a validity bitmap and an index buffer.
    if (out.values->n_buffers != 2) return std::string("a dictionary chunk without its two buffers");
    const Layout layout = layout_of(values.dictionary->format);
    if (layout == Layout::unknown) return type_error(values.dictionary->format);
    // The dictionary's values come from the array, and their type comes from schema->dictionary.
    const ArrowArray* dictionary = out.values->dictionary;
    if (dictionary == nullptr) return std::string("a dictionary-encoded chunk without its dictionary");
    if (Error e = malformed(*dictionary, "a dictionary")) return e;
    return buffers_missing(layout, *dictionary);
}

std::optional<std::string> append_dictionary(const TextChunk& chunk, TextRows& values,
                                             std::vector<std::uint32_t>& ids) {
    // The chunk must have passed text_chunk as dictionary-encoded, or the dictionary pointers
    // would be null.
    const ArrowArray& dictionary = *chunk.values->dictionary;
    ids.reserve(ids.size() + static_cast<std::size_t>(dictionary.length));
    values.texts.reserve(values.texts.size() + static_cast<std::size_t>(dictionary.length));
    // The whole dictionary is read from its own offset. ids[j] becomes the texts index of entry j,
    // or null_row.
    return read_values(chunk.schema->dictionary->format, Slice{dictionary, dictionary.offset, dictionary.length},
                       values, ids);
}

std::optional<std::string> append_rows(const TextChunk& chunk, std::int64_t first, std::int64_t count,
                                       std::span<const std::uint32_t> ids, TextRows& rows) {
    // first_row marks where this call's rows begin, so the table mask touches only them.
    const std::size_t first_row = rows.row_text.size();
    rows.row_text.reserve(first_row + static_cast<std::size_t>(count));
    // first counts from the chunk's first row, and chunk.first already includes every offset.
    const Slice s{*chunk.values, chunk.first + first, count};
    if (chunk.dictionary_encoded()) {
        if (Error e = read_dictionary_rows(chunk.schema->format, s, ids, rows.row_text)) return e;
    } else {
        rows.texts.reserve(rows.texts.size() + static_cast<std::size_t>(count));
        if (Error e = read_values(chunk.schema->format, s, rows, rows.row_text)) return e;
    }
    const ArrowArray* table = chunk.table;
    // The table's bitmap is indexed with the table's own offset. A row masked here keeps the text
    // it already added to texts, but its row_text becomes null_row.
    if (table != nullptr && table->n_buffers >= 1 && table->null_count != 0 && table->buffers[0] != nullptr) {
        for (std::int64_t i = 0; i < count; ++i) {
            if (!bit(table->buffers[0], table->offset + first + i)) {
                rows.row_text[first_row + static_cast<std::size_t>(i)] = TextRows::null_row;
            }
        }
    }
    return std::nullopt;
}

namespace {

Error append_whole(const ArrowSchema& schema, const ArrowArray& array, std::int64_t field, TextRows& rows) {
    TextChunk chunk;
    if (Error e = text_chunk(schema, array, field, chunk)) return e;
    // ids stays empty for a plain chunk, and append_rows reads it only for dictionary-encoded
    // chunks.
    std::vector<std::uint32_t> ids;
    if (chunk.dictionary_encoded()) {
        if (Error e = append_dictionary(chunk, rows, ids)) return e;
    }
    return append_rows(chunk, 0, chunk.length, ids, rows);
}

}  // namespace

std::optional<std::string> append_chunk(const ArrowSchema& schema, const ArrowArray& array, TextRows& rows) {
    // -1 selects the column path of text_chunk.
    return append_whole(schema, array, -1, rows);
}

std::optional<std::string> append_field_chunk(const ArrowSchema& schema, const ArrowArray& array, std::int64_t field,
                                              TextRows& rows) {
    // A negative field is rejected here because append_whole would otherwise read the struct
    // itself as a column.
    if (field < 0) return std::string("a table chunk without the field");
    return append_whole(schema, array, field, rows);
}

}  // namespace lorvane::columns
