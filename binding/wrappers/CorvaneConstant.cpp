// The base operations of the wrapper family: access to the held constant, the null test, the
// refused truth value and int conversion, item access and membership, the unary and binary
// operators and the plain protocol methods of Constant.
#include "wrappers/CorvaneConstant.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "converter/KeyText.h"
#include "converter/PyObjs.h"
#include "converter/Sequences.h"
#include "converter/SetsDictsTables.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "errors/BindExceptions.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/Dictionary.h"
#include "hcx/Matrix.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/ValueFit.h"
#include "hcx/Void.h"
#include "runtime/WithoutGil.h"
#include "wrappers/DictionaryKeys.h"
#include "wrappers/EscapeUtf8.h"
#include "wrappers/ItemValues.h"
#include "wrappers/TimeOfDayCounts.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

const char* const TRUTH_VALUE_MESSAGE = "The truth value of a Constant is ambigous.";
const char* const INT_CONVERSION_MESSAGE = "Conversion to python int is not supported.";

// Reading and assigning items report engine failures as ProgrammingError naming the method.
[[noreturn]] void rethrowAsIndexError(const char* method) {
    try {
        throw;
    } catch (const hcx::RuntimeException& e) {
        throw BindProgrammingException(std::string("Invalid Index for method ") + method + ". " + e.what());
    } catch (...) {
        throw BindProgrammingException(std::string("Invalid Index for method ") + method + ".");
    }
}

// Bytes given a STRING or SYMBOL place must be UTF-8 text, as on every conversion form: kept, the
// invalid bytes would be dropped on the way back and two distinct keys would become one.
void refuseNonUtf8(const py::object& obj, int type, const char* method) {
    if (!PyBytes_Check(obj.ptr()) || (type != hcx::DT_STRING && type != hcx::DT_SYMBOL)) return;
    try {
        converter::refuseNonUtf8Bytes(obj, std::string_view(PyBytes_AS_STRING(obj.ptr()),
                                                             static_cast<size_t>(PyBytes_GET_SIZE(obj.ptr()))),
                                      type == hcx::DT_SYMBOL ? converter::SYMBOL : converter::STRING);
    } catch (...) {
        rethrowAsIndexError(method);
    }
}

// The key type a Python key is checked against: a dictionary's keys only.
void refuseNonUtf8Key(const hcx::ConstantSP& self, const py::object& key, const char* method) {
    if (!self->isDictionary()) return;
    const int keyType = static_cast<const hcx::Dictionary&>(*self).getKeyType();
    refuseNonUtf8(key, keyType, method);
    if (keyType != hcx::DT_STRING && keyType != hcx::DT_SYMBOL) return;
    const auto refuse = [&](py::handle one) {
        const std::string refusal = nulKeyRefusal(converter::_one_Value_Of(one), keyType);
        if (!refusal.empty())
            throw BindProgrammingException(std::string("Invalid Index for method ") + method + ". " + refusal);
    };
    refuse(key);
    // Several keys at once: a list, a tuple, a NumPy array or a pandas Series of them.
    if (PyList_Check(key.ptr()) || PyTuple_Check(key.ptr())) {
        for (const auto& one : py::reinterpret_borrow<py::sequence>(key)) refuse(one);
    } else if (py::hasattr(key, "dtype") && py::hasattr(key, "tolist")) {
        py::object many = key.attr("tolist")();
        if (PyList_Check(many.ptr()))
            for (const auto& one : py::reinterpret_borrow<py::sequence>(many)) refuse(one);
    }
}

// What a text given as an index names: a table's column, a dictionary's key, else an element.
std::string indexNoun(const hcx::ConstantSP& self) {
    if (self->isTable()) return "The column name";
    return self->isDictionary() ? "The key" : "The index";
}

// The element type an item write or `in` takes a value as: a vector's or matrix's own, a
// dictionary's values; none for other forms.
int elementType(const hcx::ConstantSP& self) {
    const int form = self->getForm();
    return self->isDictionary() || ((form == hcx::DF_VECTOR || form == hcx::DF_MATRIX) && !self->isArrayVector())
               ? self->getType()
               : hcx::DT_VOID;
}

int keyType(const hcx::ConstantSP& self) {
    return self->isDictionary() ? static_cast<const hcx::Dictionary&>(*self).getKeyType() : hcx::DT_VOID;
}

// The axes a slice's step walks on self: a vector's items, a table's `rows` (as the reader sees
// them), a matrix's columns, or its rows and columns given both. An array vector reads a range only.
SliceExtents sliceExtents(const hcx::ConstantSP& self, hcx::INDEX rows) {
    SliceExtents extents;
    if (self->isArrayVector()) {
        extents.whole = rows;
        extents.stepped = false;
    } else if (self->getForm() == hcx::DF_MATRIX) {
        extents.rows = self->rows();
        extents.columns = self->columns();
        extents.whole = extents.columns;
    } else if (self->isTable() || (self->getForm() == hcx::DF_VECTOR && !self->isArrayVector())) {
        extents.whole = rows;
    }
    return extents;
}

// The engine objects whose items `value` holds: itself, and a table's columns.
std::vector<const hcx::Constant*> dataOf(const hcx::ConstantSP& value) {
    std::vector<const hcx::Constant*> held{value.get()};
    if (value->isTable())
        for (hcx::INDEX i = 0; i < value->columns(); ++i) held.push_back(value->getColumn(i).get());
    return held;
}

bool sharesData(const hcx::ConstantSP& a, const hcx::ConstantSP& b) {
    if (a.isNull() || b.isNull() || a->isScalar() || b->isScalar()) return false;
    const std::vector<const hcx::Constant*> mine = dataOf(a), theirs = dataOf(b);
    return std::find_first_of(mine.begin(), mine.end(), theirs.begin(), theirs.end()) != mine.end();
}

bool holdsSlice(const py::object& key) {
    if (PySlice_Check(key.ptr())) return true;
    if (!PyTuple_Check(key.ptr())) return false;
    for (const py::handle item : py::reinterpret_borrow<py::tuple>(key))
        if (PySlice_Check(item.ptr())) return true;
    return false;
}

// A NumPy array of two or more dimensions as its elements in NumPy's own order, row after row (read
// as a matrix it would go column by column), and an engine Matrix so too (it holds its columns one
// after another), so that either pairs with the other cell by cell; any other value as given.
py::object inRowOrder(const py::object& value) {
    if (converter::isInstance(value, converter::pyObjs().np_ndarray) && py::reinterpret_borrow<py::array>(value).ndim() > 1)
        return value.attr("ravel")();
    hcx::ConstantSP held;
    if (!converter::_try_Get_Constant(value, held) || held.isNull() || held->getForm() != hcx::DF_MATRIX) return value;
    const auto* matrix = dynamic_cast<const hcx::Matrix*>(held.get());
    if (matrix == nullptr) return value;
    const hcx::INDEX rows = matrix->rows(), columns = matrix->columns();
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(rows * columns));
    for (hcx::INDEX row = 0; row < rows; ++row)
        for (hcx::INDEX column = 0; column < columns; ++column) order.push_back(column * rows + row);
    hcx::VectorSP positions(hcx::Util::createVector(hcx::DT_INT, static_cast<hcx::INDEX>(order.size())));
    if (!order.empty()) positions->setInt(0, static_cast<int>(order.size()), order.data());
    return CorvaneConstant::wrap(matrix->getDataVector()->get(positions));
}

// A key of a typed dictionary, as its key type takes it; any other index as before. `rows` counts
// the items a slice's step walks (read only for a slice or a tuple).
hcx::ConstantSP convertKey(const hcx::ConstantSP& self, const py::object& key, const char* method,
                           const std::function<hcx::INDEX()>& rows) {
    // A slice has no meaning among a dictionary's keys (its bounds would be read, or written, as keys).
    if (self->isDictionary() && holdsSlice(key))
        throw BindProgrammingException(std::string("Invalid Index for method ") + method +
                                       ". A dictionary takes no slice: give its keys one at a time, or read to_dict().");
    // Several keys in a tuple are read as in a list, and an array of two or more dimensions as its
    // elements in a row: a read, a write and `in` then find the same keys.
    if (self->isDictionary()) return toConstantFor(keysAsRead(inRowOrder(key), keyType(self)), keyType(self));
    if (!PySlice_Check(key.ptr()) && !PyTuple_Check(key.ptr())) return convertIndex(key);
    return convertIndex(key, sliceExtents(self, rows()), method);
}

// A key read from a typed dictionary is taken as a write takes it (the dictionary's own rule, a
// truth value a key and never a count included): moved to the key type where that loses nothing,
// else refused in the write's words; never a quiet miss for a key that is there.
hcx::ConstantSP dictionaryKey(const hcx::ConstantSP& self, const hcx::ConstantSP& key, const char* method) {
    if (!self->isDictionary()) return key;
    try {
        return castKeys(self, key);
    } catch (...) {
        rethrowAsIndexError(method);
    }
}

// Whether a typed dictionary reads this one key as the same moment in its key unit.
bool readsMomentOf(const hcx::ConstantSP& self, const hcx::ConstantSP& key) {
    return self->isDictionary() && key->isScalar() && hcx::temporalUnitsDiffer(keyType(self), key->getType());
}

// A value looked for in a typed vector is taken as an element write takes it (None a null of the
// vector's type, a text given UUID keys refused): the write into a scratch element of that type. A
// VOID vector (nulls only) takes no value: any one is looked for as given. A typed set's keys are
// looked for alike, through a scratch element of their type, so that a value one refuses the other
// does not answer.
// A number looked for in a DECIMAL vector is compared exactly instead, as the script's `in` does:
// the write would round 2.251 to 2.25 and find a value that is not there.
hcx::ConstantSP vectorItem(const hcx::ConstantSP& self, const hcx::ConstantSP& item) {
    const bool set = self->isSet();
    // A matrix's cells are looked for as a vector's elements are.
    const bool matrix = self->getForm() == hcx::DF_MATRIX;
    if ((!set && !matrix && (self->getForm() != hcx::DF_VECTOR || self->isArrayVector())) || self->getType() == hcx::DT_ANY ||
        self->getType() == hcx::DT_VOID || !item->isScalar())
        return item;
    if (hcx::isDecimalType(self->getType())) {
        const int category = item->getCategory();
        if (category == hcx::DENARY || category == hcx::FLOATING || category == hcx::INTEGRAL ||
            category == hcx::LOGICAL || item->getType() == hcx::DT_VOID)
            return item;
    }
    try {
        hcx::VectorSP slot = set || matrix ? hcx::VectorSP(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(self->getType()), 1, 1, true,
                                                                         self->getExtraParamForType()))
                                 : static_cast<const hcx::Vector&>(*self).getInstance(1);
        std::vector<hcx::ConstantSP> args{slot, new hcx::Int(0), item};
        hcx::OperatorImp::fillInPlace(currentHeap(), args);
        return slot->get(0);
    } catch (...) {
        rethrowAsIndexError("__contains__");
    }
}

// A value looked for among a typed set's keys is taken as a vector of the keys' type takes it: a
// number the keys cannot hold exactly (40000 among SHORT keys, 1.5 among INT keys) is refused rather
// than answered absent; a value of another kind is left to the set's own refusal.
hcx::ConstantSP setKey(const hcx::ConstantSP& self, hcx::ConstantSP item) {
    const int type = self->getType(), category = hcx::Util::getCategory(static_cast<hcx::DATA_TYPE>(type));
    if (!item->isScalar() || hcx::temporalUnitsDiffer(type, item->getType()) ||
        (!hcx::isNumericCategory(category) && category != hcx::TEMPORAL))
        return item;
    const hcx::ConstantSP keys(
        hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(type), 0, 0, true, self->getExtraParamForType()));
    std::string refusal;
    if (hcx::crossIntoVector(*keys, item, refusal) == hcx::VectorCrossing::REFUSED)
        throw BindProgrammingException("Invalid Index for method __contains__. " + refusal);
    return item;
}

}  // namespace

CorvaneConstant::CorvaneConstant(const hcx::ConstantSP& value) : constant_(value) {
    if (constant_) constant_->setTemporary(false);
}

CorvaneConstant::~CorvaneConstant() = default;

const hcx::ConstantSP& CorvaneConstant::getConstant() const {
    if (constant_.isNull()) throw BindInterfaceException(INVALID_REFERENCE_MESSAGE);
    return constant_;
}

namespace {

// A table other threads append to (one with a lock) is read through a copy of its rows, taken
// without the GIL: a statement holding the lock may be waiting for it. (A table of transactions
// never gets here: readable() gave a copy of its rows already.)
bool readThroughCopy(const hcx::ConstantSP& value) {
    return value->isTable() && static_cast<const hcx::Table&>(*value).getLock() != nullptr;
}

}  // namespace

hcx::ConstantSP CorvaneConstant::readable() const { return getConstant(); }

long long CorvaneConstant::readableSize() const { return readable()->size(); }

std::string CorvaneConstant::textOf(const hcx::ConstantSP& value) {
    if (!readThroughCopy(value)) return helper::escapeInvalidUtf8(value->getString());
    hcx::ConstantSP copy = withoutGil([&] { return hcx::copyIfShared(static_cast<const hcx::Table&>(*value)); });
    return helper::escapeInvalidUtf8(copy->getString());
}

std::string CorvaneConstant::getString() const { return textOf(readable()); }

bool CorvaneConstant::isNull() const { return getConstant()->isNull(); }

bool CorvaneConstant::OperatorBool() const { throw BindNotSupportedException(TRUTH_VALUE_MESSAGE); }

py::object CorvaneConstant::OperatorInt() const { throw BindNotSupportedException(INT_CONVERSION_MESSAGE); }

hcx::ConstantSP CorvaneConstant::readColumn(const hcx::ConstantSP&) const { return hcx::ConstantSP(); }

py::object CorvaneConstant::OperatorGetItem(const py::object& given) const {
    // A 0-dimensional array is its one value here too, as a key or an index.
    const py::object key = converter::_one_Value_Of(given);
    // An empty wrapper raises as every read does, before its key is looked at.
    refuseNonUtf8Key(getConstant(), key, "__getitem__");
    refuseTextsHoldingNulGiven(key, indexNoun(getConstant()), "__getitem__");
    const auto seenRows = [this] { return static_cast<hcx::INDEX>(readableSize()); };
    hcx::ConstantSP index = convertKey(getConstant(), key, "__getitem__", seenRows);
    // A time of another unit is read as `in` looks it up, the same moment: one the key type can't
    // hold (10:00 among days) is not there, rather than refused as its write is.
    if (!readsMomentOf(getConstant(), index)) index = dictionaryKey(getConstant(), index, "__getitem__");
    if (getConstant()->isDictionary() && index->isVector()) {
        // Several keys: each null judged as the read of it alone, so a key's neighbours never change its answer.
        try {
            refuseNullKeysAsRead(getConstant(), index, key);
        } catch (...) {
            rethrowAsIndexError("__getitem__");
        }
    }
    try {
        if (hcx::ConstantSP column = readColumn(index)) return wrap(column);
    } catch (...) {
        rethrowAsIndexError("__getitem__");
    }
    const hcx::ConstantSP self = readable();
    try {
        if (readThroughCopy(self)) {
            hcx::Heap* heap = currentHeap();
            return wrap(withoutGil([&] { return hcx::OperatorImp::at(heap, self, index); }));
        }
        return wrap(hcx::OperatorImp::at(currentHeap(), self, index));
    } catch (...) {
        rethrowAsIndexError("__getitem__");
    }
}

void CorvaneConstant::OperatorSetItem(const py::object& givenKey, const py::object& givenValue) const {
    const hcx::ConstantSP& self = getConstant();
    const py::object key = converter::_one_Value_Of(givenKey), value = converter::_one_Value_Of(givenValue);
    refuseNonUtf8Key(self, key, "__setitem__");
    refuseTextsHoldingNulGiven(key, indexNoun(self), "__setitem__");
    if (self->isDictionary() || (self->getForm() == hcx::DF_VECTOR && !self->isArrayVector()))
        refuseNonUtf8(value, self->getType(), "__setitem__");
    hcx::ConstantSP index = convertKey(self, key, "__setitem__", [&self] { return self->size(); });
    // On a dictionary a truth value is a key; only a vector or table reads it as a mask.
    if (self->isDictionary()) {
        const hcx::ConstantSP given = index;
        index = dictionaryKey(self, index, "__setitem__");
        // Judged after the cast, as the makers judge their keys: a null or a merge it made.
        try {
            refuseLostKeys(self, given, index, key);
        } catch (...) {
            rethrowAsIndexError("__setitem__");
        }
    }
    // One key of a dictionary of typed values takes one value: an array of one element is that
    // element, as one value is read everywhere (an ANY value keeps the array as a vector).
    const bool oneTypedValue = self->isDictionary() && index->isScalar() && self->getType() != hcx::DT_ANY;
    // Several keys take their values in the order the keys are read: an array of values of two or
    // more dimensions row after row too, so key [i][j] gets value [i][j].
    const py::object values = self->isDictionary() && !index->isScalar() ? inRowOrder(value) : value;
    hcx::ConstantSP newValue;
    if (self->isArrayVector()) {
        // Rows read value by value are refused by the element rule as the write refuses them.
        try {
            if (index->isScalar()) newValue = engineVectorAsOneRow(values);
            if (!newValue)
                newValue = index->isScalar()
                               ? toConstantForOneRow(values, self->getType(), self->getExtraParamForType())
                               : toConstantForRows(values, self->getType(), self->getExtraParamForType());
        } catch (const BindBaseException&) {
            throw;
        } catch (const hcx::RuntimeException&) {
            rethrowAsIndexError("__setitem__");
        }
    } else {
        // A NumPy time array written at several places is read as from_numpy reads it; one value at
        // one place keeps the scalar's reading.
        if (!index->isScalar()) newValue = timeArrayAsCounts(values, elementType(self), self->getExtraParamForType());
        if (!newValue)
            newValue = toConstantForWrite(oneTypedValue ? converter::_sole_Value_Of(values) : values, elementType(self),
                                          self->getExtraParamForType());
    }
    // A write reads its value (and its positions) while it overwrites self: one that is self, or
    // holds a column of it, is read from a copy, as a list copies itself given to its own slice.
    if (sharesData(newValue, self)) newValue = newValue->getValue();
    if (sharesData(index, self)) index = index->getValue();
    try {
        if (index->getType() != hcx::DT_BOOL || self->isDictionary()) {
            std::vector<hcx::ConstantSP> args{self, index, newValue};
            hcx::OperatorImp::fillInPlace(currentHeap(), args);
            return;
        }
        // A mask: assign at the positions where it is true, a matrix (and a mask made from one)
        // addressed as one flat vector.
        FlatMatrixView flat(self);
        FlatMatrixView flatMask(index);
        std::vector<hcx::ConstantSP> args{self, hcx::OperatorImp::at(index, hcx::Expression::void_), newValue};
        hcx::OperatorImp::fillInPlace(currentHeap(), args);
    } catch (...) {
        rethrowAsIndexError("__setitem__");
    }
}

py::object CorvaneConstant::OperatorContains(const py::object& given) const {
    // An array of one element is looked for as that element: one value, as everywhere one is read.
    const py::object value = converter::_sole_Value_Of(given);
    // An array of more elements or none is no one value: refused as everywhere one is read, before
    // the engine's element-wise `in` makes a vector of answers of it.
    if (value.ptr() == given.ptr()) converter::_refuse_Array_As_One_Value(given);
    // The engine's membership test has no meaning for a table: say what to test instead (before
    // any read of its rows).
    if (getConstant()->isTable())
        throw py::type_error("A table does not answer 'in': test a column, as 'x in table[\"sym\"]', "
                             "or its column names, as 'name in table.types'.");
    const hcx::ConstantSP self = readable();
    refuseNonUtf8Key(self, value, "__contains__");
    refuseTextsHoldingNulGiven(value, "The value", "__contains__");
    // A Decimal is looked for in a decimal vector exactly, whatever its exponent: none with more places
    // than any decimal holds can be there.
    bool findable = true;
    hcx::ConstantSP item;
    if (!self->isDictionary() && hcx::isDecimalType(elementType(self))) item = exactDecimalForIn(value, findable);
    if (!findable) return wrap(hcx::ConstantSP(new hcx::Bool(0)));
    const int held = self->isDictionary() ? keyType(self) : self->isSet() ? self->getType() : elementType(self);
    // A vector or a set looks for a value as a write of it takes it: a truth value is no number there
    // (a dictionary's number keys take it as 1 or 0).
    if (!self->isDictionary()) refuseTruthValuesForNumber(value, held);
    if (!item) item = toConstantFor(value, held);
    // A list, tuple, set, Series or engine vector (of one element too) is no one value either:
    // refused as convert_scalar refuses it, rather than answered element-wise.
    if (!item->isScalar()) {
        converter::Converter::toConstant_Scalar(value, converter::TYPE_UNKNOWN, true);
        converter::_throw_Data_Error("Cannot convert " + converter::pyStr(py::type::of(value)) +
                                     " to Scalar: 'in' looks for one value.");
    }
    // A key is judged by the dictionary's own key reading below.
    if (!self->isDictionary()) refuseCountsPastTheDay(item, held);
    // A time of another unit is looked for as the same moment, never written: one the held unit
    // can't hold (10:00 among days) is simply not there, as the script's `in` answers.
    if (!hcx::temporalUnitsDiffer(held, item->getType())) item = vectorItem(self, dictionaryKey(self, item, "__contains__"));
    if (self->isSet()) item = setKey(self, item);
    return wrap(hcx::OperatorImp::in(currentHeap(), item, self));
}

py::object CorvaneConstant::OperatorNeg() const { return applyUnaryOperator(hcx::OperatorImp::neg, readable()); }
py::object CorvaneConstant::OperatorAbs() const { return applyUnaryOperator(hcx::OperatorImp::abs, readable()); }

#define CORVANE_FORWARD_OPERATOR(Name, engineOp)                                              \
    py::object CorvaneConstant::Name(const py::object& other) const {                         \
        return applyBinaryOperator(hcx::OperatorImp::engineOp, readable(), other);            \
    }
#define CORVANE_REFLECTED_OPERATOR(Name, engineOp)                                            \
    py::object CorvaneConstant::Name(const py::object& other) const {                         \
        return applyReflectedOperator(hcx::OperatorImp::engineOp, other, readable());         \
    }

CORVANE_FORWARD_OPERATOR(OperatorAdd, add)
CORVANE_REFLECTED_OPERATOR(OperatorAddR, add)
CORVANE_FORWARD_OPERATOR(OperatorSub, sub)
CORVANE_REFLECTED_OPERATOR(OperatorSubR, sub)
CORVANE_FORWARD_OPERATOR(OperatorMul, multiply)
CORVANE_REFLECTED_OPERATOR(OperatorMulR, multiply)
CORVANE_FORWARD_OPERATOR(OperatorTrueDiv, ratio)
CORVANE_REFLECTED_OPERATOR(OperatorTrueDivR, ratio)
CORVANE_FORWARD_OPERATOR(OperatorFloorDiv, divide)
CORVANE_REFLECTED_OPERATOR(OperatorFloorDivR, divide)
CORVANE_FORWARD_OPERATOR(OperatorMod, mod)
CORVANE_REFLECTED_OPERATOR(OperatorModR, mod)
CORVANE_FORWARD_OPERATOR(OperatorPow, power)
CORVANE_REFLECTED_OPERATOR(OperatorPowR, power)
CORVANE_FORWARD_OPERATOR(OperatorLT, lt)
CORVANE_FORWARD_OPERATOR(OperatorLE, le)
CORVANE_FORWARD_OPERATOR(OperatorEQ, equal)
CORVANE_FORWARD_OPERATOR(OperatorNE, ne)
CORVANE_FORWARD_OPERATOR(OperatorGT, gt)
CORVANE_FORWARD_OPERATOR(OperatorGE, ge)
CORVANE_FORWARD_OPERATOR(OperatorAnd, bitAnd)
CORVANE_REFLECTED_OPERATOR(OperatorAndR, bitAnd)
CORVANE_FORWARD_OPERATOR(OperatorOr, bitOr)
CORVANE_REFLECTED_OPERATOR(OperatorOrR, bitOr)
CORVANE_FORWARD_OPERATOR(OperatorXor, bitXor)
CORVANE_REFLECTED_OPERATOR(OperatorXorR, bitXor)

#undef CORVANE_FORWARD_OPERATOR
#undef CORVANE_REFLECTED_OPERATOR

py::int_ CorvaneConstant::OperatorLen() const { return py::int_(readableSize()); }

// The object's identity, not a read of its rows: the same for the object's whole life.
py::int_ CorvaneConstant::OperatorHash() const { return py::int_(static_cast<unsigned long long>(getConstant()->hash())); }

py::object CorvaneConstant::OperatorCopy() const {
    const hcx::ConstantSP self = readable();
    // A shared table is copied under its lock, which is never waited for holding the GIL.
    if (readThroughCopy(self)) return wrap(withoutGil([&] { return hcx::OperatorImp::copy(self, hcx::Expression::void_); }));
    return wrap(hcx::OperatorImp::copy(self, hcx::Expression::void_));
}

py::object CorvaneConstant::OperatorDeepCopy(const py::dict&) const {
    const hcx::ConstantSP self = readable();
    hcx::Heap* heap = currentHeap();
    if (readThroughCopy(self)) {
        return wrap(withoutGil([&] { return hcx::OperatorImp::deepCopy(heap, self, hcx::Expression::void_); }));
    }
    return wrap(hcx::OperatorImp::deepCopy(heap, self, hcx::Expression::void_));
}

}  // namespace pybind_halcyra
