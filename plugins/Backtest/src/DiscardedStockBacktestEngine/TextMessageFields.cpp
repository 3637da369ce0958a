// The fields inside the text messages (dataType 0), read before any message runs: each message's
// text is parsed as the stream will parse it, block by block, its own time held to its row's and its
// prices, quantities and book levels to the rules every quotation table is held to. A refusal names the message's row and
// symbol, so that a bad field no longer stops a run after the messages before it ran.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "DiscardedStockBacktestEngine/TextStreamState.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "backtest/SymbolUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/TemporalText.h"
#include "hcx/Vector.h"
#include "mes/HqTickOrderInfo.h"
#include "mes/QuoteChecks.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int BLOCK = 1024;

// One kind of message (tick records, or exchange snapshots) parsed into its layout, with the table
// row of each parsed message.
struct ParsedMessages {
    QuotationHandler fields;
    std::vector<INDEX> rows;
    std::vector<long long> rowTimes;  // each message's row `time`, the clock the run keeps
    std::vector<const char*> symbols;
    bool tickRecords = false;  // held to the rules the simulator's books take a record by

    std::string placeOf(INDEX parsed) const {
        return " At row " + std::to_string(rows[parsed]) + " (" + symbols[parsed] + ")";
    }

    [[noreturn]] void refuse(INDEX parsed, const std::string& text) const {
        throw RuntimeException(PREFIX + text + placeOf(parsed) + ".");
    }

    void check(double priceLimit, std::initializer_list<const char*> prices,
               std::initializer_list<const char*> quantities) {
        if (fields.size() == 0) return;
        const TableSP table = fields.getTable();
        const std::string range = "a price is empty or a number " +
                                  (priceLimit == std::numeric_limits<double>::infinity()
                                       ? std::string("not below 0.")
                                       : "from 0 and below " + shownValue(priceLimit) + ".");
        // A message without its time reached the simulator after the messages before it ran.
        const auto& times = static_cast<const Vector&>(*table->getColumn("timestamp"));
        if (times.hasNull()) {
            for (INDEX row = 0; row < times.size(); ++row) {
                if (times.isNull(row)) refuse(row, "The message field timestamp is empty: a message needs its time.");
            }
        }
        checkTimesAreRowTimes(times);
        for (const char* name : prices) {
            double value = 0;
            const INDEX row = MatchingEnginePlugin::firstNonPriceRow(table->getColumn(name), priceLimit, value);
            if (row >= 0) {
                refuse(row, std::string("The message field ") + name + " holds " + shownValue(value) + ": " + range);
            }
        }
        for (const char* name : quantities) {
            double value = 0;
            const INDEX row = MatchingEnginePlugin::firstNegativeRow(table->getColumn(name), value);
            if (row >= 0) {
                refuse(row, std::string("The message field ") + name + " holds " + shownValue(value) +
                                ": a quantity is empty or a number not below 0.");
            }
        }
        for (const char* side : {"bid", "offer"}) {
            if (!table->contain(std::string(side) + "Price")) break;
            INDEX first = 0, second = 0;
            const INDEX row = MatchingEnginePlugin::firstUnequalLengthRow(
                table->getColumn(std::string(side) + "Price"), table->getColumn(std::string(side) + "Qty"), first, second);
            if (row >= 0) {
                refuse(row, std::string("the size of ") + side + " price and " + side + " qty must be equal: " + side +
                                "Price holds " + std::to_string(first) + " and " + side + "Qty " +
                                std::to_string(second) + ".");
            }
        }
        if (tickRecords) checkRecords(*table);
        fields.clear();
        rows.clear();
        rowTimes.clear();
        symbols.clear();
    }

    // The run's clock is the table's `time` column: a record's own time that is not its row's would
    // stamp a fill or a snapshot off that clock (or, another day, reach a book holding the orders of
    // the row's day), so it is refused.
    void checkTimesAreRowTimes(const Vector& times) const {
        long long buffer[BLOCK];
        for (INDEX start = 0; start < times.size(); start += BLOCK) {
            const int count = static_cast<int>(std::min<INDEX>(BLOCK, times.size() - start));
            const long long* own = times.getLongConst(start, count, buffer);
            for (int i = 0; i < count; ++i) {
                const INDEX parsed = start + i;
                if (own[i] == rowTimes[parsed]) continue;
                refuse(parsed, "The message field timestamp holds " + text::formatTimestamp(own[i]) +
                                   ", not its row's time " + text::formatTimestamp(rowTimes[parsed]) +
                                   ": a message runs at its row's time, the run's one clock.");
            }
        }
    }

    // The records' codes, quantities, prices and order numbers, by the rule the simulator refuses a
    // group of them by when it replays it: checked there, the messages before the group would have run.
    void checkRecords(const Table& table) const {
        const ConstantSP sources = table.getColumn("sourceType"), orderTypes = table.getColumn("orderType");
        const ConstantSP qtys = table.getColumn("qty"), prices = table.getColumn("price");
        const ConstantSP directions = table.getColumn("direction"), buyNos = table.getColumn("buyNo");
        const ConstantSP sellNos = table.getColumn("sellNo"), seqNums = table.getColumn("seqNum");
        int sourceBuffer[BLOCK], orderBuffer[BLOCK], directionBuffer[BLOCK];
        long long qtyBuffer[BLOCK], buyBuffer[BLOCK], sellBuffer[BLOCK], seqBuffer[BLOCK];
        double priceBuffer[BLOCK];
        const MatchingEnginePlugin::RecordColumnNames names{"qty", "price", {"buyNo", "sellNo", "seqNum"}};
        for (INDEX start = 0; start < table.rows(); start += BLOCK) {
            const int count = static_cast<int>(std::min<INDEX>(BLOCK, table.rows() - start));
            const int* k = sources->getIntConst(start, count, sourceBuffer);
            const int* o = orderTypes->getIntConst(start, count, orderBuffer);
            const long long* q = qtys->getLongConst(start, count, qtyBuffer);
            const double* p = prices->getDoubleConst(start, count, priceBuffer);
            const int* d = directions->getIntConst(start, count, directionBuffer);
            const long long* b = buyNos->getLongConst(start, count, buyBuffer);
            const long long* s = sellNos->getLongConst(start, count, sellBuffer);
            const long long* seq = seqNums->getLongConst(start, count, seqBuffer);
            for (int i = 0; i < count; ++i) {
                const INDEX parsed = start + i;
                // Shanghai's messages go to its book, which keeps limit orders only.
                const bool marketOrder = k[i] == 0 && (o[i] == 1 || o[i] == 3);
                const bool limitOrdersOnly = marketOrder && isXSHGSymbol(symbols[parsed], true);
                const std::string codes = MatchingEnginePlugin::recordCodesSentence(k[i], o[i], limitOrdersOnly);
                if (!codes.empty()) refuse(parsed, codes);
                const MatchingEnginePlugin::RecordNumbers numbers{d[i], b[i], s[i], seq[i]};
                if (MatchingEnginePlugin::tickRecordQtyTaken(k[i], o[i], q[i]) &&
                    MatchingEnginePlugin::tickRecordPriceTaken(k[i], o[i], p[i]) &&
                    MatchingEnginePlugin::recordNumberLack(k[i], o[i], d[i], b[i], s[i], seq[i]) ==
                        MatchingEnginePlugin::RecordNumberLack::none)
                    continue;
                const std::string text = MatchingEnginePlugin::recordFieldRefusal(
                    k[i], o[i], &q[i], &p[i], &numbers, placeOf(parsed), names);
                throw RuntimeException(PREFIX + text);
            }
        }
    }
};

}  // namespace

void checkTextMessageFields(Heap* heap, const TableSP& messages, double priceLimit) {
    ParsedMessages ticks, snapshots;
    ticks.tickRecords = true;
    ticks.fields.setSchema(heap, textTickLayout(), 0, 3, 4);
    snapshots.fields.setSchema(heap, textSnapshotLayout(), 0, 3, 4);
    const ConstantSP times = messages->getColumn(0), types = messages->getColumn(1), texts = messages->getColumn(2), symbols = messages->getColumn(3);
    long long timeBuffer[BLOCK];
    char* typeBuffer[BLOCK];
    char* textBuffer[BLOCK];
    char* symbolBuffer[BLOCK];
    const INDEX rows = messages->rows();
    bool ended = false;
    for (INDEX start = 0; start < rows && !ended; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, rows - start));
        const long long* time = times->getLongConst(start, count, timeBuffer);
        char* const* type = types->getStringConst(start, count, typeBuffer);
        char* const* text = texts->getStringConst(start, count, textBuffer);
        char* const* symbol = symbols->getStringConst(start, count, symbolBuffer);
        for (int i = 0; i < count && !ended; ++i) {
            const std::string_view kind(type[i]);
            // The kinds were checked whole before: what is left is a tick record or a snapshot.
            ParsedMessages* parsed = kind == "snapshot" ? &snapshots
                                     : kind == "entrust" || kind == "trade" ? &ticks
                                                                            : nullptr;
            ended = kind == "END";
            if (parsed == nullptr) continue;
            parsed->rows.push_back(start + i);
            parsed->rowTimes.push_back(time[i]);
            parsed->symbols.push_back(symbol[i]);
            try {
                parsed->fields.appendCombineQuotation(text[i]);
            } catch (const RuntimeException& error) {
                parsed->refuse(static_cast<INDEX>(parsed->rows.size()) - 1, std::string(error.what()) + ".");
            }
        }
        // The symbols' texts are the block's: the block's messages are checked before the next is read.
        ticks.check(priceLimit, {"price"}, {"qty"});
        snapshots.check(priceLimit, {"lastPrice", "upLimitPrice", "downLimitPrice", "bidPrice", "offerPrice",
                                     "prevClosePrice"},
                        {"totalBidQty", "totalOfferQty", "bidQty", "offerQty"});
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
