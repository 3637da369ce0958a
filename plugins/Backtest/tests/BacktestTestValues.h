// Engine values built in one line for the backtest's configuration and schema tests.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "hcx/AnyVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace bttest {

using namespace hcx;

inline ConstantSP str(const std::string& s) { return new String(s); }
inline ConstantSP i32(int v) { return new Int(v); }
inline ConstantSP i64(long long v) { return new Long(v); }
inline ConstantSP f64(double v) { return new Double(v); }
inline ConstantSP flag(bool v) { return new Bool(v ? 1 : 0); }
inline ConstantSP date(int y, int m, int d) { return new Date(y, m, d); }
inline ConstantSP null() { return new Void(true); }

inline ConstantSP doubles(std::initializer_list<double> values) {
    ConstantSP v = Util::createVector(DT_DOUBLE, static_cast<INDEX>(values.size()));
    INDEX i = 0;
    for (double x : values) v->setDouble(i++, x);
    return v;
}

// What f throws: "function: message" for an argument error, the message otherwise; "ok" when
// nothing is thrown.
inline std::string outcome(const std::function<void()>& f) {
    try {
        f();
    } catch (const IllegalArgumentException& e) {
        return e.getFunctionName() + ": " + e.getMessage();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

inline DictionarySP dictionary(DATA_TYPE keyType = DT_STRING, DATA_TYPE valueType = DT_ANY) {
    return Util::createDictionary(keyType, nullptr, valueType, nullptr);
}

// A table with the given columns; each column a vector of `rows` default values.
inline TableSP table(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types, INDEX rows = 0) {
    return Util::createTable(names, types, rows, rows > 0 ? rows : 1);
}

}  // namespace bttest
