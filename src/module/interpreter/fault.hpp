// The fault barrier around every entry point: whatever escapes the body becomes exactly
// one Python exception: std::bad_alloc MemoryError, anything else PanicException.
#pragma once

#include <cstddef>
#include <exception>
#include <new>

#include "module/interpreter/python.hpp"

namespace lorvane {

// The PanicException type, created on first use (a new reference is not returned).
PyObject* panic_exception_type();

// Sets PanicException(text) and reports the fault on standard error.
void raise_panic(const char* text);

// Whether an exception of this type passes through a call unchanged instead of becoming
// part of a message: anything that is not an Exception, and the exhaustion of memory or
// of the stack (MemoryError, RecursionError), which says nothing about the request.
bool passes_through(PyObject* type);

// The bytes of the current thread's stack left below the caller's frame, or SIZE_MAX
// where the system does not tell the stack's bounds.
std::size_t stack_left() noexcept;

// Bounds how deeply calls into the module nest on one thread. The object decoder runs the
// caller's code (__float__, a mapping's keys()), which may call the module again; each
// level costs more of the C stack than the interpreter's recursion limit accounts for, so
// the limit is the module's own: at most `limit` levels, and never a level entered with
// less than `stack_reserve` bytes of the thread's stack left (a thread made with a small
// stack reaches that long before the count). Passing either is a RecursionError.
class NestedCall {
public:
    static constexpr int limit = 100;
    // A level of the module's own with the caller's code it runs, and the interpreter's
    // work up to the next level, with room to spare: about 2.5 KB are measured per level.
    static constexpr std::size_t stack_reserve = 64 * 1024;

    NestedCall() noexcept : entered_(++depth_ <= limit && stack_left() >= stack_reserve) {}
    ~NestedCall() { --depth_; }
    NestedCall(const NestedCall&) = delete;
    NestedCall& operator=(const NestedCall&) = delete;

    // False when this call is one too deep; RecursionError is then set.
    bool entered() const noexcept;

private:
    static thread_local int depth_;
    bool entered_;
};

// Runs body() -> PyObject* (null with an exception set on failure) behind the barrier.
template <class Body>
PyObject* fault_barrier(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& fault) {
        raise_panic(fault.what());
    } catch (...) {
        raise_panic(nullptr);
    }
    return nullptr;
}

}  // namespace lorvane
