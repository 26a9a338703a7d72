/*
 * Decides whether a Python object counts as a mapping or a sequence, and turns single Python
 * values (floats, 32-bit unsigned integers, strs and enum names) into C++ values for the header's
 * record and list decoding. The kind tests check the dict, list and tuple type flags first, and
 * only then call isinstance against collections.abc classes, which are cached in function statics.
 * MappingSnapshot copies a non-dict mapping's keys and values into owned references before any
 * entry is decoded. Decoded texts are views into UTF-8, and the owner of each is appended to the
 * HeldTexts the caller keeps.
 */
#include "module/object/decoder.hpp"

#include <limits>

namespace lorvane::object_decoder_detail {

namespace {

// collections.abc.<name>, imported on first use and kept for the life of the process.
PyObject* abstract_base(const char* name, PyObject*& cache) {
    if (!cache) {
        PyRef module_name = PyRef::steal(PyUnicode_FromString("collections.abc"));
        if (!module_name) return nullptr;
        PyRef module = PyRef::steal(PyImport_Import(module_name.get()));
        if (!module) return nullptr;
        // If this lookup fails, cache stays null and a later call imports again; once found, the
        // reference is kept for the life of the process.
        cache = PyObject_GetAttrString(module.get(), name);
    }
    return cache;
}

Kind is_instance_of_abc(PyObject* object, const char* name, PyObject*& cache) {
    PyObject* base = abstract_base(name, cache);
    // A failed import or lookup is handled like a failed isinstance: -1 with an error pending.
    const int result = base ? PyObject_IsInstance(object, base) : -1;
    if (result >= 0) return result == 1 ? Kind::yes : Kind::no;
    // An error that passes_through() accepts stays pending for the caller. Any other error is
    // reported as unraisable, and the object simply counts as not of that kind.
    if (passes_through(PyErr_Occurred())) return Kind::raised;
    PyErr_WriteUnraisable(object);
    return Kind::no;
}

bool type_has_flag(PyObject* object, unsigned long flag) { return (PyType_GetFlags(Py_TYPE(object)) & flag) != 0; }

}  // namespace

Kind is_mapping(PyObject* object) {
    static PyObject* mapping = nullptr;
    // A dict or dict subclass is accepted from its type flags alone, with no import of
    // collections.abc.
    if (type_has_flag(object, Py_TPFLAGS_DICT_SUBCLASS)) return Kind::yes;
    return is_instance_of_abc(object, "Mapping", mapping);
}

Kind is_sequence(PyObject* object) {
    static PyObject* sequence = nullptr;
    if (type_has_flag(object, Py_TPFLAGS_LIST_SUBCLASS | Py_TPFLAGS_TUPLE_SUBCLASS)) return Kind::yes;
    return is_instance_of_abc(object, "Sequence", sequence);
}

ObjectError not_of_kind(Kind kind, PyObject* object, std::string_view expected) {
    if (kind == Kind::raised) return ObjectError::from_interpreter();
    return ObjectError::unexpected_type(object, expected);
}

void MappingSnapshot::push(PyRef key, PyRef value) {
    // The first eight pairs fill the inline array. From the ninth pair on (size_ is 8), they go to
    // spill_, which at() indexes as i - 8.
    if (size_ < inline_.size()) {
        inline_[size_] = {std::move(key), std::move(value)};
    } else {
        spill_.emplace_back(std::move(key), std::move(value));
    }
    ++size_;
}

ObjectResult<void> MappingSnapshot::take(PyObject* mapping) {
    // Only an exact dict is read directly. A subclass may override keys() or values(), so it goes
    // through PyMapping_Keys and PyMapping_Values below.
    if (Py_TYPE(mapping) == &PyDict_Type) {
        // An exact dict's keys() and values() are its own entries, in order.
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(mapping, &position, &key, &value)) push(PyRef::borrow(key), PyRef::borrow(value));
        return {};
    }
    PyRef keys = PyRef::steal(PyMapping_Keys(mapping));
    if (!keys) return fail(ObjectError::from_interpreter());
    PyRef values = PyRef::steal(PyMapping_Values(mapping));
    if (!values) return fail(ObjectError::from_interpreter());
    const Py_ssize_t length = PyMapping_Size(mapping);
    if (length < 0) return fail(ObjectError::from_interpreter());
    // The loop runs to the mapping's reported size. If the keys or values list is shorter,
    // PySequence_GetItem fails and that error is returned.
    for (Py_ssize_t i = 0; i < length; ++i) {
        PyRef key = PyRef::steal(PySequence_GetItem(keys.get(), i));
        if (!key) return fail(ObjectError::from_interpreter());
        PyRef value = PyRef::steal(PySequence_GetItem(values.get(), i));
        if (!value) return fail(ObjectError::from_interpreter());
        push(std::move(key), std::move(value));
    }
    return {};
}

ObjectResult<double> decode_double(PyObject* value) {
    const double number = PyFloat_AsDouble(value);
    // -1.0 is both a valid value and the error marker, so only a pending error means failure; an
    // input of -1.0 succeeds.
    if (number == -1.0 && PyErr_Occurred()) return fail(ObjectError::from_interpreter());
    return number;
}

ObjectResult<std::uint32_t> decode_u32(PyObject* value) {
    unsigned long long number = 0;
    if (type_has_flag(value, Py_TPFLAGS_LONG_SUBCLASS)) {
        number = PyLong_AsUnsignedLongLong(value);
    } else {
        // A non-int goes through __index__, so a float is refused here with the interpreter's
        // TypeError.
        PyRef index = PyRef::steal(PyNumber_Index(value));
        if (!index) return fail(ObjectError::from_interpreter());
        number = PyLong_AsUnsignedLongLong(index.get());
    }
    // A negative int makes PyLong_AsUnsignedLongLong raise OverflowError, which is caught here.
    if (number == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        return fail(ObjectError::from_interpreter());
    }
    // For example, 4294967296 fits in unsigned long long but exceeds 4294967295, so it fails here.
    if (number > std::numeric_limits<std::uint32_t>::max()) {
        return fail(ObjectError::message("OverflowError: out of range integral type conversion attempted"));
    }
    return static_cast<std::uint32_t>(number);
}

namespace {

// The UTF-8 of a value known to be a str, its owner held.
ObjectResult<std::string_view> held_text(PyObject* str, HeldTexts& held) {
    Utf8Text text;
    if (!utf8_text(str, text)) return fail(ObjectError::from_interpreter());
    // The owner goes into held before the view is returned, so the view stays valid for as long as
    // held does.
    held.push_back(std::move(text.owner));
    return text.text;
}

}  // namespace

ObjectResult<std::string_view> decode_text(PyObject* value, HeldTexts& held) {
    if (!PyUnicode_Check(value)) return fail(ObjectError::unexpected_type(value, "PyString"));
    return held_text(value, held);
}

ObjectResult<void> check_unknown_key(PyObject* key) {
    Utf8Text ignored;
    // The text itself is discarded. An unknown key fails only when the str cannot be encoded as
    // UTF-8.
    if (!utf8_text(key, ignored)) return fail(ObjectError::from_interpreter());
    return {};
}

ObjectResult<std::string_view> decode_enum_name(PyObject* value, HeldTexts& held) {
    if (PyUnicode_Check(value)) return held_text(value, held);
    // A tagged enum must be a dict or dict subclass; a general Mapping is refused.
    if (!type_has_flag(value, Py_TPFLAGS_DICT_SUBCLASS)) {
        return fail(ObjectError::message("expected either a str or dict for enum"));
    }
    const Py_ssize_t size = PyDict_Size(value);
    if (size < 0) return fail(ObjectError::from_interpreter());
    if (size != 1) return fail(ObjectError::message("expected tagged enum dict to have exactly 1 key"));
    PyRef keys = PyRef::steal(PyDict_Keys(value));
    if (!keys) return fail(ObjectError::from_interpreter());
    // The borrowed key is kept alive by the keys list while held_text reads it.
    PyObject* name = PyList_GetItem(keys.get(), 0);  // borrowed from the list
    if (!name) return fail(ObjectError::from_interpreter());
    if (!PyUnicode_Check(name)) return fail(ObjectError::message("dict keys must have type str"));
    return held_text(name, held);
}

}  // namespace lorvane::object_decoder_detail
