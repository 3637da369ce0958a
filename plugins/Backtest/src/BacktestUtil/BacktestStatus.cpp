/*
 * Keeps one row of status values and hands it out as a table. The constructor creates a scalar per
 * column, then fills in the name, the session user and an OK status. Later updates write into
 * those same scalars, while the indicator count and snapshot time are copied from plain members
 * when the table is asked for.
 */
#include "backtest/BacktestStatus.h"

#include "backtest/SessionUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {
// These index values_, so their order must match statusColumns and statusTypes: NUM_INDICATORS is
// 4, the DT_LONG entry.
enum Column { NAME, USER, STATUS, LAST_ERR_MSG, NUM_INDICATORS, SNAPSHOT_TIMESTAMP };
const std::vector<std::string> statusColumns{"name", "user", "status", "lastErrMsg", "numIndicators", "snapshotTimestamp"};
const DATA_TYPE statusTypes[] = {DT_STRING, DT_STRING, DT_STRING, DT_STRING, DT_LONG, DT_TIMESTAMP};
}  // namespace

// A type without a case throws, so a new column type needs one here before statusTypes can use it.
ConstantSP getDefaultValue(DATA_TYPE type) {
    switch (type) {
        case DT_BOOL:
        case DT_INT:
        case DT_LONG:
        case DT_DATE:
        case DT_DOUBLE:
        case DT_STRING: return Util::createConstant(type);
        case DT_SYMBOL: return Util::createConstant(DT_STRING);
        case DT_TIMESTAMP: return Util::createNullConstant(DT_TIMESTAMP);
        default: throw RuntimeException("[PLUGIN::BACKTEST] Invalid type in getting data type's default value.");
    }
}

BacktestStatusData::BacktestStatusData() {
    for (DATA_TYPE type : statusTypes) values_.push_back(getDefaultValue(type));
}

BacktestStatusData::BacktestStatusData(Heap* heap, const std::string& name) : BacktestStatusData() {
    user_ = getSessionUser(heap);
    values_[NAME]->setString(name);
    values_[USER]->setString(user_);
    values_[NUM_INDICATORS]->setLong(0);
    updateStatus(OK);
}

void BacktestStatusData::updateStatus(BacktestStatus status) {
    // Passing OK again clears the flag. A status that is neither OK nor FATAL sets it and shows as
    // END.
    ended_ = status != OK;
    values_[STATUS]->setString(status == OK ? "OK" : status == FATAL ? "FATAL" : "END");
}

void BacktestStatusData::updateLastErrMsg(const std::string& msg) {
    values_[LAST_ERR_MSG]->setString(msg);
    lastErrMsg_ = msg;
}

TableSP BacktestStatusData::getStatusTable() {
    values_[NUM_INDICATORS]->setLong(numIndicators);
    values_[SNAPSHOT_TIMESTAMP]->setLong(snapshotTimestamp);
    // The table takes copies, so a table handed out earlier keeps the values of its own time.
    std::vector<ConstantSP> row;
    for (const ConstantSP& value : values_) row.push_back(value->getValue());
    return Util::createTable(statusColumns, row);
}

}  // namespace BacktestPlugin
}  // namespace hcx
