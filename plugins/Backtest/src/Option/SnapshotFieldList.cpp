/*
 * Holds one list of field names and types for the whole process and hands out copies, so a caller
 * can read its result without the lock. The last engine to apply its mode decides what later
 * readers get.
 */
#include "Option/SnapshotFieldList.h"

#include <mutex>

#include "backtest/BacktestConstants.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

struct SharedSnapshotFields {
    std::mutex mutex;
    SnapshotFields fields{optionSnapshotQuoteNames, optionSnapshotQuoteTypes};
    // Taken once at construction; the list's length against this number is the sole record of
    // whether the bar fields are on.
    const size_t initialLength = optionSnapshotQuoteNames.size();
};

// Never destroyed: engines may still be initialised while the process exits.
SharedSnapshotFields& shared() {
    static SharedSnapshotFields* list = new SharedSnapshotFields();
    return *list;
}

const std::vector<std::string> BAR_FIELD_NAMES{"open", "close", "low", "high", "volume"};
// Matches BAR_FIELD_NAMES index by index; both must grow together.
const std::vector<DATA_TYPE> BAR_FIELD_TYPES{DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_LONG};

}  // namespace

SnapshotFields applySnapshotBarFields(bool barFields) {
    SharedSnapshotFields& list = shared();
    std::lock_guard<std::mutex> lock(list.mutex);
    SnapshotFields& f = list.fields;
    // The length test makes repeated calls harmless: a second call with true finds the longer list
    // and adds nothing.
    if (barFields && f.names.size() == list.initialLength) {
        f.names.insert(f.names.end(), BAR_FIELD_NAMES.begin(), BAR_FIELD_NAMES.end());
        f.types.insert(f.types.end(), BAR_FIELD_TYPES.begin(), BAR_FIELD_TYPES.end());
    } else if (!barFields && f.names.size() == list.initialLength + BAR_FIELD_NAMES.size()) {
        f.names.resize(list.initialLength);
        f.types.resize(list.initialLength);
    }
    return f;
}

SnapshotFields onSnapshotFields() {
    SharedSnapshotFields& list = shared();
    std::lock_guard<std::mutex> lock(list.mutex);
    return list.fields;
}

}  // namespace BacktestPlugin
}  // namespace hcx
