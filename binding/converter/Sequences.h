// Python sequences and iterables to vectors, with the element type inference that every inferring
// builder of the converter shares (one pass, a small state: running type, nested flag, best null).
#pragma once

#include <vector>

#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "converter/PyObjs.h"

namespace converter {

// The items of a list or tuple in place, of a one-dimensional NumPy object array through a copy
// of its element pointers (each item referenced, as a list would hold it, so code an element runs
// cannot free another under us), or of any other iterable gathered once into a list.
//
// Built with `readInPlace`, a contiguous object array is read where it lies until pin() takes the
// referenced copy: its reader must call pin() before anything that may run an element's code (any
// element that is not an exact str, int, float, bool or None).
class FastItems {
public:
    explicit FastItems(py::handle iterable, bool readInPlace = false);
    ~FastItems();
    FastItems(const FastItems&) = delete;
    FastItems& operator=(const FastItems&) = delete;
    Py_ssize_t size() const { return size_; }
    py::handle operator[](Py_ssize_t i) const {
        PyObject* item = items_[i];
        return item != nullptr ? item : Py_None;  // a slot made but never filled reads as None
    }
    py::handle object() const { return holder_; }
    void pin() const;
    // Each 0-dimensional array among the items from `first` on read as its one value (referenced
    // here): called where a reader meets one, so that items without any cost nothing.
    void takeZeroDimensionalAsValues(Py_ssize_t first) const;

private:
    void referenceAll() const;

    py::object holder_;
    mutable std::vector<PyObject*> referenced_;
    mutable PyObject** items_ = nullptr;
    Py_ssize_t size_ = 0;
};

// An element whose reading runs no Python code: an exact str, int, float or bool, or None.
inline bool _is_Plain_Element(PyObject* e) {
    return PyUnicode_CheckExact(e) || PyLong_CheckExact(e) || PyFloat_CheckExact(e) || e == Py_None || PyBool_Check(e);
}

// A 0-dimensional NumPy array: one value, no axis (a subclass too).
inline bool _is_Zero_Dimensional(PyObject* e) {
    return PyObject_TypeCheck(e, reinterpret_cast<PyTypeObject*>(pyObjs().np_ndarray.ptr())) &&
           py::detail::array_proxy(e)->nd == 0;
}
// The same for an element of a column, NumPy's array type given: an exact check of its type first,
// a subclass (a masked array, a view) looked for only when the element is of no plain type.
inline bool _is_Zero_Dimensional_Element(PyObject* e, PyTypeObject* ndarray) {
    if (e == nullptr) return false;
    PyTypeObject* const type = Py_TYPE(e);
    if (type != ndarray && (_is_Plain_Element(e) || !PyType_IsSubtype(type, ndarray))) return false;
    return py::detail::array_proxy(e)->nd == 0;
}
// A 0-dimensional array's one value, array[()], read wherever one value is: an array held there is
// not unwrapped again, so an array that holds itself cannot recurse. `obj` itself for any other value.
py::object _one_Value_Of(py::handle obj);
// The value an array of one element stands for wherever one value is read: that element, of an
// array of any number of dimensions (a masked one None, as np.ma.masked is), or the 0-dimensional
// array's one value. An array held there is not unwrapped again; `obj` itself for any other value.
py::object _sole_Value_Of(py::handle obj);
// Refuses an array of more elements or none (of one dimension or more) where one value is read.
void _refuse_Array_As_One_Value(py::handle obj);

// Missing values: None, pandas.NA, pandas.NaT, NumPy's NaT, a float or numpy.float32 that is NaN or
// infinite.
bool _is_Null_Like(py::handle obj);
// A Python int's or NumPy signed integer's least value (-2^63, -128 in an int8): the null marker of
// a form without a missing mask, missing in every type.
bool _is_Integer_Null_Marker(py::handle element);
// NumPy's NaT, of datetime64 or timedelta64: missing as pandas.NaT is, never its text "NaT".
bool _is_Numpy_NaT(py::handle obj);
bool _is_Null_Float(py::handle obj);

// The element probe: classifies `element` and folds it into the scan state. True when the scan
// must stop (ANY, a failed merge, or a nested element).
bool _indicate_Type_Of_Element(py::handle element, Type& running, const CreateKind& kind, bool& nested, bool& isNull,
                               int& bestRank, Type& bestNull);
// The probe over a whole iterable; bestNull when every element is missing (or there is none).
Type _indicate_Type_Of_Iterable(py::handle iterable, const CreateKind& kind, bool& nested, bool& allNull, int& bestRank,
                                Type& bestNull);

// The builder. Sequence form (py::list / py::tuple, read in place), iterable form (py::iterable,
// e.g. sets; `count` is the caller's element count) and the NumPy object array form (py::array).
template <class Elements>
hcx::ConstantSP _create_And_Indicate_As_Vector(const Elements& elements, const Type& type, uint64_t count,
                                               const CreateKind& kind, const VectorInfo& info);
template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::list>(const py::list& elements, const Type& type, uint64_t count,
                                                         const CreateKind& kind, const VectorInfo& info);
template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::tuple>(const py::tuple& elements, const Type& type, uint64_t count,
                                                          const CreateKind& kind, const VectorInfo& info);
template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::iterable>(const py::iterable& elements, const Type& type,
                                                             uint64_t count, const CreateKind& kind,
                                                             const VectorInfo& info);
template <>
hcx::ConstantSP _create_And_Indicate_As_Vector<py::array>(const py::array& elements, const Type& type, uint64_t count,
                                                          const CreateKind& kind, const VectorInfo& info);

hcx::ConstantSP _create_Vector_With_LIST(py::handle list, const Type& type, const CreateKind& kind,
                                         const VectorInfo& info);
hcx::ConstantSP _create_Vector_With_TUPLE(py::handle tuple, const Type& type, const CreateKind& kind,
                                          const VectorInfo& info);

// Steps of the inferring / typed builder over gathered items. `source` is what the ANY and
// array-vector roads iterate. objectArrayRules: a null-only ANY outcome gives an AnyVector under
// kind 1 and is refused under the others (NumPy object arrays).
hcx::ConstantSP buildFromItems(const FastItems& items, py::handle source, const Type& type, uint64_t count,
                               const CreateKind& kind, const VectorInfo& info, bool objectArrayRules);

// Shared by the sequence and object-array builders: the typed build (every element through the
// scalar converter, appended in order) over gathered items.
hcx::ConstantSP buildTypedVector(const FastItems& items, const Type& type, int capacity, const VectorInfo& info);
// The decimal scale of the first element that has one; NO_SCALE when none has. Refusals are
// element errors naming (type, no-scale). `skipped` receives the count of leading elements passed over.
int findDecimalScale(const FastItems& items, const Type& type, const VectorInfo& info, Py_ssize_t& skipped);

}  // namespace converter
