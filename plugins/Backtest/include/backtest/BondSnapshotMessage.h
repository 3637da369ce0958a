// The exchange bond stream's snapshot message: one dictionary made once and refilled in place from
// each symbol's quote record, its vectors written as whole blocks.
#pragma once

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "backtest/XshgQuoteBook.h"
#include "hcx/Dictionary.h"
#include "hcx/FastVector.h"
#include "hcx/StringVector.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

// Fills one bound engine vector of T elements in place. Its writable buffer is fetched for each
// fill: a strategy may have taken a copy of the vector since, which shares its storage until the
// vector is written. A plain engine vector of T is reached without a virtual call, and resized only
// when the size changes (a resize to the same size does nothing).
template <class T>
class VectorFiller {
public:
    void setVector(const VectorSP& vector) {
        vector_ = vector;
        plain_ = !vector.isNull() && typeid(*vector) == typeid(FastVector<T>) ? static_cast<FastVector<T>*>(vector.get())
                                                                             : nullptr;
    }
    void fill(const T* values, int n) {
        T* data;
        if (plain_ != nullptr) {
            if (plain_->FastVector<T>::size() != n) plain_->FastVector<T>::resize(n);
            data = plain_->data();
        } else {
            vector_->resize(n);
            data = static_cast<T*>(vector_->getDataArray());
        }
        if (n > 0) std::memcpy(data, values, static_cast<size_t>(n) * sizeof(T));
        // Values may hold nulls; the flag only makes readers check.
        vector_->setNullFlag(true);
    }
    void fill(const std::vector<T>& values) { fill(values.data(), static_cast<int>(values.size())); }
    const VectorSP& vector() const { return vector_; }

private:
    VectorSP vector_;
    FastVector<T>* plain_ = nullptr;
};

// Fills one bound text vector in place. A text already in its place is not written again: the
// write would fetch the writable texts (copying them when a strategy's copy still shares them) for
// no change. A plain engine text vector is read and written without a virtual call per text.
class TextFiller {
public:
    void setVector(const VectorSP& vector) {
        vector_ = vector;
        plain_ = !vector.isNull() && typeid(*vector) == typeid(StringVector) ? static_cast<StringVector*>(vector.get())
                                                                            : nullptr;
    }
    void fill(const std::vector<std::string>& texts);
    const VectorSP& vector() const { return vector_; }

private:
    VectorSP vector_;
    StringVector* plain_ = nullptr;
};

// The snapshot indicators' input row of the exchange stream: the message without symbolSource and
// the parties, its vectors as one-row arrays.
extern const std::vector<std::string> bondCffexIndicatorNames;
extern const std::vector<DATA_TYPE> bondCffexIndicatorTypes;

// The keys and types of a trade message of the exchange stream.
extern const std::vector<std::string> bondTransactionKeys;
extern const std::vector<DATA_TYPE> bondTransactionTypes;

// The keys of the message, in order.
extern const std::vector<std::string> bondCffexSnapshotKeys;
extern const std::vector<DATA_TYPE> bondCffexSnapshotTypes;

// The trades of a symbol's earlier records of one delivery, in closing order: in pieces only the
// symbol's last record is shown, so it carries them.
struct BondCFFEXEarlierTrades {
    std::vector<double> price, yield;
    std::vector<long long> qty;
    std::vector<int> settlType;
    void add(const BondCFFEXTotalQuotation& total);
    bool empty() const { return price.empty(); }
};

class BondCFFEXSnapshotMsg {
public:
    // The interpreted message: a dictionary of the 19 keys over the objects below.
    void prepare();
    // The compiled message: the objects below are the ones the instance's 19 attributes hold.
    void prepare(const std::vector<ConstantSP>& attributeValues);
    // The symbol's values; the time is set apart (it is the record's).
    void fill(const BondCFFEXTotalQuotation& total);
    // After fill(total): its trades shown after `earlier`.
    void prependTrades(const BondCFFEXEarlierTrades& earlier, const BondCFFEXTotalQuotation& total);
    // The current message as the one-row input table of the snapshot indicators.
    TableSP indicatorRow() const;

    DictionarySP dict;
    ConstantSP symbol, symbolSource, timestamp;
    VectorFiller<int> bidSettlType, askSettlType, settlType;
    VectorFiller<long long> bidQty, askQty, tradeQty;
    VectorFiller<double> bidClean, bidDirty, bidYield, askClean, askDirty, askYield, tradePrice, yield;
    TextFiller bidParty, askParty;

    // Binds the vectors of the 19 values (in key order) to the fillers.
    void bind(const std::vector<ConstantSP>& values);
};

}  // namespace BacktestPlugin
}  // namespace hcx
