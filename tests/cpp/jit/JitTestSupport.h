// Cells, classes and error capture shared by the JIT runtime suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hcx/Field.h"
#include "hcx/JitClass.h"
#include "hcx/VelocoreValue.h"

namespace jit_test {

using hcx::Velocore::ValueType;
using hcx::Velocore::VelocoreValue;

// Sets the type tag only. The caller must then write the member of value that matches the tag, as
// the helpers below do.
inline VelocoreValue cellOf(ValueType type) {
    VelocoreValue v;
    v.type = type;
    return v;
}
// BOOL and CHAR cells share charVal, so the tag alone tells them apart.
inline VelocoreValue boolCell(char x) { auto v = cellOf(hcx::Velocore::VT_BOOL); v.value.charVal = x; return v; }
inline VelocoreValue charCell(char x) { auto v = cellOf(hcx::Velocore::VT_CHAR); v.value.charVal = x; return v; }
inline VelocoreValue shortCell(short x) { auto v = cellOf(hcx::Velocore::VT_SHORT); v.value.shortVal = x; return v; }
// Takes the tag as an argument because DATE, TIME and SECOND cells also keep their count in
// intVal.
inline VelocoreValue intCell(ValueType type, int x) { auto v = cellOf(type); v.value.intVal = x; return v; }
inline VelocoreValue intCell(int x) { return intCell(hcx::Velocore::VT_INT, x); }
// As with intCell, a TIMESTAMP shares its payload member with LONG.
inline VelocoreValue longCell(ValueType type, long long x) { auto v = cellOf(type); v.value.longVal = x; return v; }
inline VelocoreValue longCell(long long x) { return longCell(hcx::Velocore::VT_LONG, x); }
inline VelocoreValue floatCell(float x) { auto v = cellOf(hcx::Velocore::VT_FLOAT); v.value.floatVal = x; return v; }
inline VelocoreValue doubleCell(double x) { auto v = cellOf(hcx::Velocore::VT_DOUBLE); v.value.doubleVal = x; return v; }
// Passes the bare pointer and adds no reference here, so the caller must keep the object alive
// while the cell is in use.
inline VelocoreValue objectCell(hcx::Constant* object) {
    auto v = cellOf(hcx::Velocore::VT_COUNTER);
    v.value.object = object;
    return v;
}

// The message a call raises, or "<no error>".
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// The order of the fields fixes the attribute indices, starting at 0. Messages show the class as
// 'Backtest::' followed by the name.
inline hcx::HalcyraClassSP makeClass(const std::string& name, const std::vector<hcx::Field>& fields) {
    return hcx::createJitClass(fields, name);
}

}  // namespace jit_test
