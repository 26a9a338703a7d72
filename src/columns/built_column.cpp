// Building columns and exporting them: each exported structure's private data holds the
// column alive and the structures of its children, which the parent releases with it
// unless the consumer moved them out first.
#include "built_column.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace lorvane::columns {
namespace {

// The vector moves into a shared owner that every export of the column keeps alive. An empty
// vector is given as a null data pointer rather than whatever data() returns.
template <class T>
Buffer buffer_of(std::vector<T> values) {
    auto owned = std::make_shared<const std::vector<T>>(std::move(values));
    const void* data = owned->empty() ? nullptr : owned->data();
    return Buffer{std::move(owned), data};
}

// Ownership passes to a shared_ptr<const T[]>, which frees the array with delete[] when the last
// column or export holding it goes.
template <class T>
Buffer buffer_of(std::unique_ptr<T[]> values) {
    // Read before the move below, which leaves `values` null.
    const void* data = values.get();
    return Buffer{std::shared_ptr<const T[]>(std::move(values)), data};
}

// What an exported structure's private data holds: the column, and the structures of its
// children and dictionary (T is ArrowSchema or ArrowArray), which it releases with itself
// unless the consumer moved them out first.
template <class T>
struct Hold {
    ColumnPtr column;
    std::vector<const void*> buffers;  // an array's buffer pointers
    // Resized zero-filled, so a child not yet filled, or one the consumer moved out, has a null
    // release and the destructor skips it.
    std::vector<T> children;
    // These point into `children` and become the exported children array. They stay valid because
    // `children` is never resized after hold_parts fills them.
    std::vector<T*> child_pointers;
    T dictionary{};

    Hold() = default;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Releases only what the consumer left in place. A child the consumer moved out has a null
    // release by then.
    ~Hold() {
        for (T& child : children) {
            if (child.release) child.release(&child);
        }
        if (dictionary.release) dictionary.release(&dictionary);
    }
};

// Deleting the hold releases the remaining children and the dictionary, and drops this export's
// share of the column.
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
    // Children are filled in order. If one throws, the unique_ptr destroys the hold, and that
    // releases the children already filled.
    for (std::size_t i = 0; i < column->children.size(); ++i) {
        fill(column->children[i], &hold->children[i]);
        hold->child_pointers[i] = &hold->children[i];
    }
    // The dictionary is filled after every child, under the same rule.
    if (column->dictionary) fill(column->dictionary, &hold->dictionary);
    return hold;
}

// Fills `out` from `column`; a throw leaves `out` untouched.
void fill_schema(const ColumnPtr& column, ArrowSchema* out) {
    // The hold and all nested exports are made before `out` is written, so a throw leaves it
    // untouched.
    auto hold = hold_parts<ArrowSchema>(column, fill_schema);
    *out = ArrowSchema{};
    // Format and name point into the column's own strings. These live as long as hold->column
    // shares the column.
    out->format = column->format.c_str();
    out->name = column->name.c_str();
    out->metadata = nullptr;
    out->flags = ARROW_FLAG_NULLABLE;
    out->n_children = static_cast<std::int64_t>(column->children.size());
    out->children = hold->child_pointers.empty() ? nullptr : hold->child_pointers.data();
    out->dictionary = column->dictionary ? &hold->dictionary : nullptr;
    out->release = release_export<ArrowSchema>;
    // The hold is handed over only after every field is set. From here, the consumer's call to
    // release frees it.
    out->private_data = hold.release();
}

void fill_array(const ColumnPtr& column, ArrowArray* out) {
    auto hold = hold_parts<ArrowArray>(column, fill_array);
    hold->buffers.reserve(column->buffers.size());
    // Only raw pointers are copied. The bytes stay alive through the Buffer owners of the column
    // that the hold shares.
    for (const Buffer& buffer : column->buffers) hold->buffers.push_back(buffer.data);
    *out = ArrowArray{};
    out->length = column->length;
    out->null_count = column->null_count;
    // Built columns always start at their first value.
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
    // Whether the stream's single chunk has already been given.
    bool sent = false;
};

int stream_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    try {
        fill_schema(static_cast<StreamHold*>(stream->private_data)->column, out);
        return 0;
    } catch (const std::bad_alloc&) {
        // Running out of memory is the only failure reported, which is why stream_error always
        // gives the same message.
        return ENOMEM;
    }
}

int stream_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* hold = static_cast<StreamHold*>(stream->private_data);
    // After the one chunk, every call returns an array whose release is null, which marks the end
    // of the stream.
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
    // Set only after a successful fill, so a get_next that failed for memory can be called again.
    hold->sent = true;
    return 0;
}

const char* stream_error(ArrowArrayStream*) { return "out of memory"; }

void release_stream(ArrowArrayStream* stream) {
    delete static_cast<StreamHold*>(stream->private_data);
    stream->release = nullptr;
}

}  // namespace

// Builds an Arrow utf8 column ("u", 32-bit offsets) from the concatenated values. For example,
// {"ab", "", "c"} gives offsets {0, 2, 2, 3} and data "abc".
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
    // The validity buffer is left out because no value is null. The data pointer of an empty
    // string still points at its terminator.
    column->buffers = {Buffer{}, buffer_of(std::move(offsets)), Buffer{std::move(owned), bytes}};
    return column;
}

// The output arrays are allocated with new[] and no initialiser, so they hold garbage until fill()
// writes each row. Validity takes (rows+7)/8 bytes, e.g. 3 bytes for 20 rows.
DecidedColumns::DecidedColumns(std::size_t rows, std::vector<std::int32_t> category_code,
                               std::vector<std::int32_t> merchant_code)
    : rows_(rows),
      category_code_(std::move(category_code)),
      merchant_code_(std::move(merchant_code)),
      rule_(new std::int32_t[rows]),
      category_(new std::int32_t[rows]),
      merchant_(new std::int32_t[rows]),
      validity_(new std::uint8_t[(rows + 7) / 8]) {}

// Each run of 8 rows packs into one validity byte, with row k at bit k-i (low bit first). Because
// `first` is a multiple of 8, no two blocks share a byte. For example, rules {5, none, 7} give
// byte 0b101 and add 3-2=1 null.
void DecidedColumns::fill(std::size_t first, std::span<const std::uint32_t> rules) noexcept {
    std::int64_t nulls = 0;
    for (std::size_t i = 0; i < rules.size(); i += 8) {
        unsigned byte = 0;
        for (std::size_t k = i; k < std::min(i + 8, rules.size()); ++k) {
            const std::uint32_t rule = rules[k];
            const bool decided = rule != no_rule_decides;
            byte |= static_cast<unsigned>(decided) << (k - i);
            rule_[first + k] = static_cast<std::int32_t>(rule);
            // `rule` indexes category_code_ and merchant_code_ directly, so every deciding rule
            // must be below their sizes.
            category_[first + k] = decided ? category_code_[rule] : -1;
            merchant_[first + k] = decided ? merchant_code_[rule] : -1;
        }
        validity_[(first + i) / 8] = static_cast<std::uint8_t>(byte);
        nulls += static_cast<std::int64_t>(std::min<std::size_t>(8, rules.size() - i)) - std::popcount(byte);
    }
    // One atomic add per call, so blocks filled on different threads sum to the column's null
    // count.
    null_count_ += nulls;
}

DecidedColumns::Columns DecidedColumns::finish(ColumnPtr categories, ColumnPtr merchants) {
    const std::int64_t nulls = null_count_;
    Buffer validity;  // none when no row is null
    // When there are nulls, the bitmap moves into one shared Buffer. All three columns then point
    // at that same bitmap.
    if (nulls != 0) validity = buffer_of(std::move(validity_));
    auto column = [&](std::unique_ptr<std::int32_t[]>& values, ColumnPtr dictionary) {
        auto made = std::make_shared<Column>();
        made->format = "i";
        made->length = static_cast<std::int64_t>(rows_);
        made->null_count = nulls;
        made->buffers = {validity, buffer_of(std::move(values))};
        made->dictionary = std::move(dictionary);
        return ColumnPtr(std::move(made));
    };
    // The rule column has no dictionary. The category and merchant codes index the string columns
    // passed in.
    return {column(rule_, nullptr), column(category_, std::move(categories)), column(merchant_, std::move(merchants))};
}

ColumnPtr struct_column(std::span<const std::pair<std::string, ColumnPtr>> fields) {
    auto column = std::make_shared<Column>();
    column->format = "+s";
    // The length is taken from the first field; with no fields it is 0. The single buffer is the
    // struct's validity, left out.
    column->length = fields.empty() ? 0 : fields.front().second->length;
    column->buffers = {Buffer{}};
    // Each field becomes a renamed copy, so the caller's columns keep their own names.
    for (const auto& [name, field] : fields) column->children.push_back(renamed(field, name));
    return column;
}

ColumnPtr renamed(const ColumnPtr& column, std::string name) {
    // A shallow copy: buffers, children and dictionary stay shared with the original through their
    // owners.
    auto copy = std::make_shared<Column>(*column);
    copy->name = std::move(name);
    return copy;
}

void export_schema(const ColumnPtr& column, ArrowSchema* out) { fill_schema(column, out); }

void export_array(const ColumnPtr& column, ArrowArray* out) { fill_array(column, out); }

void export_stream(const ColumnPtr& column, ArrowArrayStream* out) {
    // The stream holds only the column. Its schema and its one array are built when the consumer
    // asks, so a memory failure surfaces as ENOMEM there.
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
