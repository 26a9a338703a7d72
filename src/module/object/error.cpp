/*
 * Converts interpreter errors into ObjectError values and turns those back into exactly one Python
 * exception. from_interpreter takes the pending exception. Types that passes_through accepts are
 * kept whole as Kind::pending; any other becomes the text "TypeName: str(exception)". not_made and
 * unexpected_type defer to from_interpreter whenever an interrupt is pending. raise_object_error
 * restores a pending exception, raises a panic for a fault, or raises ValueError with the prefix
 * for a message.
 */
#include "module/object/error.hpp"

#include <stdexcept>

#include "module/interpreter/fault.hpp"
#include "module/interpreter/text.hpp"

namespace lorvane {

ObjectError ObjectError::unexpected_type(PyObject* value, std::string_view expected) {
    std::string text = "unexpected type: '";
    if (!type_qualname(value, text)) return from_interpreter();
    text += "' object cannot be converted to '";
    text += expected;
    text += '\'';
    return message(std::move(text));
}

ObjectError ObjectError::from_interpreter() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // PyErr_Fetch leaves type null when nothing was pending, so there is no text to give.
    if (!type) return ObjectError(Kind::fault, {});  // an interpreter call failed silently
    // Normalizing makes value an instance of type, so type_qualname and str() read the exception
    // object itself.
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef owned_type = PyRef::steal(type);
    PyRef owned_value = PyRef::steal(value);
    PyRef owned_traceback = PyRef::steal(traceback);

    if (passes_through(type)) {
        if (traceback && value) PyException_SetTraceback(value, traceback);
        return ObjectError(Kind::pending, {}, std::move(owned_type), std::move(owned_value),
                           std::move(owned_traceback));
    }

    std::string text;
    if (!value) {
        text = "Exception";
    } else if (!type_qualname(value, text)) {
        return from_interpreter();  // the interrupt raised while naming the type
    }
    text += ": ";
    // A null value skips str(), so the placeholder text below is used.
    PyRef str = PyRef::steal(value ? PyObject_Str(value) : nullptr);
    if (!str || !str_to_utf8_replacing(str.get(), text)) {
        // An interrupt (KeyboardInterrupt, SystemExit) inside str() passes through as well.
        PyObject* raised = PyErr_Occurred();
        if (raised && passes_through(raised)) return from_interpreter();
        PyErr_Clear();
        text += "<exception str() failed>";
    }
    return message(std::move(text));
}

ObjectError ObjectError::not_made() {
    PyObject* raised = PyErr_Occurred();
    if (raised && passes_through(raised)) return from_interpreter();
    // PyErr_Print also clears the error, so none stays pending after a fault.
    if (raised) PyErr_Print();  // for the report of the fault
    return ObjectError(Kind::fault, {});
}

void ObjectError::restore() noexcept {
    // PyErr_Restore takes over all three references, so each PyRef gives its own up by release.
    PyErr_Restore(detail_->type.release(), detail_->value.release(), detail_->traceback.release());
}

PyObject* raise_object_error(ObjectError&& error, std::string_view prefix) {
    switch (error.kind()) {
        case ObjectError::Kind::pending: error.restore(); break;
        case ObjectError::Kind::fault: raise_panic("Python API call failed"); break;
        case ObjectError::Kind::message: {
            std::string text(prefix);
            text += error.text();
            raise_text(PyExc_ValueError, text);
            break;
        }
    }
    return nullptr;
}

}  // namespace lorvane
