// Texts between the module and the interpreter that every form of a request needs: an
// exception whose message is a whole text, the name of an object's type, and the UTF-8 of
// a str that may hold lone surrogates.
#pragma once

#include <string>
#include <string_view>

#include "module/interpreter/python.hpp"

namespace lorvane {

// Sets an exception of `type` whose message is the whole of `text`: a message may quote
// the caller's text, NULs included, so it is never read as a C string.
void raise_text(PyObject* type, std::string_view text);

// Appends the qualified name of an object's type as UTF-8 ("int", "Outer.<locals>.Inner")
// to `out`, or "object" when the name cannot be read. False, with the exception left set
// and nothing appended, when reading it raised what passes through the module
// (KeyboardInterrupt, SystemExit, MemoryError: a metaclass may run any code there).
bool type_qualname(PyObject* object, std::string& out);

// Appends the UTF-8 of a str to `out`, unpaired surrogates written as U+FFFD. False with
// the interpreter's error set when the str could not be encoded.
bool str_to_utf8_replacing(PyObject* text, std::string& out);

}  // namespace lorvane
