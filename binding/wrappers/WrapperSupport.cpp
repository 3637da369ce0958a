#include "wrappers/WrapperSupport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/TextsHoldingNul.h"
#include "converter/TypeModelSupport.h"
#include "errors/BindExceptions.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "session/ContextStack.h"

namespace pybind_halcyra {

const char* const INVALID_REFERENCE_MESSAGE = "Invalid Reference of Object.";

hcx::Heap* currentHeap() { return ContextStack::currentHeap(); }

namespace {

hcx::ConstantSP toLongScalar(const py::handle& bound) {
    return converter::Converter::toConstant_Scalar(bound, converter::makeType(hcx::DT_LONG), true);
}

// The engine refused the operand types: Python's NotImplementedError with the engine's text.
[[noreturn]] void raiseNotImplemented(const hcx::IncompatibleTypeException& e) {
    PyErr_SetString(PyExc_NotImplementedError, e.what());
    throw py::error_already_set();
}

// An operand the conversion refused. A NumPy or pandas value would answer in its own way, element by
// element over the engine value's items (`v == np.longdouble(1)` all False), so the refusal is raised
// for it; any other object may still answer the reflected operation.
py::object notConvertedOperand(const py::object& other) {
    const converter::PyObjs& c = converter::pyObjs();
    if (converter::isNumpyValue(other) || converter::isInstance(other, c.pd_Series) ||
        converter::isInstance(other, c.pd_Index) || converter::isInstance(other, c.pd_DataFrame))
        throw;
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
}

}  // namespace

namespace {
std::string withThousands(hcx::INDEX value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
}
}  // namespace

std::string cutSizeNote(hcx::INDEX total, const char* unit) {
    if (total <= SHOWN_ITEMS) return std::string();
    return withThousands(total) + " " + unit + ", " + withThousands(SHOWN_ITEMS) + " shown";
}

namespace {

// A slice's bound as a list reads it: None, an integer or an object with __index__; an integral
// engine scalar is its value (a null one no bound). Anything else raises the list's TypeError.
py::object sliceBound(const py::handle& bound) {
    if (!py::isinstance<CorvaneConstant>(bound)) return py::reinterpret_borrow<py::object>(bound);
    const hcx::ConstantSP& value = bound.cast<const CorvaneConstant&>().getConstant();
    if (!value->isScalar() || value->getCategory() != hcx::INTEGRAL) return py::reinterpret_borrow<py::object>(bound);
    if (value->isNull()) return py::none();
    return py::int_(value->getLong());
}

// The slice with its bounds read as a list reads them; the step as given.
py::object listSlice(const py::object& slice) {
    return py::reinterpret_steal<py::object>(
        PySlice_New(sliceBound(slice.attr("start")).ptr(), sliceBound(slice.attr("stop")).ptr(), slice.attr("step").ptr()));
}

struct SliceBounds {
    Py_ssize_t start = 0, stop = 0, step = 0, count = 0;
};

// Start, stop and step as Python takes them (a step of 0 raises ValueError, as for a list);
// clamped to `extent` items where that is known (>= 0).
SliceBounds sliceBounds(const py::object& slice, hcx::INDEX extent) {
    SliceBounds b;
    if (PySlice_Unpack(slice.ptr(), &b.start, &b.stop, &b.step) < 0) throw py::error_already_set();
    if (extent >= 0) b.count = PySlice_AdjustIndices(extent, &b.start, &b.stop, b.step);
    return b;
}

// A bound of a step-1 slice where no length is known: None is no bound, a number never the LONG null
// (the least Python integer counts as the least number, as a list clamps it).
hcx::ConstantSP openBound(const py::object& bound) {
    if (bound.is_none()) return new hcx::Long(hcx::NULL_LONG);
    Py_ssize_t value = PyNumber_AsSsize_t(bound.ptr(), nullptr);
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    return new hcx::Long(value == PY_SSIZE_T_MIN ? -PY_SSIZE_T_MAX : value);
}

// The positions a slice selects, in Python's order (bounds clamped by sliceBounds).
hcx::ConstantSP steppedPositions(const SliceBounds& b) {
    const Py_ssize_t count = b.count;
    std::vector<int> positions(static_cast<size_t>(count));
    for (Py_ssize_t k = 0; k < count; ++k) positions[static_cast<size_t>(k)] = static_cast<int>(b.start + k * b.step);
    hcx::VectorSP index(hcx::Util::createVector(hcx::DT_INT, 0, static_cast<hcx::INDEX>(count)));
    index->appendInt(positions.data(), static_cast<int>(count));
    return index;
}

hcx::ConstantSP convertIndexItem(const py::object& item, hcx::INDEX extent, bool stepped, const char* method) {
    if (!PySlice_Check(item.ptr())) return converter::Converter::toConstant(item);
    const py::object slice = listSlice(item);
    const SliceBounds b = sliceBounds(slice, extent);
    if (b.step == 1) {
        // A range read and written in one block; its bounds clamped as a list clamps them.
        if (extent >= 0) return hcx::OperatorImp::pair(new hcx::Long(b.start), new hcx::Long(std::max(b.start, b.stop)));
        return hcx::OperatorImp::pair(openBound(slice.attr("start")), openBound(slice.attr("stop")));
    }
    if (extent < 0 || !stepped) {
        throw BindProgrammingException(std::string("Invalid Index for method ") + method + ". A slice of step " + std::to_string(b.step) +
                                       " selects from a vector, a table or a matrix only (an array vector or a "
                                       "pair takes a slice of step 1).");
    }
    return steppedPositions(b);
}

}  // namespace

hcx::ConstantSP convertIndex(const py::object& key, const SliceExtents& extents, const char* method) {
    if (!PyTuple_Check(key.ptr())) return convertIndexItem(key, extents.whole, extents.stepped, method);
    py::tuple items = py::reinterpret_borrow<py::tuple>(key);
    const auto n = static_cast<hcx::INDEX>(items.size());
    hcx::ConstantSP index(hcx::Util::createVector(hcx::DT_ANY, n, n));
    for (hcx::INDEX i = 0; i < n; ++i) {
        const hcx::INDEX extent = n != 2 ? -1 : (i == 0 ? extents.rows : extents.columns);
        index->set(i, convertIndexItem(items[i], extent, true, method));
    }
    return index;
}

void refuseTextsHoldingNulGiven(const py::object& given, const std::string& noun, const char* method) {
    refuseTextsHoldingNul(given, [&](const std::string& why) {
        const std::string refusal = noun + " " + why;
        if (method == nullptr) throw BindProgrammingException(refusal);
        throw BindProgrammingException(std::string("Invalid Index for method ") + method + ". " + refusal);
    });
}

py::object applyBinaryOperator(EngineBinaryOperator op, const hcx::ConstantSP& self, const py::object& other) {
    refuseTextsHoldingNulGiven(other, "The operand");
    try {
        hcx::ConstantSP operand = converter::Converter::toConstant(other);
        return CorvaneConstant::wrap(op(currentHeap(), self, operand));
    } catch (const BindDataException&) {
        return notConvertedOperand(other);
    } catch (const hcx::IncompatibleTypeException& e) {
        raiseNotImplemented(e);
    }
}

py::object applyReflectedOperator(EngineBinaryOperator op, const py::object& other, const hcx::ConstantSP& self) {
    refuseTextsHoldingNulGiven(other, "The operand");
    try {
        hcx::ConstantSP operand = converter::Converter::toConstant(other);
        return CorvaneConstant::wrap(op(currentHeap(), operand, self));
    } catch (const BindDataException&) {
        return notConvertedOperand(other);
    } catch (const hcx::IncompatibleTypeException& e) {
        raiseNotImplemented(e);
    }
}

py::object applyUnaryOperator(EngineBinaryOperator op, const hcx::ConstantSP& self) {
    try {
        return CorvaneConstant::wrap(op(currentHeap(), self, hcx::Expression::void_));
    } catch (const hcx::IncompatibleTypeException& e) {
        raiseNotImplemented(e);
    }
}

hcx::ConstantSP getRowByKey(const hcx::ConstantSP& table, const std::string& columnName, const std::string& key) {
    hcx::Table* t = table.getAs<hcx::Table>();
    hcx::ConstantSP column = t->getColumn(columnName);
    const hcx::INDEX n = column->size();
    // First position whose text equals the key, as the engine's search of a text column gives it.
    for (hcx::INDEX i = 0; i < n; ++i) {
        if (column->getString(i) == key) return t->get(i);
    }
    return hcx::Expression::void_;
}

void requireInstance(const py::handle& data, const py::handle& type, const char* message) {
    int ok = PyObject_IsInstance(data.ptr(), type.ptr());
    if (ok < 0) throw py::error_already_set();
    if (ok == 0) throw BindDataException(message);
}

FlatMatrixView::FlatMatrixView(const hcx::ConstantSP& value) : matrix_(nullptr) {
    if (value->getForm() == hcx::DF_MATRIX) {
        matrix_ = value.get();
        matrix_->setForm(hcx::DF_VECTOR);
    }
}

FlatMatrixView::~FlatMatrixView() {
    if (matrix_) matrix_->setForm(hcx::DF_MATRIX);
}

py::object plainValue(py::handle value) {
    if (py::isinstance<CorvaneScalar>(value)) {
        const auto& scalar = value.cast<const CorvaneScalar&>();
        if (scalar.holdsConstant()) {
            const int category = scalar.getConstant()->getCategory();
            if (category == hcx::LOGICAL || category == hcx::INTEGRAL || category == hcx::FLOATING ||
                category == hcx::DENARY) {
                return scalar.toPython();
            }
        }
    }
    return py::reinterpret_borrow<py::object>(value);
}

}  // namespace pybind_halcyra
