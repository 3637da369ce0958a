// The base operations of the wrapper family: access to the held constant, the null test, the
// refused truth value and int conversion, item access and membership, the unary and binary
// operators and the plain protocol methods of Constant.
#include "wrappers/CorvaneConstant.h"

#include "converter/Converter.h"
#include "converter/KeyText.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "errors/BindExceptions.h"
#include "hcx/Dictionary.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Vector.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/Void.h"
#include "runtime/WithoutGil.h"
#include "wrappers/EscapeUtf8.h"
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
        const std::string refusal = nulKeyRefusal(one);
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

// Every element of a list or tuple (one at least) is an instance of `cls`.
template <class Test>
bool allItems(const py::object& value, const Test& test) {
    const bool list = PyList_CheckExact(value.ptr()), tuple = PyTuple_CheckExact(value.ptr());
    if (!list && !tuple) return false;
    const Py_ssize_t n = list ? PyList_GET_SIZE(value.ptr()) : PyTuple_GET_SIZE(value.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = list ? PyList_GET_ITEM(value.ptr(), i) : PyTuple_GET_ITEM(value.ptr(), i);
        if (!test(py::handle(item))) return false;
    }
    return n > 0;
}

// What a NANOTIMESTAMP place takes as a moment: a datetime (a pandas.Timestamp), a datetime64 or NaT.
bool momentLike(py::handle value) {
    const converter::PyObjs& c = converter::pyObjs();
    return converter::isInstance(value, c.datetime_datetime) || converter::isInstance(value, c.np_datetime64) ||
           converter::isInstance(value, c.pd_NaT_type);
}

// What a NANOTIME place takes as a time of day: a time, or a moment read for it.
bool timeOfDayLike(py::handle value) {
    return converter::isInstance(value, converter::pyObjs().datetime_time) || momentLike(value);
}

// A plain number (a count, or a float's value), never a truth value.
bool plainNumber(py::handle item) {
    return !PyBool_Check(item.ptr()) && (PyLong_Check(item.ptr()) || PyFloat_Check(item.ptr()));
}

// A list or tuple holding such a value, with Nones and plain numbers beside it, converted with the
// place's type as Vector.from_list takes it: untyped, a None or a number beside it would make the
// rest millisecond times. A list holding anything else (a date in a time-of-day place, a text, a
// truth value) is converted as before, so that no element is taken as it would not be alone.
template <class Test>
bool listOf(const py::object& value, const Test& test) {
    bool any = false;
    return allItems(value, [&](py::handle item) {
               if (test(item)) {
                   any = true;
                   return true;
               }
               return item.is_none() || plainNumber(item);
           }) &&
           any;
}

// How a list or tuple stands in a nanosecond place beside the moments (or times of day) `test` takes.
enum class NanoList { Other, Typed, FloatBeside };

// Typed when its other elements convert with the place's type as each would alone: Nones, nulls
// (pandas.NA, NaT) and counts (Python or NumPy integers). A float beside a moment is refused, as it is
// alone; untyped, the list would first be a millisecond TIMESTAMP and cut the moment's nanoseconds.
template <class Test>
NanoList nanoListOf(const py::object& value, const Test& test, py::object& floatBeside) {
    const converter::PyObjs& c = converter::pyObjs();
    const py::object npInteger = c.numpy.attr("integer"), npFloating = c.numpy.attr("floating");
    bool moment = false, other = false;
    const bool any = allItems(value, [&](py::handle item) {
        if (test(item)) {
            moment = true;
        } else if (PyFloat_Check(item.ptr()) || converter::isInstance(item, npFloating)) {
            if (!floatBeside) floatBeside = py::reinterpret_borrow<py::object>(item);
        } else if (!item.is_none() && !converter::isInstance(item, c.pd_NA_type) &&
                   !((PyLong_Check(item.ptr()) && !PyBool_Check(item.ptr())) || converter::isInstance(item, npInteger))) {
            other = true;
        }
        return true;
    });
    if (!any || !moment || other) return NanoList::Other;
    return floatBeside ? NanoList::FloatBeside : NanoList::Typed;
}

// A nanosecond place's list, typed or refused by its float as above; empty for any other list.
template <class Test>
hcx::ConstantSP nanoListFor(const py::object& value, const Test& test, const converter::Type& nanos) {
    py::object floatBeside;
    switch (nanoListOf(value, test, floatBeside)) {
        case NanoList::Typed:
            return converter::Converter::toConstant_Vector(value, nanos, converter::CK_VECTOR, converter::VectorInfo(),
                                                           false);
        case NanoList::FloatBeside:
            // The float is what the write then stores, so the list is refused in the float's own words.
            return converter::Converter::toConstant(floatBeside);
        case NanoList::Other:
            break;
    }
    return hcx::ConstantSP();
}

// A Python time given a nanosecond element or key, as the typed conversion takes it: a datetime
// (a pandas.Timestamp) given NANOTIMESTAMP and a time given NANOTIME keep their digits past the
// millisecond, which the untyped conversion (a millisecond TIMESTAMP or TIME first) would cut; a
// list or tuple of them alike, as Vector.from_list with the type. A datetime, datetime64 or NaT
// given NANOTIME is its time of day, alone or in a list, as from_list and convert_scalar take it.
hcx::ConstantSP toConstantFor(const py::object& value, int type) {
    const converter::PyObjs& c = converter::pyObjs();
    if (type == hcx::DT_NANOTIMESTAMP) {
        const converter::Type nanos(converter::NANOTIMESTAMP, 0);
        if (converter::isInstance(value, c.datetime_datetime))
            return converter::Converter::toConstant_Scalar(value, nanos, true);
        // A date too: alone it is its midnight.
        const auto moment = [&](py::handle item) {
            return momentLike(item) || converter::isInstance(item, c.datetime_date);
        };
        if (hcx::ConstantSP list = nanoListFor(value, moment, nanos)) return list;
    }
    if (type == hcx::DT_NANOTIME) {
        const converter::Type nanos(converter::NANOTIME, 0);
        if (timeOfDayLike(value)) return converter::Converter::toConstant_Scalar(value, nanos, true);
        if (hcx::ConstantSP list = nanoListFor(value, timeOfDayLike, nanos)) return list;
    }
    // A Decimal given a float place is its nearest float, as convert_scalar takes it; untyped it
    // would first have to be a DECIMAL128, which refuses more than 38 places or a positive exponent.
    if (type == hcx::DT_FLOAT || type == hcx::DT_DOUBLE) {
        const converter::Type real(type == hcx::DT_FLOAT ? converter::FLOAT : converter::DOUBLE, 0);
        const auto isDecimal = [&](py::handle item) { return converter::isInstance(item, c.decimal_Decimal); };
        if (isDecimal(value)) return converter::Converter::toConstant_Scalar(value, real, true);
        if (listOf(value, isDecimal))
            return converter::Converter::toConstant_Vector(value, real, converter::CK_VECTOR, converter::VectorInfo(), false);
    }
    return converter::Converter::toConstant(value);
}

// A value written into a decimal place: a Decimal (or a list of them, Nones and plain numbers beside)
// is converted at the place's scale, as from_list with the type takes it. Untyped, a positive exponent
// (1E+2) has no DECIMAL128 scale, and Decimals of several exponents in one list would make a list of
// mixed values. (`in` keeps the Decimal exact instead: it looks for the value, not its rounding.)
hcx::ConstantSP toConstantForWrite(const py::object& value, int type, int scale) {
    if (type == hcx::DT_DECIMAL32 || type == hcx::DT_DECIMAL64 || type == hcx::DT_DECIMAL128) {
        const converter::Type decimal = converter::makeType(type, scale);
        const auto isDecimal = [](py::handle item) {
            return converter::isInstance(item, converter::pyObjs().decimal_Decimal);
        };
        if (isDecimal(value)) return converter::Converter::toConstant_Scalar(value, decimal, true);
        if (listOf(value, isDecimal))
            return converter::Converter::toConstant_Vector(value, decimal, converter::CK_VECTOR, converter::VectorInfo(),
                                                           false);
    }
    return toConstantFor(value, type);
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

// A key of a typed dictionary, as its key type takes it; any other index as before.
hcx::ConstantSP convertKey(const hcx::ConstantSP& self, const py::object& key) {
    if (self->isDictionary() && !PyTuple_Check(key.ptr()) && !PySlice_Check(key.ptr()))
        return toConstantFor(key, keyType(self));
    return convertIndex(key);
}

// A key read from a typed dictionary is taken as a write takes it (the dictionary's own rule, a
// truth value a key and never a count included): moved to the key type where that loses nothing,
// else refused in the write's words; never a quiet miss for a key that is there.
hcx::ConstantSP dictionaryKey(const hcx::ConstantSP& self, const hcx::ConstantSP& key, const char* method) {
    if (!self->isDictionary()) return key;
    try {
        return static_cast<const hcx::Dictionary&>(*self).keyOf(key);
    } catch (...) {
        rethrowAsIndexError(method);
    }
}

// A value looked for in a typed vector is taken as an element write takes it (None a null of the
// vector's type, a text given UUID keys refused): the write into a scratch element of that type.
// A number looked for in a DECIMAL vector is compared exactly instead, as the script's `in` does:
// the write would round 2.251 to 2.25 and find a value that is not there.
hcx::ConstantSP vectorItem(const hcx::ConstantSP& self, const hcx::ConstantSP& item) {
    if (self->getForm() != hcx::DF_VECTOR || self->isArrayVector() || self->getType() == hcx::DT_ANY ||
        !item->isScalar())
        return item;
    if (hcx::isDecimalType(self->getType())) {
        const int category = item->getCategory();
        if (category == hcx::DENARY || category == hcx::FLOATING || category == hcx::INTEGRAL ||
            category == hcx::LOGICAL || item->getType() == hcx::DT_VOID)
            return item;
    }
    try {
        hcx::VectorSP slot = static_cast<const hcx::Vector&>(*self).getInstance(1);
        std::vector<hcx::ConstantSP> args{slot, new hcx::Int(0), item};
        hcx::OperatorImp::fillInPlace(currentHeap(), args);
        return slot->get(0);
    } catch (...) {
        rethrowAsIndexError("__contains__");
    }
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

py::object CorvaneConstant::OperatorGetItem(const py::object& key) const {
    // An empty wrapper raises as every read does, before its key is looked at.
    refuseNonUtf8Key(getConstant(), key, "__getitem__");
    hcx::ConstantSP index = dictionaryKey(getConstant(), convertKey(getConstant(), key), "__getitem__");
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

void CorvaneConstant::OperatorSetItem(const py::object& key, const py::object& value) const {
    const hcx::ConstantSP& self = getConstant();
    refuseNonUtf8Key(self, key, "__setitem__");
    if (self->isDictionary() || (self->getForm() == hcx::DF_VECTOR && !self->isArrayVector()))
        refuseNonUtf8(value, self->getType(), "__setitem__");
    hcx::ConstantSP index = convertKey(self, key);
    // On a dictionary a truth value is a key; only a vector or table reads it as a mask.
    if (self->isDictionary()) index = dictionaryKey(self, index, "__setitem__");
    hcx::ConstantSP newValue = toConstantForWrite(value, elementType(self), self->getExtraParamForType());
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

py::object CorvaneConstant::OperatorContains(const py::object& value) const {
    // The engine's membership test has no meaning for a table: say what to test instead (before
    // any read of its rows).
    if (getConstant()->isTable())
        throw py::type_error("A table does not answer 'in': test a column, as 'x in table[\"sym\"]', "
                             "or its column names, as 'name in table.types'.");
    const hcx::ConstantSP self = readable();
    refuseNonUtf8Key(self, value, "__contains__");
    hcx::ConstantSP item = toConstantFor(value, self->isDictionary() ? keyType(self) : elementType(self));
    item = vectorItem(self, dictionaryKey(self, item, "__contains__"));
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
