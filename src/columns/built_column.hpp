// Columns this companion makes, and their export through the Arrow C data and stream
// interfaces. A column is immutable once built and shared: every export holds it alive
// until the consumer releases what it was given, from whatever thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "columns/arrow_abi.hpp"

namespace lorvane::columns {

struct Buffer {
    std::shared_ptr<const void> owner;
    const void* data = nullptr;  // null for a buffer left out (no nulls, nothing to point at)
};

struct Column {
    std::string format;
    std::string name;
    std::int64_t length = 0;
    std::int64_t null_count = 0;
    std::vector<Buffer> buffers;
    std::vector<std::shared_ptr<const Column>> children;
    std::shared_ptr<const Column> dictionary;
};

using ColumnPtr = std::shared_ptr<const Column>;

// Which rows of a column are null: a validity bitmap (none when no row is) and its count.
struct Nulls {
    Buffer validity;
    std::int64_t count = 0;
};

// The rows where values[i] is `null_value`.
Nulls nulls_where(std::span<const std::uint32_t> values, std::uint32_t null_value);

// An int32 column of `values` with the given nulls. Takes the values over.
ColumnPtr int32_column(std::vector<std::uint32_t> values, const Nulls& nulls);

// A string column of `values`, none of them null.
ColumnPtr string_column(std::span<const std::string> values);

// A dictionary-encoded column: int32 indices into `dictionary` (a string column), the
// index of row i being code_of[value_of_row[i]], or -1 where value_of_row[i] is
// `null_value`; `nulls` are those rows.
ColumnPtr dictionary_column(std::span<const std::uint32_t> value_of_row, std::span<const std::int32_t> code_of,
                            std::uint32_t null_value, const Nulls& nulls, ColumnPtr dictionary);

// A struct (a record batch) of the named columns, all of the same length.
ColumnPtr struct_column(std::span<const std::pair<std::string, ColumnPtr>> fields);

// The column under another name.
ColumnPtr renamed(const ColumnPtr& column, std::string name);

// Exports fill `out`, which the consumer releases with its callback. They throw
// std::bad_alloc, before `out` is touched, when memory runs out.
void export_schema(const ColumnPtr& column, ArrowSchema* out);
void export_array(const ColumnPtr& column, ArrowArray* out);
// A stream of one chunk: the whole column.
void export_stream(const ColumnPtr& column, ArrowArrayStream* out);

}  // namespace lorvane::columns
