// Columns this companion makes, and their export through the Arrow C data and stream
// interfaces. A column is immutable once built and shared: every export holds it alive
// until the consumer releases what it was given, from whatever thread.
#pragma once

#include <atomic>
#include <cstddef>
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

// A string column of `values`, none of them null.
ColumnPtr string_column(std::span<const std::string> values);

// The columns of a categorisation, filled a block of rows at a time from any number of
// threads: the deciding rule of each row (int32), and its category and merchant as codes
// of dictionary-encoded columns; all three null where no rule decides.
class DecidedColumns {
public:
    // category_code[r] and merchant_code[r]: the codes of rule r's texts in the dictionaries
    // that finish() is given. May throw std::bad_alloc.
    DecidedColumns(std::size_t rows, std::vector<std::int32_t> category_code, std::vector<std::int32_t> merchant_code);

    // The rows first..first+rules.size(): rules[i] is a rule, or no_rule_decides. `first` is
    // a multiple of 8; blocks of rows never overlap.
    static constexpr std::uint32_t no_rule_decides = UINT32_MAX;
    void fill(std::size_t first, std::span<const std::uint32_t> rules) noexcept;

    struct Columns {
        ColumnPtr rule, category, merchant;
    };
    // The columns, once every row is filled; `categories` and `merchants` are string columns.
    Columns finish(ColumnPtr categories, ColumnPtr merchants);

private:
    std::size_t rows_;
    std::vector<std::int32_t> category_code_, merchant_code_;
    // Left uninitialised until filled: each thread touches the pages of its own blocks.
    std::unique_ptr<std::int32_t[]> rule_, category_, merchant_;
    std::unique_ptr<std::uint8_t[]> validity_;
    std::atomic<std::int64_t> null_count_{0};
};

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
