/*
 * Defines the column layouts of the engine's output tables and assembles the order detail layout
 * from the configuration. The base columns come first and each enabled option appends its own
 * block in a fixed order. Each column is kept as a field paired with its type, so whoever checks a
 * table and whoever writes it can work from the same list.
 */
#include "mes/OutputTables.h"

namespace hcx {
namespace MatchingEnginePlugin {

// Pairs by index with BASE_FIELDS in orderDetailColumns: the entry at index 4, DT_DOUBLE, is the
// limit price. Moving an entry here means moving it there.
const std::vector<DATA_TYPE> ORDER_DETAILS_BASE_TYPES{DT_LONG,   DT_STRING, DT_INT,  DT_TIMESTAMP,
                                                      DT_DOUBLE, DT_LONG,   DT_TIMESTAMP, DT_DOUBLE,
                                                      DT_LONG,   DT_INT,    DT_NANOTIMESTAMP};
// Same fields in the same order as the list above; prices and quantities are decimals here, at
// indexes 4, 5, 7 and 8.
const std::vector<DATA_TYPE> CRYPTO_ORDER_DETAILS_BASE_TYPES{
    DT_LONG,       DT_STRING,     DT_INT,        DT_TIMESTAMP, DT_DECIMAL128, DT_DECIMAL128,
    DT_TIMESTAMP,  DT_DECIMAL128, DT_DECIMAL128, DT_INT,       DT_NANOTIMESTAMP};
const std::vector<DATA_TYPE> QUEUE_POSITION_TYPES{DT_LONG, DT_LONG, DT_LONG, DT_LONG, DT_INT};
const std::vector<DATA_TYPE> CRYPTO_QUEUE_POSITION_TYPES{DT_DECIMAL128, DT_DECIMAL128, DT_DECIMAL128, DT_DECIMAL128,
                                                         DT_INT};
const std::vector<DATA_TYPE> TIMING_TYPES{DT_TIMESTAMP, DT_NANOTIMESTAMP, DT_NANOTIMESTAMP};
const std::vector<DATA_TYPE> COMPOSITE_TYPES{DT_INT, DT_BLOB};
// Adding ARRAY_TYPE_BASE to a scalar type gives the matching array type, so the four cast entries
// hold a list in each row.
const std::vector<DATA_TYPE> SNAPSHOT_OUTPUT_TYPES{
    DT_STRING,
    DT_TIMESTAMP,
    DT_DOUBLE,
    DT_DOUBLE,
    DT_LONG,
    DT_LONG,
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE),
    DT_DOUBLE,
    DT_DOUBLE,
    DT_DOUBLE};
// Names for the eleven base columns, in the same order as the base types.
const std::vector<std::string> COMPOSITE_ORDER_DETAIL_NAMES{
    "OrderSysID", "Symbol",    "Direction",  "SendingTime", "LimitPrice",      "VolumeTotalOriginal",
    "TradeTime",  "TradePrice", "VolumeTraded", "OrderStatus", "OrderReceiveTime"};
const std::vector<std::string> COMPOSITE_TIMING_NAMES{"InsertTime", "StartMatchTime", "EndMatchTime"};

// Both ends are included: 13, 14 and 15 count, 12 and 16 do not.
bool isCryptoDataType(int dataType) { return dataType >= 13 && dataType <= 15; }

// The order of the steps below is the column order of the table. With only reject details and the
// sequence number enabled, for example, RejectText is at index 11 and SeqNum at 12; a queue
// position block between them would move SeqNum to 17.
std::vector<DetailColumn> orderDetailColumns(const Config& config, const std::string& exchange, bool outputSeqNum) {
    const bool crypto = isCryptoDataType(config.dataType);
    const std::vector<DATA_TYPE>& base = crypto ? CRYPTO_ORDER_DETAILS_BASE_TYPES : ORDER_DETAILS_BASE_TYPES;
    static const DetailField BASE_FIELDS[] = {
        DetailField::OrderId,   DetailField::Symbol,     DetailField::Direction, DetailField::SendingTime,
        DetailField::LimitPrice, DetailField::OrderQty,  DetailField::TradeTime, DetailField::TradePrice,
        DetailField::TradeQty,  DetailField::OrderStatus, DetailField::ReceiveTime};
    std::vector<DetailColumn> columns;
    // The loop runs over the types, so a base list must never be longer than BASE_FIELDS.
    for (size_t i = 0; i < base.size(); ++i) columns.push_back({BASE_FIELDS[i], base[i]});
    // Needs both data type 3 and the option; the option alone adds no column.
    if (config.dataType == 3 && config.outputYield) columns.push_back({DetailField::Yield, DT_DOUBLE});
    // Depends on the exchange alone and not on an option, so later columns shift by one for CFFEX.
    if (exchange == "CFFEX") columns.push_back({DetailField::QuoteParty, DT_STRING});
    if (config.outputUserOrderId) columns.push_back({DetailField::UserOrderId, DT_LONG});
    if (config.outputRejectDetails) columns.push_back({DetailField::RejectText, DT_STRING});
    // Any value but 0 adds all five columns; crypto only changes the first four from long to
    // decimal.
    if (config.outputQueuePosition != 0) {
        const std::vector<DATA_TYPE>& position = crypto ? CRYPTO_QUEUE_POSITION_TYPES : QUEUE_POSITION_TYPES;
        static const DetailField POSITION_FIELDS[] = {DetailField::Position0, DetailField::Position1,
                                                      DetailField::Position2, DetailField::Position3,
                                                      DetailField::Position4};
        for (size_t i = 0; i < position.size(); ++i) columns.push_back({POSITION_FIELDS[i], position[i]});
    }
    if (config.outputOrderTradeFlag) columns.push_back({DetailField::OrderTradeFlag, DT_INT});
    // Timing block before seqNum, in the check and in every writer.
    if (config.outputTimeInfo) {
        columns.push_back({DetailField::InsertTime, DT_TIMESTAMP});
        columns.push_back({DetailField::StartMatchTime, DT_NANOTIMESTAMP});
        columns.push_back({DetailField::EndMatchTime, DT_NANOTIMESTAMP});
    }
    // Stays last, so switching it on moves no other column.
    if (outputSeqNum) columns.push_back({DetailField::SeqNum, DT_LONG});
    return columns;
}

// Keeps the column order, so the result can be compared with a table's types index by index.
std::vector<DATA_TYPE> typesOf(const std::vector<DetailColumn>& columns) {
    std::vector<DATA_TYPE> types;
    types.reserve(columns.size());
    for (const DetailColumn& column : columns) types.push_back(column.type);
    return types;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
