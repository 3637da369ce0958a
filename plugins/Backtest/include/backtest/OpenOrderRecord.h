// Open orders as the engines present them: the end-of-day open-orders record (columns set by the
// configuration), the columns of the JIT open-order class with the simulator's queue information,
// and the open-order query of a JIT-mode engine.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestTypes.h"
#include "hcx/Field.h"
#include "hcx/OOClass.h"
#include "hcxplugin/OTableStream.h"

namespace hcx {
namespace BacktestPlugin {

class OpenOrderRecordData {
public:
    OpenOrderRecordData(const BacktestConfig& config, bool withYield, bool withQuoteParty);

    // One row's cells from the cursor on, up to the algorithm cells; seqNum takes the counter,
    // which then moves on by one. The caller resets stream.columnIndex after each order.
    void fill(long long id, const std::string& symbol, int direction, long long time, double limitPrice,
              long long orderQty, long long tradeTime, double tradePrice, long long volumeTraded,
              const std::string& label, long long& seqNum);
    // The four algorithm cells, when the record has them.
    void fillAlgorighm(int algoOrderType, long long motherOrderId, int timeInForce, long long expireTime);

    bool withQueuePosition;
    bool withSeqNum;
    bool withTradeSeqNum;
    bool withAlgoOrder;
    bool withOrderInfo;
    bool withYield;
    bool withQuoteParty;
    Schema schema;
    OTableStream stream;
};

// The names and types of the JIT open-order class that carries the simulator's queue information.
std::pair<std::vector<std::string>, std::vector<DATA_TYPE>> prepraeMatchingOpenOrders(bool withQueuePosition);

// One instance of the open-order class per selected order, by ascending id when no ids are
// given, else in the order of the ids (unknown ids skipped). Empty filters select everything;
// orders of algorithm type 8 are never listed.
ConstantSP getOpenOrdersByJIT(const std::string& symbol, const std::vector<long long>& orderIds,
                              const std::string& label, int capacity,
                              const std::unordered_map<long long, GeneralOrderInfo>& orders, HalcyraClassSP cls,
                              const std::vector<Field>& fields);

}  // namespace BacktestPlugin
}  // namespace hcx
