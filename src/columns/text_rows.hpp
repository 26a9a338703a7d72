// Rows of text read from Arrow columns in place: each row a view into the producer's
// buffers, or null. A dictionary-encoded chunk gives each of its dictionary's values once,
// and its rows point at them, so each distinct value is decided once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "columns/arrow_abi.hpp"

namespace lorvane::columns {

struct TextRows {
    static constexpr std::uint32_t null_row = UINT32_MAX;
    // The texts to decide, in the order they were read. Not yet checked to be UTF-8.
    std::vector<std::string_view> texts;
    // For each row, the index of its text in `texts`, or null_row.
    std::vector<std::uint32_t> row_text;
};

// One chunk of a text column, read a range of rows at a time (threads may read ranges of
// one chunk at once): the values, a table's field for a table, where the chunk's rows
// start in them, and the table chunk whose nulls apply too.
struct TextChunk {
    const ArrowSchema* schema = nullptr;  // the values' type (a dictionary's indices, or text)
    const ArrowArray* values = nullptr;
    std::int64_t first = 0;  // the index in `values` of the chunk's first row
    std::int64_t length = 0;
    const ArrowArray* table = nullptr;  // null for a chunk of a column

    bool dictionary_encoded() const noexcept;
};

// The chunk `array` of a column described by `schema` (`field` < 0): a string, large
// string, string view or binary type of any of the three layouts, or a dictionary of one
// of them; or of the field at index `field` of a struct (a table's record batch), whose
// offset and nulls apply to the field. Checks what can be checked without reading the
// rows: returns the reason when the chunk cannot be read as text. The buffers must stay
// alive as long as `out` and the rows read from it are used.
std::optional<std::string> text_chunk(const ArrowSchema& schema, const ArrowArray& array, std::int64_t field,
                                      TextChunk& out);

// Appends the values of a dictionary-encoded chunk's dictionary to values.texts, and the
// index there of each to `ids`.
std::optional<std::string> append_dictionary(const TextChunk& chunk, TextRows& values, std::vector<std::uint32_t>& ids);

// Appends the rows first..first+count of a chunk (counted from the chunk's first row) to
// `rows`: a text row's text to rows.texts and its index there to rows.row_text; for a
// dictionary-encoded chunk, ids[index] of each row's dictionary index to rows.row_text
// (`ids` as append_dictionary gives them). A null row gets null_row. Returns the reason
// when a row cannot be read.
std::optional<std::string> append_rows(const TextChunk& chunk, std::int64_t first, std::int64_t count,
                                       std::span<const std::uint32_t> ids, TextRows& rows);

// Reads every row of one chunk of a column into `rows`: a dictionary-encoded chunk adds
// its dictionary's values once, and its rows point at them.
std::optional<std::string> append_chunk(const ArrowSchema& schema, const ArrowArray& array, TextRows& rows);

// The same for the field at index `field` of a chunk of a struct (a table's record batch).
std::optional<std::string> append_field_chunk(const ArrowSchema& schema, const ArrowArray& array, std::int64_t field,
                                              TextRows& rows);

// The field of a struct (a table's record batch) named `name`, or -1.
std::int64_t child_named(const ArrowSchema& schema, std::string_view name) noexcept;

// Whether `schema` is a struct, the form tables and record batches take.
bool is_struct(const ArrowSchema& schema) noexcept;

}  // namespace lorvane::columns
