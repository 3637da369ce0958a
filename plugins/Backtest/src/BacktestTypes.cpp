/*
 * Moves enums and result figures through streams: order and contract types are read as integers
 * and cast, and a return summary is written as doubles.
 */
#include "backtest/BacktestTypeOps.h"

#include <iostream>

namespace hcx {

IArgStream& operator>>(IArgStream& stream, BacktestPlugin::OrderType& target) {
    int code = 0;
    stream >> code;
    target = static_cast<BacktestPlugin::OrderType>(code);
    return stream;
}

Schema& operator>>(Schema& schema, BacktestPlugin::ContractType& target) {
    // Taken before the read, so the range check applies only when an entry was left: 3 passes, 4
    // is logged and becomes UNKNOWN_CONTRACT_TYPE.
    const bool atEnd = schema.currentIterator >= schema.getIterators().size();
    int code = 0;
    schema >> code;
    if (!atEnd && (code < 0 || code > 3)) {
        std::cerr << "unknown contract type: " << code << std::endl;
        code = BacktestPlugin::UNKNOWN_CONTRACT_TYPE;
    }
    target = static_cast<BacktestPlugin::ContractType>(code);
    return schema;
}

OTableStream& operator<<(OTableStream& stream, const BacktestPlugin::ReturnSummary& s) {
    // Values go in without names, so this order alone decides where each figure lands.
    for (double v : {s.totalReturn, s.annualReturn, s.annualVolatility, s.annualSkew, s.annualKur, s.sharpeRatio,
                     s.maxDrawdown, s.drawdownRatio, s.beta, s.alpha, s.annualExcessReturn, s.turnoverRate,
                     s.dailyWinningRate, s.maxMarginRatio}) {
        stream.setValue(v);
    }
    return stream;
}

}  // namespace hcx
