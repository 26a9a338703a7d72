/*
 * Reads the single argument of a module function, whether passed positionally or by keyword, and
 * words its TypeErrors the way the interpreter's own argument parsing does. It then turns a
 * request_json argument into its UTF-8 text. extract_argument returns a borrowed reference.
 * request_text fills a RequestText whose owner keeps that text alive.
 */
#include "module/arguments.hpp"

#include "module/interpreter/text.hpp"

namespace lorvane {

PyObject* extract_argument(const char* function, const char* parameter, PyObject* args, PyObject* kwargs) {
    const Py_ssize_t given = PyTuple_Size(args);
    // A negative size means args is not a tuple, and the interpreter's error is already set.
    if (given < 0) return nullptr;
    if (given > 1) {
        PyErr_Format(PyExc_TypeError, "%s() takes 1 positional arguments but %zd were given", function, given);
        return nullptr;
    }
    PyObject* value = given == 1 ? PyTuple_GetItem(args, 0) : nullptr;
    if (kwargs) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* keyword_value = nullptr;
        while (PyDict_Next(kwargs, &position, &key, &keyword_value)) {
            // Any key other than `parameter`, including a key that is not a str, fails at the
            // first such key in dict order.
            if (!PyUnicode_Check(key) || PyUnicode_CompareWithASCIIString(key, parameter) != 0) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", function, key);
                return nullptr;
            }
            // Giving the value both positionally and by keyword, as in f(x, request_json=y), is
            // rejected here.
            if (value) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function, parameter);
                return nullptr;
            }
            value = keyword_value;
        }
    }
    if (!value) {
        PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: '%s'", function, parameter);
        return nullptr;
    }
    return value;
}

bool request_text(PyObject* value, RequestText& out) {
    if (!PyUnicode_Check(value)) {
        std::string message = "argument 'request_json': '";
        // A false result means an exception that passes through is already set, so no TypeError
        // replaces it.
        if (!type_qualname(value, message)) return false;
        message += "' object cannot be converted to 'PyString'";
        raise_text(PyExc_TypeError, message);
        return false;
    }
    return utf8_text(value, out);
}

}  // namespace lorvane
