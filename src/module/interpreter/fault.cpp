#include "module/interpreter/fault.hpp"

#include <cstdint>
#include <cstdio>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace lorvane {

namespace {

constexpr const char* fault_text = "lorvane: the module's own code faulted";
constexpr const char* panic_doc =
    "Raised when lorvane's own code faults.\n\n"
    "Like SystemExit, it derives from BaseException and not from Exception, so that an\n"
    "ordinary `except Exception` does not catch it: it normally propagates all the way up\n"
    "and ends the interpreter.";

}  // namespace

PyObject* panic_exception_type() {
    static PyObject* type = nullptr;  // kept for the life of the process
    if (!type) {
        type = PyErr_NewExceptionWithDoc("lorvane_runtime.PanicException", panic_doc, PyExc_BaseException, nullptr);
    }
    return type;
}

bool passes_through(PyObject* type) {
    return !PyErr_GivenExceptionMatches(type, PyExc_Exception) ||
           PyErr_GivenExceptionMatches(type, PyExc_MemoryError) ||
           PyErr_GivenExceptionMatches(type, PyExc_RecursionError);
}

namespace {

// The bounds of the current thread's stack, {0, 0} where unknown.
struct StackBounds {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

StackBounds stack_bounds() noexcept {
    StackBounds bounds;
#if defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* address = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
            bounds.low = reinterpret_cast<std::uintptr_t>(address);
            bounds.high = bounds.low + size;
        }
        pthread_attr_destroy(&attributes);
    }
#elif defined(__APPLE__)
    bounds.high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(pthread_self()));
    bounds.low = bounds.high - pthread_get_stacksize_np(pthread_self());
#endif
    return bounds;
}

}  // namespace

std::size_t stack_left() noexcept {
#if defined(__GNUC__)
    // The frame's address, not a local's: AddressSanitizer may keep locals on a stack of
    // its own, on the heap.
    const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Asked once per thread: a thread's stack never moves.
    thread_local const StackBounds bounds = stack_bounds();
    if (at <= bounds.low || at > bounds.high) return SIZE_MAX;  // unknown, or elsewhere
    return at - bounds.low;
#else
    return SIZE_MAX;
#endif
}

thread_local int NestedCall::depth_ = 0;

bool NestedCall::entered() const noexcept {
    if (!entered_) {
        PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while calling a lorvane function");
    }
    return entered_;
}

void raise_panic(const char* text) {
    const char* message = text ? text : fault_text;
    std::fprintf(stderr, "lorvane: internal fault: %s\n", message);
    std::fflush(stderr);
    PyObject* type = panic_exception_type();
    if (!type) return;  // the interpreter's own error is pending
    PyErr_SetString(type, message);
}

}  // namespace lorvane
