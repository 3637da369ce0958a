// The typed entry of the simulator's engines: a driver that holds decoded values already (a
// backtest replaying its quotes and sending its strategy's orders) inserts one record at a time,
// with no table in between. Quote records come ready-made (prices scaled by recordPriceScale) and are taken
// without the engine mutex: the driver keeps other callers out itself. User orders take the
// engine mutex as the table entry does and report their result rows the same way.
#pragma once

#include <string>
#include <vector>

#include "mes/CryptoRecords.h"
#include "mes/FuturesQuoteRecords.h"
#include "mes/HqTickOrderInfo.h"
#include "mes/MESExtraType.h"
#include "mes/XBondRecords.h"

namespace hcx {
namespace MatchingEnginePlugin {

// One user order as the table entry reads a row of the stock and futures-bar order layout.
struct UserOrderRecord {
    long long timestamp = 0;  // ms since the epoch
    int orderType = 0;        // 0-4 and 7-10 market kinds, 5 limit, 6 cancellation of `orderId`
    double price = 0;
    long long qty = 0;
    bool isBuy = true;
    bool noDirection = false; // the direction is empty: the order is refused
    long long orderId = 0;    // the order a cancellation names, else the user's own id
};

// Every engine has the entry (MatchingEngineImp); an engine answers the record kinds of its data,
// the others are refused with "<engine type> takes no <kind> records.".
class RecordEntry {
public:
    virtual ~RecordEntry() = default;
    // A level-2 snapshot (stock snapshot engines).
    virtual void insertRecord(const std::string& symbol, ExtraType::HqSnapshotInfo& record) = 0;
    // A minute or day bar (stock bar engines).
    virtual void insertRecord(const std::string& symbol, const MidLowFreqHqInfo& record) = 0;
    // A tick-by-tick record (stock tick engines).
    virtual void insertRecord(const std::string& symbol, HqTickOrderInfo& record) = 0;
    // `count` tick-by-tick records in their order, record i of symbols[symbolOf[i]]: the same as
    // inserting them one at a time (a record that raises ends the block, the ones before it
    // applied), with one call per block and each symbol looked up once.
    virtual void insertRecords(const std::vector<std::string>& symbols, const int* symbolOf, HqTickOrderInfo* records,
                               int count) {
        for (int i = 0; i < count; ++i) insertRecord(symbols[symbolOf[i]], records[i]);
    }
    // Whether the engine holds the symbol's book already, so that a quote record of it makes none
    // (making one is what may refuse a valid record: a Shenzhen symbol without a previous close).
    virtual bool holdsBookOf(const std::string& symbol) const { return false; }
    // Changes whenever the engine makes or drops a book, so that a driver may remember holdsBookOf
    // answers until then.
    virtual unsigned long long booksVersion() const { return 0; }
    // The trades the symbol's tick book has made since it was built, over day resets (0 without
    // one): a driver tells by it whether its records made a trade.
    virtual unsigned long long tradesOf(const std::string& symbol) const { return 0; }
    // A bond quote of a channel (the CFETS bond quote engine).
    virtual void insertRecord(const std::string& symbol, const XBondSnapshotExtraInfo& quote, SourceTypeExtra channel) = 0;
    // A user order; answers its order id (a cancellation: the id it names).
    virtual long long insertRecord(const std::string& symbol, const UserOrderRecord& order) = 0;
    // Crypto engines: a user order or cancellation whose id the caller gives, a level-2 snapshot
    // (data type 13), a minute or day bar (data types 14 and 15).
    virtual void insertRecord(const std::string& symbol, CryptoUserOrderInfo& order) = 0;
    virtual void insertRecord(const std::string& symbol, CryptoSnapshotInfoExtra& snapshot) = 0;
    virtual void insertRecord(const std::string& symbol, const CryptoMidFreqHqInfo& bar) = 0;
    // A futures level-2 snapshot (the futures snapshot engine).
    virtual void insertRecord(const std::string& symbol, const ExtraType::FuturesSnapshotInfo& record) = 0;
    // A futures user order (the futures engines); answers as the stock order does.
    virtual long long insertRecord(const std::string& symbol, const FuturesOrderRecord& order) = 0;
    // The factor a decimal quote price is multiplied by in this engine's records.
    virtual double recordPriceScale() const { return 1000; }
    // A finer factor for a driver whose prices have more decimals than the exchange's scale
    // keeps; set before the first record. False when the engine's scale is fixed.
    virtual bool useRecordPriceScale(double) { return false; }
    // Whether bond quote levels keep their parties (the bond quote engine of "CFFEX").
    virtual bool keepsQuoteParties() const { return false; }
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
