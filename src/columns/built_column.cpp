// Building columns and exporting them: each exported structure's private data holds the
// column alive and the structures of its children, which the parent releases with it
// unless the consumer moved them out first.
#include "built_column.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace lorvane::columns {
namespace {

template <class T>
Buffer buffer_of(std::vector<T> values) {
    auto owned = std::make_shared<const std::vector<T>>(std::move(values));
    const void* data = owned->empty() ? nullptr : owned->data();
    return Buffer{std::move(owned), data};
}

// What an exported structure's private data holds: the column, and the structures of its
// children and dictionary (T is ArrowSchema or ArrowArray), which it releases with itself
// unless the consumer moved them out first.
template <class T>
struct Hold {
    ColumnPtr column;
    std::vector<const void*> buffers;  // an array's buffer pointers
    std::vector<T> children;
    std::vector<T*> child_pointers;
    T dictionary{};

    Hold() = default;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
        for (T& child : children) {
            if (child.release) child.release(&child);
        }
        if (dictionary.release) dictionary.release(&dictionary);
    }
};

template <class T>
void release_export(T* exported) {
    delete static_cast<Hold<T>*>(exported->private_data);
    exported->release = nullptr;
}

// The hold of `column` with its children and dictionary exported by `fill`, children
// first, so that nothing is half made when memory runs out: a throw releases with the
// hold what was already made.
template <class T, class Fill>
std::unique_ptr<Hold<T>> hold_parts(const ColumnPtr& column, Fill&& fill) {
    auto hold = std::make_unique<Hold<T>>();
    hold->column = column;
    hold->children.resize(column->children.size());  // zeroed: released ones
    hold->child_pointers.resize(column->children.size());
    for (std::size_t i = 0; i < column->children.size(); ++i) {
        fill(column->children[i], &hold->children[i]);
        hold->child_pointers[i] = &hold->children[i];
    }
    if (column->dictionary) fill(column->dictionary, &hold->dictionary);
    return hold;
}

// Fills `out` from `column`; a throw leaves `out` untouched.
void fill_schema(const ColumnPtr& column, ArrowSchema* out) {
    auto hold = hold_parts<ArrowSchema>(column, fill_schema);
    *out = ArrowSchema{};
    out->format = column->format.c_str();
    out->name = column->name.c_str();
    out->metadata = nullptr;
    out->flags = ARROW_FLAG_NULLABLE;
    out->n_children = static_cast<std::int64_t>(column->children.size());
    out->children = hold->child_pointers.empty() ? nullptr : hold->child_pointers.data();
    out->dictionary = column->dictionary ? &hold->dictionary : nullptr;
    out->release = release_export<ArrowSchema>;
    out->private_data = hold.release();
}

void fill_array(const ColumnPtr& column, ArrowArray* out) {
    auto hold = hold_parts<ArrowArray>(column, fill_array);
    hold->buffers.reserve(column->buffers.size());
    for (const Buffer& buffer : column->buffers) hold->buffers.push_back(buffer.data);
    *out = ArrowArray{};
    out->length = column->length;
    out->null_count = column->null_count;
    out->offset = 0;
    out->n_buffers = static_cast<std::int64_t>(hold->buffers.size());
    out->n_children = static_cast<std::int64_t>(column->children.size());
    out->buffers = hold->buffers.empty() ? nullptr : hold->buffers.data();
    out->children = hold->child_pointers.empty() ? nullptr : hold->child_pointers.data();
    out->dictionary = column->dictionary ? &hold->dictionary : nullptr;
    out->release = release_export<ArrowArray>;
    out->private_data = hold.release();
}

struct StreamHold {
    ColumnPtr column;
    bool sent = false;
};

int stream_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    try {
        fill_schema(static_cast<StreamHold*>(stream->private_data)->column, out);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int stream_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* hold = static_cast<StreamHold*>(stream->private_data);
    if (hold->sent) {
        *out = ArrowArray{};
        out->release = nullptr;  // the end of the stream
        return 0;
    }
    try {
        fill_array(hold->column, out);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    hold->sent = true;
    return 0;
}

const char* stream_error(ArrowArrayStream*) { return "out of memory"; }

void release_stream(ArrowArrayStream* stream) {
    delete static_cast<StreamHold*>(stream->private_data);
    stream->release = nullptr;
}

}  // namespace

Nulls nulls_where(std::span<const std::uint32_t> values, std::uint32_t null_value) {
    std::vector<std::uint8_t> bits((values.size() + 7) / 8, 0);
    std::int64_t count = 0;
    const std::size_t whole = values.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        unsigned byte = 0;
        for (unsigned k = 0; k < 8; ++k) byte |= static_cast<unsigned>(values[i + k] != null_value) << k;
        bits[i / 8] = static_cast<std::uint8_t>(byte);
        count += 8 - std::popcount(byte);
    }
    for (std::size_t i = whole; i < values.size(); ++i) {
        if (values[i] == null_value) {
            ++count;
        } else {
            bits[i / 8] = static_cast<std::uint8_t>(bits[i / 8] | (1u << (i % 8)));
        }
    }
    if (count == 0) return {};
    return {buffer_of(std::move(bits)), count};
}

ColumnPtr int32_column(std::vector<std::uint32_t> values, const Nulls& nulls) {
    auto column = std::make_shared<Column>();
    column->format = "i";
    column->length = static_cast<std::int64_t>(values.size());
    column->null_count = nulls.count;
    column->buffers = {nulls.validity, buffer_of(std::move(values))};
    return column;
}

ColumnPtr string_column(std::span<const std::string> values) {
    std::vector<std::int32_t> offsets(values.size() + 1, 0);
    std::string data;
    for (std::size_t i = 0; i < values.size(); ++i) {
        data += values[i];
        offsets[i + 1] = static_cast<std::int32_t>(data.size());
    }
    auto column = std::make_shared<Column>();
    column->format = "u";
    column->length = static_cast<std::int64_t>(values.size());
    auto owned = std::make_shared<const std::string>(std::move(data));
    const void* bytes = owned->data();
    column->buffers = {Buffer{}, buffer_of(std::move(offsets)), Buffer{std::move(owned), bytes}};
    return column;
}

ColumnPtr dictionary_column(std::span<const std::uint32_t> value_of_row, std::span<const std::int32_t> code_of,
                            std::uint32_t null_value, const Nulls& nulls, ColumnPtr dictionary) {
    std::vector<std::int32_t> codes(value_of_row.size());
    for (std::size_t i = 0; i < value_of_row.size(); ++i) {
        codes[i] = value_of_row[i] == null_value ? -1 : code_of[value_of_row[i]];
    }
    auto column = std::make_shared<Column>();
    column->format = "i";
    column->length = static_cast<std::int64_t>(codes.size());
    column->null_count = nulls.count;
    column->buffers = {nulls.validity, buffer_of(std::move(codes))};
    column->dictionary = std::move(dictionary);
    return column;
}

ColumnPtr struct_column(std::span<const std::pair<std::string, ColumnPtr>> fields) {
    auto column = std::make_shared<Column>();
    column->format = "+s";
    column->length = fields.empty() ? 0 : fields.front().second->length;
    column->buffers = {Buffer{}};
    for (const auto& [name, field] : fields) column->children.push_back(renamed(field, name));
    return column;
}

ColumnPtr renamed(const ColumnPtr& column, std::string name) {
    auto copy = std::make_shared<Column>(*column);
    copy->name = std::move(name);
    return copy;
}

void export_schema(const ColumnPtr& column, ArrowSchema* out) { fill_schema(column, out); }

void export_array(const ColumnPtr& column, ArrowArray* out) { fill_array(column, out); }

void export_stream(const ColumnPtr& column, ArrowArrayStream* out) {
    auto hold = std::make_unique<StreamHold>();
    hold->column = column;
    *out = ArrowArrayStream{};
    out->get_schema = stream_schema;
    out->get_next = stream_next;
    out->get_last_error = stream_error;
    out->release = release_stream;
    out->private_data = hold.release();
}

}  // namespace lorvane::columns
