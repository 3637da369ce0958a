#include "runtime/CryptoOrderNumbers.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "hcx/ContainerFactory.h"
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

// A Decimal, or an integer LONG can't hold (a Python or NumPy one, never a truth value); false for
// any other value, which the conversion reads as it stands.
bool readWritten(py::handle value, Written& out) {
    const converter::PyObjs& c = converter::pyObjs();
    if (converter::isInstance(value, c.decimal_Decimal)) {
        const py::tuple parts = value.attr("as_tuple")();
        if (!PyLong_Check(py::object(parts[2]).ptr())) return false;  // NaN, an infinity
        out.negative = parts[0].cast<int>() != 0;
        for (const auto& digit : py::reinterpret_borrow<py::tuple>(parts[1]))
            out.digits.push_back(static_cast<char>('0' + digit.cast<int>()));
        out.exponent = parts[2].cast<long long>();
        return true;
    }
    if (PyBool_Check(value.ptr())) return false;
    const bool integer = PyLong_Check(value.ptr()) || converter::isInstance(value, c.numpy.attr("integer"));
    if (!integer || converter::isInstance(value, c.numpy.attr("bool_"))) return false;
    const py::int_ number(py::reinterpret_borrow<py::object>(value));
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow == 0) return false;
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
    if (scale > WIDEST_SCALE) return hcx::ConstantSP();
    if (fitsRaw(w.digits)) return decimalOf(w.negative, w.digits, w.exponent);
    if (scale > AMOUNT_SCALE) return hcx::ConstantSP();
    const std::size_t wholeDigits = w.digits.size() - static_cast<std::size_t>(scale);
    const bool fraction = w.digits.find_first_not_of('0', wholeDigits) != std::string::npos;
    return pastAmounts(w, w.digits.substr(0, wholeDigits), fraction);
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

// A DataFrame column of objects holding Decimals or integers past LONG, as an ANY column of the
// values each cell gives alone, its numbers as amountOf reads them; null for any other column.
hcx::ConstantSP amountColumn(const py::object& column) {
    if (!py::str(column.attr("dtype").attr("kind")).equal(py::str("O"))) return hcx::ConstantSP();
    const py::list items = column.attr("tolist")();
    const auto rows = static_cast<hcx::INDEX>(items.size());
    std::vector<hcx::ConstantSP> cells(static_cast<std::size_t>(rows));
    bool amounts = false;
    for (hcx::INDEX row = 0; row < rows; ++row) {
        cells[static_cast<std::size_t>(row)] = amountOf(items[static_cast<std::size_t>(row)]);
        amounts = amounts || !cells[static_cast<std::size_t>(row)].isNull();
    }
    if (!amounts) return hcx::ConstantSP();
    hcx::VectorSP values = hcx::Util::createVector(hcx::DT_ANY, rows);
    for (hcx::INDEX row = 0; row < rows; ++row) {
        hcx::ConstantSP& cell = cells[static_cast<std::size_t>(row)];
        if (cell.isNull()) cell = converter::Converter::toConstant(items[static_cast<std::size_t>(row)]);
        values->set(row, cell);
    }
    return values;
}

// The frame converted with its decimal columns of amounts put in after: the rest of it converted as
// before, those columns given zeros meanwhile.
hcx::ConstantSP frameWithAmounts(std::size_t position, py::handle frame, OrderConversion convert) {
    const auto columns = py::len(frame.attr("columns"));
    std::vector<std::pair<int, hcx::ConstantSP>> amounts;
    const py::object at = frame.attr("iloc");
    for (const Py_ssize_t field : DECIMAL_FIELDS) {
        if (static_cast<std::size_t>(field) >= columns) break;
        const py::object column = at[py::make_tuple(py::slice(py::none(), py::none(), py::none()), field)];
        if (hcx::ConstantSP values = amountColumn(column)) amounts.emplace_back(static_cast<int>(field), values);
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
