// The layouts of the three output tables. The order-details layout is one list of fields built
// from the configuration: creation checks the user's table against its types and the result
// writer fills its fields, so check and writer can never disagree on the optional columns.
#pragma once

#include <string>
#include <vector>

#include "hcx/Types.h"
#include "mes/MESExtraType.h"

namespace hcx {
namespace MatchingEnginePlugin {

// What one order-details column holds.
enum class DetailField : unsigned char {
    OrderId, Symbol, Direction, SendingTime, LimitPrice, OrderQty, TradeTime, TradePrice, TradeQty, OrderStatus,
    ReceiveTime, Yield, QuoteParty, UserOrderId, RejectText, Position0, Position1, Position2, Position3, Position4,
    OrderTradeFlag, InsertTime, StartMatchTime, EndMatchTime, SeqNum
};

struct DetailColumn {
    DetailField field;
    DATA_TYPE type;
};

bool isCryptoDataType(int dataType);

// The order-details columns in order: the eleven base columns (decimal amounts for crypto), then
// yield (bonds with the yield flag), quoteParty (exchange "CFFEX"), userOrderId, rejectInfo, the
// five queue-position columns, the match-kind column, the three timing columns, and seqNum last.
std::vector<DetailColumn> orderDetailColumns(const Config& config, const std::string& exchange, bool outputSeqNum);
std::vector<DATA_TYPE> typesOf(const std::vector<DetailColumn>& columns);

// The fixed lists, built once when the module loads.
extern const std::vector<DATA_TYPE> ORDER_DETAILS_BASE_TYPES;
extern const std::vector<DATA_TYPE> CRYPTO_ORDER_DETAILS_BASE_TYPES;
extern const std::vector<DATA_TYPE> QUEUE_POSITION_TYPES;
extern const std::vector<DATA_TYPE> CRYPTO_QUEUE_POSITION_TYPES;
extern const std::vector<DATA_TYPE> TIMING_TYPES;
extern const std::vector<DATA_TYPE> COMPOSITE_TYPES;
extern const std::vector<DATA_TYPE> SNAPSHOT_OUTPUT_TYPES;
// Column names of the kind-1 record of the composite output (timing names added when on).
extern const std::vector<std::string> COMPOSITE_ORDER_DETAIL_NAMES;
extern const std::vector<std::string> COMPOSITE_TIMING_NAMES;

// Record kinds of the composite output.
constexpr int COMPOSITE_ORDER_DETAIL = 1;
constexpr int COMPOSITE_SNAPSHOT = 2;

}  // namespace MatchingEnginePlugin
}  // namespace hcx
