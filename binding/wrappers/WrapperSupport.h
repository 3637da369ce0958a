// Helpers shared by the wrapper implementation files: the calling thread's heap, new Python
// objects of a wrapper class, the conversion of Python keys to engine indexes and the operator
// protocol helpers.
#pragma once

#include <memory>
#include <string>

#include "hcx/Constant.h"
#include "wrappers/CorvaneConstant.h"

namespace hcx {
class Heap;
class Table;
}  // namespace hcx

namespace pybind_halcyra {

extern const char* const INVALID_REFERENCE_MESSAGE;  // "Invalid Reference of Object."

// The engine heap of the calling thread's current context.
hcx::Heap* currentHeap();

// A new Python object of class W owning a new W built from `value` (rule 1: a new reference,
// the temporary mark cleared).
template <class W, class... Args>
py::object newWrapper(Args&&... args) {
    return py::cast(std::make_unique<W>(std::forward<Args>(args)...));
}

// How many items a slice of a key selects among: `whole` for a slice that is the whole key, `rows`
// and `columns` for the two items of a matrix's (row, column) key; -1 where the value has no such
// axis a step could walk (a slice there is taken with a step of 1 only).
struct SliceExtents {
    hcx::INDEX whole = -1;
    hcx::INDEX rows = -1;
    hcx::INDEX columns = -1;
    bool stepped = true;  // false: `whole` bounds a range only (an array vector's rows)
};

// Python key -> engine index: a slice's bounds are read as a list reads them; a slice of step 1
// becomes a pair of LONG scalars (a range, read and written in one block, clamped to the extent),
// a slice of another step the INT vector of the positions Python's sequences would select, in
// their order; a tuple an ANY vector of converted items, anything else
// the converter's constant. A step other than 1 where `extents` has no axis is refused
// (ProgrammingError naming `method`), a step of 0 raises ValueError: never read as 1.
hcx::ConstantSP convertIndex(const py::object& key, const SliceExtents& extents = {}, const char* method = "__getitem__");

using EngineBinaryOperator = hcx::ConstantSP (*)(hcx::Heap*, const hcx::ConstantSP&, const hcx::ConstantSP&);
// (self, other) and (other, self): the wrapped result; NotImplemented when the converter refuses
// `other`; NotImplementedError with the engine's message when the engine refuses the types.
// A Python text holding a NUL given to an engine value's method (an index, a key, a value looked for,
// an operand; in a list or a tuple too) is refused, `noun` naming its part ("The index"): converted,
// it would end at the NUL and find or compare another value.
void refuseTextsHoldingNulGiven(const py::object& given, const std::string& noun, const char* method = nullptr);
py::object applyBinaryOperator(EngineBinaryOperator op, const hcx::ConstantSP& self, const py::object& other);
py::object applyReflectedOperator(EngineBinaryOperator op, const py::object& other, const hcx::ConstantSP& self);
// neg / abs with the same mapping of the engine's type refusal.
py::object applyUnaryOperator(EngineBinaryOperator op, const hcx::ConstantSP& self);

// The row of `table` whose column `columnName` first holds `key`; the void constant when none.
hcx::ConstantSP getRowByKey(const hcx::ConstantSP& table, const std::string& columnName, const std::string& key);

// Texts of tables and vectors show their first SHOWN_ITEMS rows or elements, as the engine does.
constexpr hcx::INDEX SHOWN_ITEMS = 1024;
// The note a repr ends with when its text is cut: "2,000 rows, 1,024 shown" (empty when not cut).
std::string cutSizeNote(hcx::INDEX total, const char* unit);

// An engine scalar of a number or truth type (cv.Int(1), cv.Bool(True), a decimal) stands for its
// value, as Python's int, float, bool or Decimal (None for its null), where a door reads numbers by
// value: a script dictionary's values come back as such scalars. Any other value is itself.
py::object plainValue(py::handle value);

// Raises DataError `message` unless `data` is an instance of `type` (a failing test re-raises).
void requireInstance(const py::handle& data, const py::handle& type, const char* message);

// Flips a matrix to VECTOR form for its lifetime, so the positions address it as one flat vector;
// the MATRIX form is back on every path out.
class FlatMatrixView {
public:
    explicit FlatMatrixView(const hcx::ConstantSP& value);
    ~FlatMatrixView();
    FlatMatrixView(const FlatMatrixView&) = delete;
    FlatMatrixView& operator=(const FlatMatrixView&) = delete;

private:
    hcx::Constant* matrix_;
};

}  // namespace pybind_halcyra
