// _lorvane_columns: the columnar companion's boundary with the interpreter. Columns
// come in and go out through the Arrow PyCapsule protocol; everything between the reading
// of the capsules and the making of the results runs with the interpreter lock released.
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "columns/arrow_abi.hpp"
#include "columns/built_column.hpp"
#include "columns/decide_rows.hpp"
#include "columns/engine_adapter.hpp"
#include "columns/text_rows.hpp"
#include "columns/utf8_check.hpp"
#include "module/interpreter/py_ref.hpp"
#include "module/interpreter/python.hpp"
#include "module/interpreter/str_text.hpp"

namespace lorvane::columns {
namespace {

// Both sides must use the same marker for "no rule decides", because categorize hands no_rule to
// code that DecidedColumns reads back.
static_assert(DecidedColumns::no_rule_decides == no_rule);

constexpr const char* schema_capsule = "arrow_schema";
constexpr const char* array_capsule = "arrow_array";
constexpr const char* stream_capsule = "arrow_array_stream";

// ---- capsules ---------------------------------------------------------------------------

template <class T>
void destroy_capsule(PyObject* capsule, const char* name) {
    // PyCapsule_GetPointer returns null and sets an error when the name does not match. A capsule
    // destructor must not leave an error set, so the error is cleared and the contents are left
    // alone.
    auto* value = static_cast<T*>(PyCapsule_GetPointer(capsule, name));
    if (value == nullptr) {
        PyErr_Clear();
        return;
    }
    // The structure is released first, then the heap block allocated in make_capsule is freed. A
    // structure already released has release set to null and is only freed.
    if (value->release) value->release(value);
    delete value;
}

void destroy_schema(PyObject* capsule) { destroy_capsule<ArrowSchema>(capsule, schema_capsule); }
void destroy_array(PyObject* capsule) { destroy_capsule<ArrowArray>(capsule, array_capsule); }
void destroy_stream(PyObject* capsule) { destroy_capsule<ArrowArrayStream>(capsule, stream_capsule); }

// A new capsule owning `value` (filled by `fill`), or null with an error set.
template <class T, class Fill>
PyRef make_capsule(const char* name, PyCapsule_Destructor destructor, Fill&& fill) {
    // release starts as null so that a fill that sets nothing leaves a structure marked as
    // released.
    auto value = std::make_unique<T>();
    value->release = nullptr;
    fill(value.get());
    PyRef capsule = PyRef::steal(PyCapsule_New(value.get(), name, destructor));
    // When the capsule cannot be made, the filled structure is released here and the unique_ptr
    // frees its block, so nothing is leaked.
    if (!capsule) {
        value->release(value.get());
        return capsule;
    }
    static_cast<void>(value.release());  // the capsule owns it now
    return capsule;
}

// Moves the structure out of a producer's capsule, which `method` returned: the capsule
// keeps a released one.
template <class T>
bool take_capsule(PyObject* capsule, const char* name, const char* method, Imported<T>& out) {
    // PyCapsule_IsValid checks both the name and a non-null pointer. The error names the
    // producer's method so the user can see which exporter misbehaved.
    if (!PyCapsule_IsValid(capsule, name)) {
        PyErr_Format(PyExc_TypeError, "%s did not return an %s capsule", method, name);
        return false;
    }
    auto* value = static_cast<T*>(PyCapsule_GetPointer(capsule, name));
    if (value == nullptr) return false;
    // A null release callback marks a structure that someone has already moved out or released.
    if (value->release == nullptr) {
        PyErr_Format(PyExc_ValueError, "the %s capsule was already consumed", name);
        return false;
    }
    out = Imported<T>(*value);
    return true;
}

// ---- the Column type --------------------------------------------------------------------

struct ColumnObject {
    // Instances are allocated raw by tp_alloc, so the ColumnPtr is held through a pointer and
    // built separately in new_column.
    PyObject_HEAD
    ColumnPtr* column;
};

// Per-module state: the Column type made in PyInit__lorvane_columns, reached through state_of.
struct State {
    PyObject* column_type;
};

State* state_of(PyObject* module) { return static_cast<State*>(PyModule_GetState(module)); }

// Only valid for instances of the Column type. The callers here are its own slots, or table()
// after its type check.
const ColumnPtr& column_of(PyObject* self) { return *reinterpret_cast<ColumnObject*>(self)->column; }

void column_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Deleting a null pointer does nothing, which covers an object that new_column frees after its
    // ColumnPtr failed to allocate.
    delete reinterpret_cast<ColumnObject*>(self)->column;
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_slot(self);
    // An instance of a heap type holds a reference to its type, so the type is released after the
    // memory.
    Py_DECREF(type);
}

// Accepts the protocol's optional requested_schema argument, positional or by keyword, and rejects
// anything more. The value read is never looked at.
bool no_more_than_requested_schema(PyObject* args, PyObject* kwargs, const char* name) {
    static const char* keywords[] = {"requested_schema", nullptr};
    PyObject* requested = Py_None;  // best effort: the column is offered as it is
    return PyArg_ParseTupleAndKeywords(args, kwargs, name, const_cast<char**>(keywords), &requested) != 0;
}

PyObject* column_arrow_c_schema(PyObject* self, PyObject*) {
    try {
        // Any bad_alloc, from the make_unique or from the export, becomes MemoryError.
        return make_capsule<ArrowSchema>(schema_capsule, destroy_schema,
                                         [&](ArrowSchema* out) { export_schema(column_of(self), out); })
            .release();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* column_arrow_c_array(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!no_more_than_requested_schema(args, kwargs, "|O:__arrow_c_array__")) return nullptr;
    try {
        // Both capsules are made before packing. If the second fails, the first capsule's PyRef
        // drops it and its destructor releases the schema.
        PyRef schema = make_capsule<ArrowSchema>(schema_capsule, destroy_schema,
                                                 [&](ArrowSchema* out) { export_schema(column_of(self), out); });
        if (!schema) return nullptr;
        PyRef array = make_capsule<ArrowArray>(array_capsule, destroy_array,
                                               [&](ArrowArray* out) { export_array(column_of(self), out); });
        if (!array) return nullptr;
        // PyTuple_Pack takes its own references, so the PyRefs can drop theirs on return.
        return PyTuple_Pack(2, schema.get(), array.get());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* column_arrow_c_stream(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (!no_more_than_requested_schema(args, kwargs, "|O:__arrow_c_stream__")) return nullptr;
    try {
        // The stream delivers the whole column as one chunk.
        return make_capsule<ArrowArrayStream>(stream_capsule, destroy_stream,
                                              [&](ArrowArrayStream* out) { export_stream(column_of(self), out); })
            .release();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// Backs len() through the sequence length slot.
Py_ssize_t column_length(PyObject* self) { return static_cast<Py_ssize_t>(column_of(self)->length); }

PyObject* column_null_count(PyObject* self, void*) { return PyLong_FromLongLong(column_of(self)->null_count); }

PyObject* column_codes(PyObject* self, PyObject*) {
    // The int32 buffer of values or dictionary indices (-1 where null), as bytes.
    const Column& column = *column_of(self);
    // Format "i" with two buffers, validity and values, is the only layout accepted.
    if (column.format != "i" || column.buffers.size() != 2) {
        PyErr_SetString(PyExc_TypeError, "only an int32 or dictionary column has codes");
        return nullptr;
    }
    const char* data = static_cast<const char*>(column.buffers[1].data);
    // Four bytes per row. For example, a column of 3 rows gives 12 bytes.
    return PyBytes_FromStringAndSize(data ? data : "", static_cast<Py_ssize_t>(4 * column.length));
}

PyMethodDef column_methods[] = {
    {"__arrow_c_schema__", column_arrow_c_schema, METH_NOARGS, "The column's type, as an arrow_schema capsule."},
    {"__arrow_c_array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(column_arrow_c_array)),
     METH_VARARGS | METH_KEYWORDS, "The column as a pair of arrow_schema and arrow_array capsules."},
    {"__arrow_c_stream__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(column_arrow_c_stream)),
     METH_VARARGS | METH_KEYWORDS, "The column as an arrow_array_stream capsule of one chunk."},
    {"codes", column_codes, METH_NOARGS, "The int32 values or dictionary indices, -1 where null, as bytes."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef column_getset[] = {
    {"null_count", column_null_count, nullptr, "The number of null rows.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot column_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(column_dealloc)},
    {Py_tp_methods, column_methods},
    {Py_tp_getset, column_getset},
    {Py_sq_length, reinterpret_cast<void*>(column_length)},
    {Py_tp_doc, const_cast<char*>("An Arrow column made by lorvane_columns, exported through the PyCapsule protocol.")},
    {0, nullptr},
};

PyType_Spec column_spec = {
    "_lorvane_columns.Column", sizeof(ColumnObject), 0, Py_TPFLAGS_DEFAULT, column_slots,
};

// The object is allocated through the type's tp_alloc slot, which works for a heap type made from
// a spec.
PyObject* new_column(PyObject* module, ColumnPtr column) {
    auto* type = reinterpret_cast<PyTypeObject*>(state_of(module)->column_type);
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (self == nullptr) return nullptr;
    // nothrow new keeps a bad_alloc from leaving a half-built object. On failure, Py_DECREF runs
    // column_dealloc on the null pointer and then MemoryError is set.
    reinterpret_cast<ColumnObject*>(self)->column = new (std::nothrow) ColumnPtr(std::move(column));
    if (reinterpret_cast<ColumnObject*>(self)->column == nullptr) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return self;
}

// ---- reading columns --------------------------------------------------------------------

// An imported column: its type and its chunks, alive until released (with the lock held).
struct Input {
    // Input is reset with the lock held in categorize and derive, because the producer's release
    // callbacks may touch interpreter objects.
    Imported<ArrowSchema> schema;
    std::vector<Imported<ArrowArray>> chunks;
    std::int64_t field = -1;  // the table's field to read, or -1 for the column itself
};

// Calls the method with no arguments. Null with the interpreter's error set when the attribute or
// the call fails.
PyRef call_method(PyObject* object, const char* name) {
    PyRef method = PyRef::steal(PyObject_GetAttrString(object, name));
    if (!method) return method;
    return PyRef::steal(PyObject_CallObject(method.get(), nullptr));
}

bool has_method(PyObject* object, const char* name) {
    // A missing attribute is not an error here, so its AttributeError is cleared.
    PyRef attribute = PyRef::steal(PyObject_GetAttrString(object, name));
    if (!attribute) PyErr_Clear();
    return static_cast<bool>(attribute);
}

bool import_stream(PyObject* object, Input& input) {
    PyRef capsule = call_method(object, "__arrow_c_stream__");
    if (!capsule) return false;
    Imported<ArrowArrayStream> stream;
    if (!take_capsule(capsule.get(), stream_capsule, "__arrow_c_stream__", stream)) return false;
    ArrowArrayStream* s = stream.get();
    // Reports a producer error code with the producer's own last-error text, when it offers one.
    auto failed = [&](int code) {
        const char* message = s->get_last_error ? s->get_last_error(s) : nullptr;
        PyErr_Format(PyExc_ValueError, "the column's producer failed (error %d): %s", code,
                     message ? message : "no message");
        return false;
    };
    ArrowSchema schema{};
    // The schema is taken first, then chunks until the stream signals its end with a chunk whose
    // release is null.
    if (const int code = s->get_schema(s, &schema)) return failed(code);
    input.schema = Imported<ArrowSchema>(schema);
    for (;;) {
        ArrowArray chunk{};
        if (const int code = s->get_next(s, &chunk)) return failed(code);
        if (chunk.release == nullptr) break;
        // Under the Arrow C stream interface each array handed out lives independently of the
        // stream, so the chunks outlive the stream released at return.
        input.chunks.emplace_back(chunk);
    }
    return true;
}

bool import_array(PyObject* object, Input& input) {
    PyRef pair = call_method(object, "__arrow_c_array__");
    if (!pair) return false;
    // The protocol's result is a (schema capsule, array capsule) tuple.
    if (!PyTuple_Check(pair.get()) || PyTuple_Size(pair.get()) != 2) {
        PyErr_SetString(PyExc_TypeError, "__arrow_c_array__ did not return a pair of capsules");
        return false;
    }
    if (!take_capsule(PyTuple_GetItem(pair.get(), 0), schema_capsule, "__arrow_c_array__", input.schema)) {
        return false;
    }
    // The empty chunk is appended first so take_capsule can fill it in place.
    input.chunks.emplace_back();
    return take_capsule(PyTuple_GetItem(pair.get(), 1), array_capsule, "__arrow_c_array__", input.chunks.back());
}

std::string field_names(const ArrowSchema& schema) {
    std::string names;
    // At most the first 8 field names appear, quoted and comma separated. For example, fields a
    // and b give "'a', 'b'", and no fields give "no columns".
    for (std::int64_t i = 0; i < schema.n_children && i < 8; ++i) {
        if (!names.empty()) names += ", ";
        names += std::string("'") + (schema.children[i]->name ? schema.children[i]->name : "") + "'";
    }
    return names.empty() ? "no columns" : names;
}

// Imports `object`, any exporter of the protocol; from a table, its field `field` (or its
// only field when `field` is null). False with an error set.
bool import_column(PyObject* object, const char* field, Input& input) {
    // A stream is preferred when an object offers both methods, so chunked columns arrive whole.
    if (has_method(object, "__arrow_c_stream__")) {
        if (!import_stream(object, input)) return false;
    } else if (has_method(object, "__arrow_c_array__")) {
        if (!import_array(object, input)) return false;
    } else {
        PyRef type_name =
            PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__"));
        PyErr_Format(PyExc_TypeError,
                     "expected a column that exports Arrow data (__arrow_c_stream__ or __arrow_c_array__), got %S",
                     type_name ? type_name.get() : Py_None);
        return false;
    }
    const ArrowSchema& schema = *input.schema;
    // For anything but a table, field is ignored and the column itself is read (field stays -1).
    if (!is_struct(schema)) return true;
    if (field != nullptr) {
        input.field = child_named(schema, field);
        if (input.field < 0) {
            PyErr_Format(PyExc_ValueError, "no column named '%s' (columns: %s)", field, field_names(schema).c_str());
            return false;
        }
    } else if (schema.n_children == 1) {
        input.field = 0;
    } else {
        PyErr_Format(PyExc_ValueError, "a table of %lld columns (%s): name the column to read",
                     static_cast<long long>(schema.n_children), field_names(schema).c_str());
        return false;
    }
    return true;
}

// The rows of an imported column; runs without the lock. An empty optional when read.
std::optional<std::string> read_rows(Input& input, TextRows& rows) {
    // Chunks are appended in order, so row numbers run across chunk boundaries. The first failing
    // chunk's message stops the read.
    for (Imported<ArrowArray>& chunk : input.chunks) {
        std::optional<std::string> error = input.field < 0
                                               ? append_chunk(*input.schema, *chunk, rows)
                                               : append_field_chunk(*input.schema, *chunk, input.field, rows);
        if (error) return error;
    }
    return std::nullopt;
}

// ---- rules --------------------------------------------------------------------------------

// The UTF-8 texts of a list of str.
bool texts_of(PyObject* list, const char* what, std::vector<std::string>& out) {
    // Every item is checked, so an error names which list was wrong. This runs with the lock held,
    // since it reads interpreter objects.
    if (!PyList_Check(list)) {
        PyErr_Format(PyExc_TypeError, "the rules' %s must be a list of str", what);
        return false;
    }
    const Py_ssize_t size = PyList_Size(list);
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = PyList_GetItem(list, i);
        if (!PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "the rules' %s must be a list of str", what);
            return false;
        }
        Utf8Text text;
        if (!utf8_text(item, text)) return false;
        out.emplace_back(text.text);
    }
    return true;
}

// The distinct texts of `values` in order of first appearance, and each value's index
// among them.
void distinct(const std::vector<std::string>& values, std::vector<std::string>& unique,
              std::vector<std::int32_t>& code) {
    std::unordered_map<std::string_view, std::int32_t> seen;
    for (const std::string& value : values) {
        // emplace keeps the first index of a duplicate. For example, values ["a","b","a"] give
        // unique ["a","b"] and codes [0,1,0].
        auto [at, added] = seen.emplace(value, static_cast<std::int32_t>(unique.size()));
        if (added) unique.push_back(value);
        code.push_back(at->second);
    }
}

// ---- functions ----------------------------------------------------------------------------

PyObject* fail_with(const std::string& message, const char* field) {
    // For example, field "memo" and message "row 4 is null" give "column 'memo': row 4 is null".
    if (field != nullptr) {
        PyErr_Format(PyExc_ValueError, "column '%s': %s", field, message.c_str());
    } else {
        PyErr_SetString(PyExc_ValueError, message.c_str());
    }
    return nullptr;
}

PyObject* categorize(PyObject* module, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"narrations", "field",   "patterns",      "categories",
                                     "merchants",  "threads", "null_as_empty", nullptr};
    PyObject *narrations, *pattern_list, *category_list, *merchant_list;
    const char* field = nullptr;
    unsigned int threads = 1;
    int null_as_empty = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OzOOO|Ip:categorize", const_cast<char**>(keywords), &narrations,
                                     &field, &pattern_list, &category_list, &merchant_list, &threads, &null_as_empty)) {
        return nullptr;
    }
    try {
        std::vector<std::string> patterns, categories, merchants;
        if (!texts_of(pattern_list, "patterns", patterns) || !texts_of(category_list, "categories", categories) ||
            !texts_of(merchant_list, "merchants", merchants)) {
            return nullptr;
        }
        // The three lists are parallel: rule i is pattern i with category i and merchant i.
        if (patterns.size() != categories.size() || patterns.size() != merchants.size()) {
            PyErr_SetString(PyExc_ValueError, "the rules' patterns, categories and merchants differ in number");
            return nullptr;
        }
        // Rule indices must stay below no_rule, since that value marks rows that no rule decides.
        if (patterns.size() >= no_rule) {
            PyErr_SetString(PyExc_ValueError, "too many rules");
            return nullptr;
        }
        Input input;
        if (!import_column(narrations, field, input)) return nullptr;

        std::optional<std::string> error;
        ColumnPtr rule_column, category_column, merchant_column;
        std::exception_ptr failure;
        // From here until the lock is taken back, nothing may touch interpreter objects. Any
        // exception is caught into failure and rethrown only after the lock is held again.
        Py_BEGIN_ALLOW_THREADS
        try {
            std::vector<TextChunk> chunks(input.chunks.size());
            std::size_t rows = 0;
            for (std::size_t i = 0; i < chunks.size() && !error; ++i) {
                // Chunk lengths are summed so the rules and result columns can be sized for all
                // rows.
                error = text_chunk(*input.schema, *input.chunks[i], input.field, chunks[i]);
                rows += static_cast<std::size_t>(chunks[i].length);
            }
            if (!error) {
                std::vector<std::string_view> views(patterns.begin(), patterns.end());
                const DecidingRules rules(views, rows);
                // A null narration is decided by no rule, or as the empty text when asked.
                std::uint32_t null_rule = no_rule;
                if (null_as_empty) {
                    // A single empty text is decided once, and whichever rule decides it also
                    // stands for every null row.
                    const std::string_view empty[1] = {};
                    DecidingRules::Scratch scratch;
                    rules.decide(empty, std::span(&null_rule, 1), scratch);
                }
                std::vector<std::string> category_texts, merchant_texts;
                std::vector<std::int32_t> category_code, merchant_code;
                // Each rule's category and merchant become indices into their distinct texts, so
                // repeated labels are stored once in the result columns.
                distinct(categories, category_texts, category_code);
                distinct(merchants, merchant_texts, merchant_code);
                DecidedColumns decided(rows, std::move(category_code), std::move(merchant_code));
                // At least one thread is used even if 0 was passed. decide_rows hands each run of
                // decided rows, starting at row first, to the callback, which writes them into the
                // result columns.
                error = decide_rows(chunks, rules, std::max(1u, threads), null_rule,
                                    [&](std::size_t first, std::span<const std::uint32_t> rule_of_row) {
                                        decided.fill(first, rule_of_row);
                                    });
                if (!error) {
                    // The distinct texts become the string columns that the rows' indices point
                    // into.
                    DecidedColumns::Columns made =
                        decided.finish(string_column(category_texts), string_column(merchant_texts));
                    rule_column = std::move(made.rule);
                    category_column = std::move(made.category);
                    merchant_column = std::move(made.merchant);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        Py_END_ALLOW_THREADS
        input = Input{};  // the producer's buffers released with the lock held
        // The rethrow happens with the lock held, so the bad_alloc and system_error handlers below
        // can set interpreter errors.
        if (failure) std::rethrow_exception(failure);
        if (error) return fail_with(*error, field);
        // The three columns are wrapped one at a time. If one wrapping fails, the PyRefs free the
        // wrappers already made.
        PyRef rule = PyRef::steal(new_column(module, std::move(rule_column)));
        if (!rule) return nullptr;
        PyRef category = PyRef::steal(new_column(module, std::move(category_column)));
        if (!category) return nullptr;
        PyRef merchant = PyRef::steal(new_column(module, std::move(merchant_column)));
        if (!merchant) return nullptr;
        return PyTuple_Pack(3, rule.get(), category.get(), merchant.get());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::system_error& error) {
        PyErr_Format(PyExc_RuntimeError, "could not start a thread: %s", error.what());
        return nullptr;
    }
}

// The texts of a column, None where null.
PyObject* texts(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"column", "field", nullptr};
    PyObject* object;
    const char* field = nullptr;
    // Unlike categorize and derive, texts reads the rows with the lock held, because it builds the
    // list as it goes.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|z:texts", const_cast<char**>(keywords), &object, &field)) {
        return nullptr;
    }
    try {
        Input input;
        if (!import_column(object, field, input)) return nullptr;
        TextRows rows;
        if (std::optional<std::string> error = read_rows(input, rows)) return fail_with(*error, field);
        // PyList_SetItem takes over each item's reference. If an early return happens, the PyRef
        // frees the list and the items already set.
        PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rows.row_text.size())));
        if (!list) return nullptr;
        for (std::size_t row = 0; row < rows.row_text.size(); ++row) {
            PyObject* item;
            // Null rows become None. Every other row indexes into the shared texts through
            // row_text.
            if (rows.row_text[row] == TextRows::null_row) {
                Py_INCREF(Py_None);
                item = Py_None;
            } else {
                const std::string_view text = rows.texts[rows.row_text[row]];
                item = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
                if (item == nullptr) {
                    // The decoder's own error is replaced by one that names the row. For example,
                    // a bad second row gives "row 1 is not valid UTF-8".
                    PyErr_Clear();
                    return fail_with("row " + std::to_string(row) + " is not valid UTF-8", field);
                }
            }
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(row), item);
        }
        return list.release();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* table(PyObject* module, PyObject* args) {
    PyObject *names, *columns;
    if (!PyArg_ParseTuple(args, "OO:table", &names, &columns)) return nullptr;
    try {
        std::vector<std::string> labels;
        if (!texts_of(names, "names", labels)) return nullptr;
        // names and columns are parallel lists: field i of the table is column i under name i.
        if (!PyList_Check(columns) || PyList_Size(columns) != static_cast<Py_ssize_t>(labels.size())) {
            PyErr_SetString(PyExc_TypeError, "table() takes a list of names and a list of as many columns");
            return nullptr;
        }
        PyObject* type = state_of(module)->column_type;
        std::vector<std::pair<std::string, ColumnPtr>> fields;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            PyObject* item = PyList_GetItem(columns, static_cast<Py_ssize_t>(i));
            if (!PyObject_TypeCheck(item, reinterpret_cast<PyTypeObject*>(type))) {
                PyErr_SetString(PyExc_TypeError, "table() takes columns made by lorvane_columns");
                return nullptr;
            }
            // Every column's length is compared with the first one's, so all fields end up the
            // same length.
            if (!fields.empty() && column_of(item)->length != fields.front().second->length) {
                PyErr_SetString(PyExc_ValueError, "the columns of a table must have the same length");
                return nullptr;
            }
            fields.emplace_back(labels[i], column_of(item));
        }
        // An empty pair of lists gives a table with no fields.
        return new_column(module, struct_column(fields));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* derive(PyObject*, PyObject* args) {
    PyObject* objects[3];
    const char* fields[3] = {nullptr, nullptr, nullptr};
    // Three column and field pairs, in the order narration, category and merchant. Each field may
    // be None.
    if (!PyArg_ParseTuple(args, "OzOzOz:derive", &objects[0], &fields[0], &objects[1], &fields[1], &objects[2],
                          &fields[2])) {
        return nullptr;
    }
    try {
        Input inputs[3];
        for (int i = 0; i < 3; ++i) {
            // All three are imported with the lock held, before any rows are read.
            if (!import_column(objects[i], fields[i], inputs[i])) return nullptr;
        }
        static const char* names[3] = {"narration", "category", "merchant"};
        std::string error;
        const char* error_field = nullptr;
        std::vector<DerivedRule> rules;
        std::exception_ptr failure;
        Py_BEGIN_ALLOW_THREADS
        try {
            TextRows rows[3];
            // Reading stops at the first column whose rows fail. The error then names that
            // column's field, or its role name when no field was given.
            for (int i = 0; i < 3 && error.empty() && !error_field; ++i) {
                if (std::optional<std::string> e = read_rows(inputs[i], rows[i])) {
                    error = *e;
                    error_field = fields[i] ? fields[i] : names[i];
                }
            }
            // The rows are paired by position, so all three columns need the same number of rows.
            if (error.empty() && (rows[1].row_text.size() != rows[0].row_text.size() ||
                                  rows[2].row_text.size() != rows[0].row_text.size())) {
                error = "the narration, category and merchant columns differ in length";
            }
            std::vector<LabelledText> labelled;
            for (std::size_t row = 0; error.empty() && row < rows[0].row_text.size(); ++row) {
                std::string_view parts[3];
                for (int i = 0; i < 3 && error.empty(); ++i) {
                    const std::uint32_t text = rows[i].row_text[row];
                    const char* name = fields[i] ? fields[i] : names[i];
                    // Every labelled row needs all three texts. A null or a text that is not UTF-8
                    // stops the derivation, naming the row and the column.
                    if (text == TextRows::null_row) {
                        error = "row " + std::to_string(row) + " is null";
                        error_field = name;
                    } else if (!is_utf8(rows[i].texts[text])) {
                        error = "row " + std::to_string(row) + " is not valid UTF-8";
                        error_field = name;
                    } else {
                        parts[i] = rows[i].texts[text];
                    }
                }
                labelled.push_back({parts[0], parts[1], parts[2]});
            }
            // The rules are derived from the labelled rows, and any failure comes back as text in
            // error.
            if (error.empty()) columns::derive(labelled, rules, error);
        } catch (...) {
            failure = std::current_exception();
        }
        Py_END_ALLOW_THREADS
        for (Input& input : inputs) input = Input{};
        if (failure) std::rethrow_exception(failure);
        if (!error.empty()) return fail_with(error, error_field);
        PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rules.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const DerivedRule& rule = rules[i];
            // The s# format builds each tuple of three str from explicit lengths, so texts with
            // embedded zero bytes survive. Null means the interpreter's error is already set.
            PyObject* item =
                Py_BuildValue("(s#s#s#)", rule.pattern.data(), static_cast<Py_ssize_t>(rule.pattern.size()),
                              rule.category.data(), static_cast<Py_ssize_t>(rule.category.size()), rule.merchant.data(),
                              static_cast<Py_ssize_t>(rule.merchant.size()));
            if (item == nullptr) return nullptr;
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
        }
        return list.release();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

template <class F>
PyCFunction as_method(F f) {
    // Going through a plain function pointer type converts between signatures. The interpreter
    // calls each function with the signature its METH flags declare.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef functions[] = {
    {"categorize", as_method(categorize), METH_VARARGS | METH_KEYWORDS,
     "categorize(narrations, field, patterns, categories, merchants, threads=1, null_as_empty=False)\n--\n\n"
     "The deciding rule's index, category and merchant of every row, as three columns."},
    {"texts", as_method(texts), METH_VARARGS | METH_KEYWORDS,
     "texts(column, field=None)\n--\n\nThe texts of a column as a list, None where null."},
    {"table", as_method(table), METH_VARARGS, "table(names, columns)\n--\n\nA table of the named columns."},
    {"derive", as_method(derive), METH_VARARGS,
     "derive(narrations, narration_field, categories, category_field, merchants, merchant_field)\n--\n\n"
     "The rules derived from labelled narrations, as (pattern, category, merchant) tuples."},
    {nullptr, nullptr, 0, nullptr},
};

// The module state holds a reference to the Column type, so the garbage collector is told about it
// here and it is dropped in clear.
int traverse(PyObject* module, visitproc visit, void* arg) {
    State* state = state_of(module);
    if (state && state->column_type) return visit(state->column_type, arg);
    return 0;
}

int clear(PyObject* module) {
    State* state = state_of(module);
    if (state) Py_CLEAR(state->column_type);
    return 0;
}

// Runs when the module is freed, dropping the type reference just as clear does.
void free_module(void* module) { clear(static_cast<PyObject*>(module)); }

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    "_lorvane_columns",
    "Arrow columns in and out for lorvane.",
    sizeof(State),
    functions,
    nullptr,
    traverse,
    clear,
    free_module,
};

}  // namespace
}  // namespace lorvane::columns

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__lorvane_columns() {
    using namespace lorvane::columns;
    lorvane::PyRef module = lorvane::PyRef::steal(PyModule_Create2(&definition, PYTHON_ABI_VERSION));
    if (!module) return nullptr;
    State* state = state_of(module.get());
    // If the type cannot be made, the PyRef frees the module and the error from PyType_FromSpec is
    // passed on.
    state->column_type = PyType_FromSpec(&column_spec);
    if (state->column_type == nullptr) return nullptr;
    // PyModule_AddObject takes over one reference only on success. The extra reference keeps the
    // state's own, and on failure it is given back by hand.
    Py_INCREF(state->column_type);
    if (PyModule_AddObject(module.get(), "Column", state->column_type) < 0) {
        Py_DECREF(state->column_type);
        return nullptr;
    }
    return module.release();
}
