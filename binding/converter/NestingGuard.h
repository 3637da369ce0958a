// One level of a nested conversion. Containers convert one level per call, so a Python container
// holding itself would recurse until the C stack runs out. Python's own recursion guard turns that
// into a RecursionError and honours sys.setrecursionlimit; a raised limit lets the recursion pass
// the depth the C stack can take, so the converter also stops at its own depth, with a DataError.
#pragma once

#include <pybind11/pybind11.h>

#include "errors/BindExceptions.h"

namespace converter {

class NestingGuard {
public:
    // Far deeper than any data nests, and a small share of a thread's stack (about 1 KiB a level).
    static constexpr int MAX_DEPTH = 1000;

    explicit NestingGuard(const char* where) {
        if (depth() >= MAX_DEPTH)
            throw pybind_halcyra::BindDataException("Cannot convert a value nested more than " + std::to_string(MAX_DEPTH) +
                                                    " levels deep.");
        if (Py_EnterRecursiveCall(where)) throw pybind11::error_already_set();
        ++depth();
    }
    ~NestingGuard() {
        --depth();
        Py_LeaveRecursiveCall();
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    static int& depth() {
        thread_local int levels = 0;
        return levels;
    }
};

}  // namespace converter
