#include "wrappers/WrapperSupport.h"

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

// The step of a slice; 1 when none is given. A step of 0 raises ValueError, as for a list.
Py_ssize_t sliceStep(const py::object& slice) {
    const py::object step = slice.attr("step");
    if (step.is_none()) return 1;
    Py_ssize_t start = 0, stop = 0, value = 0;
    if (PySlice_Unpack(slice.ptr(), &start, &stop, &value) < 0) throw py::error_already_set();
    return value;
}

// The positions a slice of `step` selects among `extent` items, in Python's order.
hcx::ConstantSP steppedPositions(const py::object& slice, hcx::INDEX extent) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(slice.ptr(), &start, &stop, &step) < 0) throw py::error_already_set();
    const Py_ssize_t count = PySlice_AdjustIndices(extent, &start, &stop, step);
    std::vector<int> positions(static_cast<size_t>(count));
    for (Py_ssize_t k = 0; k < count; ++k) positions[static_cast<size_t>(k)] = static_cast<int>(start + k * step);
    hcx::VectorSP index(hcx::Util::createVector(hcx::DT_INT, 0, static_cast<hcx::INDEX>(count)));
    index->appendInt(positions.data(), static_cast<int>(count));
    return index;
}

hcx::ConstantSP convertIndexItem(const py::object& item, hcx::INDEX extent, const char* method) {
    if (!PySlice_Check(item.ptr())) return converter::Converter::toConstant(item);
    const Py_ssize_t step = sliceStep(item);
    if (step == 1) return hcx::OperatorImp::pair(toLongScalar(item.attr("start")), toLongScalar(item.attr("stop")));
    if (extent < 0) {
        throw BindProgrammingException(std::string("Invalid Index for method ") + method + ". A slice of step " + std::to_string(step) +
                                       " selects from a vector, a table or a matrix only (an array vector, a "
                                       "dictionary or a pair takes a slice of step 1).");
    }
    return steppedPositions(item, extent);
}

}  // namespace

hcx::ConstantSP convertIndex(const py::object& key, const SliceExtents& extents, const char* method) {
    if (!PyTuple_Check(key.ptr())) return convertIndexItem(key, extents.whole, method);
    py::tuple items = py::reinterpret_borrow<py::tuple>(key);
    const auto n = static_cast<hcx::INDEX>(items.size());
    hcx::ConstantSP index(hcx::Util::createVector(hcx::DT_ANY, n, n));
    for (hcx::INDEX i = 0; i < n; ++i) {
        const hcx::INDEX extent = n != 2 ? -1 : (i == 0 ? extents.rows : extents.columns);
        index->set(i, convertIndexItem(items[i], extent, method));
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

}  // namespace pybind_halcyra
