#include "runtime/CryptoOrderNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/DecimalScaling.h"
#include "hcx/ScalarFactory.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace {

// price, lowerLimit, upperLimit, orderQty and slippage, by their place among the twelve fields.
constexpr Py_ssize_t DECIMAL_FIELDS[] = {4, 5, 6, 7, 9};

// The largest raw value of a DECIMAL128, and the most places it holds.
const std::string LARGEST_RAW = "170141183460469231731687303715884105727";
constexpr long long WIDEST_SCALE = 38;
// The places every crypto amount is kept in: a value whose raw at its own places is past
// LARGEST_RAW, with no more places than these, is past that range too.
constexpr long long AMOUNT_SCALE = 8;
// Past this many digits a number is beyond a double's range as well.
constexpr std::size_t DOUBLE_DIGITS = 330;

bool fitsRaw(const std::string& digits) {
    return digits.size() < LARGEST_RAW.size() || (digits.size() == LARGEST_RAW.size() && digits <= LARGEST_RAW);
}

// A number's sign, its digits and its places (0 or more), as it was written.
struct Written {
    bool negative = false;
    std::string digits;
    long long exponent = 0;
};

// The digits of a Decimal written as `text`.
bool readDecimal(py::handle decimal, Written& out) {
    const py::tuple parts = decimal.attr("as_tuple")();
    if (!PyLong_Check(py::object(parts[2]).ptr())) return false;  // NaN, an infinity
    out.negative = parts[0].cast<int>() != 0;
    for (const auto& digit : py::reinterpret_borrow<py::tuple>(parts[1]))
        out.digits.push_back(static_cast<char>('0' + digit.cast<int>()));
    out.exponent = parts[2].cast<long long>();
    return true;
}

// A Decimal; a finite double (a Python float, np.float64) whose shortest decimal that reads back as it
// has eight places at most, as that decimal, the one it was written as, as cash and FLOAT prices are; a NumPy unsigned integer by
// its value whatever its size; an integer LONG can't hold (never a truth value or a timedelta64). False for any other
// value, which the conversion reads as it stands.
bool readWritten(py::handle value, Written& out) {
    const converter::PyObjs& c = converter::pyObjs();
    if (converter::isInstance(value, c.decimal_Decimal)) return readDecimal(value, out);
    if (PyFloat_Check(value.ptr())) {
        const double number = PyFloat_AS_DOUBLE(value.ptr());
        if (!std::isfinite(number) || !readDecimal(c.decimal_Decimal(py::repr(py::float_(number))), out)) return false;
        // One of more places is left to the engine, which takes a double within its own error of an
        // eighth place (0.1 + 0.2) as on it.
        return out.exponent >= -AMOUNT_SCALE;
    }
    // A timedelta64 is a NumPy integer too, but no amount.
    if (PyBool_Check(value.ptr()) || converter::isInstance(value, c.numpy.attr("bool_")) ||
        converter::isInstance(value, c.numpy.attr("timedelta64")))
        return false;
    const bool unsignedNumpy = converter::isInstance(value, c.numpy.attr("unsignedinteger"));
    if (!unsignedNumpy && !PyLong_Check(value.ptr()) && !converter::isInstance(value, c.numpy.attr("integer")))
        return false;
    const py::int_ number(py::reinterpret_borrow<py::object>(value));
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow == 0 && !unsignedNumpy) return false;
    std::string text = py::str(py::handle(number)).cast<std::string>();
    out.negative = text[0] == '-';
    out.digits = out.negative ? text.substr(1) : text;
    return true;
}

// Adds one to a string of digits.
void addOne(std::string& digits) {
    for (auto k = digits.size(); k-- > 0;) {
        if (digits[k] != '9') {
            ++digits[k];
            return;
        }
        digits[k] = '0';
    }
    digits.insert(digits.begin(), '1');
}

hcx::ConstantSP decimalOf(bool negative, const std::string& digits, long long exponent) {
    const std::string text = (negative ? "-" : "") + digits + "E" + std::to_string(exponent);
    return converter::Converter::toConstant(converter::pyObjs().decimal_Decimal(text));
}

// A number past every decimal of eight places: the whole number at or beyond it (away from 0) while
// a DECIMAL128 holds that, else a double as far out (at most 1e300: DOUBLE's least value is its
// null), which the engine refuses alike.
hcx::ConstantSP pastAmounts(const Written& w, const std::string& whole, bool fraction) {
    constexpr double FAR_OUT = 1e300;
    std::string beyond = whole;
    if (fraction) addOne(beyond);
    if (fitsRaw(beyond)) return decimalOf(w.negative, beyond, 0);
    double magnitude = beyond.size() > DOUBLE_DIGITS ? FAR_OUT : std::strtod(beyond.c_str(), nullptr);
    if (magnitude > FAR_OUT) magnitude = FAR_OUT;
    return converter::Converter::toConstant(py::float_(w.negative ? -magnitude : magnitude));
}

// The engine value a decimal field takes for `value`, or null to leave it to the conversion.
hcx::ConstantSP amountOf(py::handle value) {
    Written w;
    if (!readWritten(value, w)) return hcx::ConstantSP();
    // Trailing zeros past the point say nothing of the amount; a positive exponent is made whole.
    while (w.exponent < 0 && w.digits.size() > 1 && w.digits.back() == '0') {
        w.digits.pop_back();
        ++w.exponent;
    }
    if (w.digits == "0") w.exponent = 0;
    if (w.exponent > 0) {
        if (w.digits.size() + static_cast<std::size_t>(w.exponent) > DOUBLE_DIGITS)
            return pastAmounts(w, std::string(DOUBLE_DIGITS + 1, '9'), false);
        w.digits.append(static_cast<std::size_t>(w.exponent), '0');
        w.exponent = 0;
    }
    const long long scale = -w.exponent;
    if (scale <= AMOUNT_SCALE && fitsRaw(w.digits)) return decimalOf(w.negative, w.digits, w.exponent);
    // Past the range at eight places, whatever its places: one past it, as the engine refuses it.
    const long long wholeDigits = static_cast<long long>(w.digits.size()) - scale;
    if (wholeDigits > 0) {
        const auto whole = static_cast<std::size_t>(wholeDigits);
        const std::size_t eight = std::min(w.digits.size(), whole + static_cast<std::size_t>(AMOUNT_SCALE));
        const bool beyondEight = w.digits.find_first_not_of('0', eight) != std::string::npos;
        const std::string raw = w.digits.substr(0, eight);
        if (!fitsRaw(raw) || (raw == LARGEST_RAW && beyondEight))
            return pastAmounts(w, w.digits.substr(0, whole), w.digits.find_first_not_of('0', whole) != std::string::npos);
    }
    // Within it: more places, or digits at its places, than DECIMAL128 holds are the conversion's.
    if (scale > WIDEST_SCALE || !fitsRaw(w.digits)) return hcx::ConstantSP();
    return decimalOf(w.negative, w.digits, w.exponent);
}

bool isDecimalField(Py_ssize_t field) {
    for (const Py_ssize_t decimal : DECIMAL_FIELDS)
        if (decimal == field) return true;
    return false;
}

// One order's fields, its decimal fields' numbers given as the engine values that hold them.
py::object orderWithAmounts(py::handle order) {
    const bool list = PyList_Check(order.ptr());
    const Py_ssize_t fields = PySequence_Fast_GET_SIZE(order.ptr());
    py::list given(fields);
    bool changed = false;
    for (Py_ssize_t field = 0; field < fields; ++field) {
        py::handle value = PySequence_Fast_GET_ITEM(order.ptr(), field);
        hcx::ConstantSP amount = isDecimalField(field) ? amountOf(value) : hcx::ConstantSP();
        changed = changed || !amount.isNull();
        given[static_cast<std::size_t>(field)] = amount.isNull() ? py::reinterpret_borrow<py::object>(value)
                                                                 : CorvaneConstant::wrap(amount);
    }
    if (!changed) return py::reinterpret_borrow<py::object>(order);
    return list ? py::object(given) : py::object(py::tuple(given));
}

// Whether a column's values are read one by one: objects (Decimals, ints past LONG), doubles (each
// the decimal it was written as) and unsigned integers (by value, whatever their size). `kind` and
// `bytes` are the NumPy kind letter and width of its values.
bool amountKind(const std::string& kind, int bytes) { return kind == "O" || kind == "u" || (kind == "f" && bytes == 8); }

// A column's values, as an ANY column of the values each gives alone, its numbers as amountOf reads
// them; null when none is an amount (a column of objects holding none is converted as before).
hcx::ConstantSP amountColumn(const py::list& items, bool objects) {
    const auto rows = static_cast<hcx::INDEX>(items.size());
    std::vector<hcx::ConstantSP> cells(static_cast<std::size_t>(rows));
    bool amounts = false;
    for (hcx::INDEX row = 0; row < rows; ++row) {
        cells[static_cast<std::size_t>(row)] = amountOf(items[static_cast<std::size_t>(row)]);
        amounts = amounts || !cells[static_cast<std::size_t>(row)].isNull();
    }
    if (!amounts && objects) return hcx::ConstantSP();
    hcx::VectorSP values = hcx::Util::createVector(hcx::DT_ANY, rows);
    for (hcx::INDEX row = 0; row < rows; ++row) {
        hcx::ConstantSP& cell = cells[static_cast<std::size_t>(row)];
        // A missing or infinite double is an empty cell, as the column's conversion makes it.
        const py::handle item = items[static_cast<std::size_t>(row)];
        if (cell.isNull() && PyFloat_Check(item.ptr()) && !std::isfinite(PyFloat_AS_DOUBLE(item.ptr())))
            cell = hcx::Util::createNullConstant(hcx::DT_DOUBLE);
        if (cell.isNull()) cell = converter::Converter::toConstant(item);
        values->set(row, cell);
    }
    return values;
}

// A finite double's shortest decimal as a count of eighth places, as amountOf reads it; false where
// that has more places or is past DECIMAL128 at eight places (such a value is read alone). Rounded to
// eight places, a double reads back as itself exactly where its shortest decimal has no more.
bool shortestEighthPlaces(double value, __int128& raw) {
    return hcx::decimal_scaling::fromDouble<__int128>(value, static_cast<int>(AMOUNT_SCALE), raw) &&
           hcx::decimal_scaling::toDouble(raw, static_cast<int>(AMOUNT_SCALE)) == value;
}

// A NumPy column of doubles or unsigned integers whose every value is an amount of eight places
// at most within DECIMAL128's range, read in one pass as that DECIMAL128 column, which the engine
// reads as it reads those amounts one by one; null where any value is not (a NaN, a double of more
// places), to be read value by value.
hcx::ConstantSP eighthPlacesColumn(const py::object& column, const std::string& kind) {
    const auto rows = static_cast<hcx::INDEX>(py::len(column));
    std::vector<__int128> raws(static_cast<std::size_t>(rows));
    if (kind == "u") {
        const py::array_t<unsigned long long, py::array::c_style | py::array::forcecast> values(
            column.attr("to_numpy")(py::arg("dtype") = "uint64"));
        const unsigned long long* data = values.data();
        // 2^64 eighth places are far within DECIMAL128.
        for (hcx::INDEX row = 0; row < rows; ++row) raws[static_cast<std::size_t>(row)] = static_cast<__int128>(data[row]) * 100000000;
    } else {
        const py::array_t<double, py::array::c_style | py::array::forcecast> values(
            column.attr("to_numpy")(py::arg("dtype") = "float64"));
        const double* data = values.data();
        for (hcx::INDEX row = 0; row < rows; ++row)
            if (!shortestEighthPlaces(data[row], raws[static_cast<std::size_t>(row)])) return hcx::ConstantSP();
    }
    hcx::VectorSP amounts(hcx::Util::createVector(hcx::DT_DECIMAL128, rows, rows, true, static_cast<int>(AMOUNT_SCALE)));
    if (rows > 0 && !amounts->setDecimal128(0, static_cast<int>(rows), static_cast<int>(AMOUNT_SCALE), raws.data()))
        return hcx::ConstantSP();
    return amounts;
}

// A frame's column at `field` as a column of amounts, or null to convert it as it is.
hcx::ConstantSP frameAmounts(const py::object& at, Py_ssize_t field) {
    const py::object column = at[py::make_tuple(py::slice(py::none(), py::none(), py::none()), field)];
    const py::object dtype = column.attr("dtype");
    const std::string kind = py::str(dtype.attr("kind"));
    if (!amountKind(kind, py::int_(py::getattr(dtype, "itemsize", py::int_(0))).cast<int>())) return hcx::ConstantSP();
    if (kind != "O" && py::isinstance<py::dtype>(dtype))
        if (hcx::ConstantSP amounts = eighthPlacesColumn(column, kind)) return amounts;
    return amountColumn(column.attr("tolist")(), kind == "O");
}

// The frame converted with its decimal columns of amounts put in after: the rest of it converted as
// before, those columns given zeros meanwhile.
hcx::ConstantSP frameWithAmounts(std::size_t position, py::handle frame, OrderConversion convert) {
    const auto columns = py::len(frame.attr("columns"));
    std::vector<std::pair<int, hcx::ConstantSP>> amounts;
    const py::object at = frame.attr("iloc");
    for (const Py_ssize_t field : DECIMAL_FIELDS) {
        if (static_cast<std::size_t>(field) >= columns) break;
        if (hcx::ConstantSP values = frameAmounts(at, field)) amounts.emplace_back(static_cast<int>(field), values);
    }
    if (amounts.empty()) return convert(position, frame);
    py::object rest = frame.attr("copy")(py::arg("deep") = false);
    const py::object zeros = converter::pyObjs().numpy.attr("zeros")(py::len(frame));
    for (const auto& [field, values] : amounts) rest.attr("isetitem")(field, zeros);
    const hcx::ConstantSP table = convert(position, rest);
    if (table.isNull() || !table->isTable() || table->columns() != static_cast<hcx::INDEX>(columns))
        return convert(position, frame);
    std::vector<std::string> names;
    std::vector<hcx::ConstantSP> values;
    for (hcx::INDEX j = 0; j < table->columns(); ++j) {
        names.push_back(static_cast<hcx::Table&>(*table).getColumnName(static_cast<int>(j)));
        values.push_back(table->getColumn(j));
    }
    for (const auto& [field, column] : amounts) values[static_cast<std::size_t>(field)] = column;
    return hcx::ConstantSP(hcx::Util::createTable(names, values));
}

}  // namespace

hcx::ConstantSP convertCryptoOrders(std::size_t position, py::handle orders, OrderConversion convert) {
    if (PyTuple_Check(orders.ptr()) || PyList_Check(orders.ptr())) return convert(position, orderWithAmounts(orders));
    if (converter::isInstance(orders, converter::pyObjs().pd_DataFrame)) return frameWithAmounts(position, orders, convert);
    return convert(position, orders);
}

}  // namespace pybind_halcyra
