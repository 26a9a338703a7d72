// Texts between the module and the interpreter.
#include "module/interpreter/text.hpp"

#include "module/interpreter/fault.hpp"
#include "module/interpreter/py_ref.hpp"

namespace lorvane {

bool str_to_utf8_replacing(PyObject* text, std::string& out) {
    PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
    if (!bytes) return false;
    const char* data = PyBytes_AsString(bytes.get());
    const Py_ssize_t size = PyBytes_Size(bytes.get());
    out.reserve(out.size() + static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        // A surrogate passes as ED A0..BF xx, which valid UTF-8 never holds.
        if (static_cast<unsigned char>(data[i]) == 0xED && i + 2 < size &&
            static_cast<unsigned char>(data[i + 1]) >= 0xA0) {
            out += "\xEF\xBF\xBD";
            i += 2;
        } else {
            out += data[i];
        }
    }
    return true;
}

namespace {

// "__qualname__", interned on first use and kept for the life of the process. A new str
// per lookup would also fill the interpreter's type attribute cache with copies of it.
PyObject* qualname_key() {
    static PyObject* key = nullptr;
    if (!key) key = PyUnicode_InternFromString("__qualname__");
    return key;
}

}  // namespace

bool type_qualname(PyObject* object, std::string& out) {
    PyObject* key = qualname_key();
    PyRef name = PyRef::steal(key ? PyObject_GetAttr(reinterpret_cast<PyObject*>(Py_TYPE(object)), key) : nullptr);
    std::string text;
    if (!name || !PyUnicode_Check(name.get()) || !str_to_utf8_replacing(name.get(), text)) {
        PyObject* raised = PyErr_Occurred();
        if (raised && passes_through(raised)) return false;
        PyErr_Clear();
        text = "object";
    }
    out += text;
    return true;
}

void raise_text(PyObject* type, std::string_view text) {
    PyRef message = PyRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (message) PyErr_SetObject(type, message.get());
}

}  // namespace lorvane
