// One level of a nested conversion. Containers convert one level per call, so a Python container
// holding itself would recurse until the C stack runs out. Python's own recursion guard turns that
// into a RecursionError and honours sys.setrecursionlimit.
#pragma once

#include <pybind11/pybind11.h>

namespace converter {

class NestingGuard {
public:
    explicit NestingGuard(const char* where) {
        if (Py_EnterRecursiveCall(where)) throw pybind11::error_already_set();
    }
    ~NestingGuard() { Py_LeaveRecursiveCall(); }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace converter
