// Rows of text read from Arrow columns in place: each row a view into the producer's
// buffers, or null. A dictionary-encoded chunk gives each of its dictionary's values once,
// and its rows point at them, so each distinct value is decided once.
#pragma once

#include <cstdint>
#include <optional>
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

// Reads every row of one chunk of a column into `rows`: `schema` describes the column
// (a string, large string, string view or binary type of any of the three layouts, or a
// dictionary of one of them), `array` holds the chunk. The buffers must stay alive as long
// as `rows` is used. Returns the reason when the column cannot be read as text.
std::optional<std::string> append_chunk(const ArrowSchema& schema, const ArrowArray& array, TextRows& rows);

// The same for the field at index `field` of a chunk of a struct (a table's record batch):
// the struct's offset and nulls apply to the field.
std::optional<std::string> append_field_chunk(const ArrowSchema& schema, const ArrowArray& array, std::int64_t field,
                                              TextRows& rows);

// The field of a struct (a table's record batch) named `name`, or -1.
std::int64_t child_named(const ArrowSchema& schema, std::string_view name) noexcept;

// Whether `schema` is a struct, the form tables and record batches take.
bool is_struct(const ArrowSchema& schema) noexcept;

}  // namespace lorvane::columns
