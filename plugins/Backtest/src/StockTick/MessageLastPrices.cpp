/*
 * Extracts last prices from a feed message and hands each usable one to a callback. The entry
 * point picks a reader by the message's form, table or dictionary, and both readers apply the same
 * price test before calling store. Prices go out as they are read, so when a later dictionary
 * entry raises an exception, the earlier ones have already been stored.
 */
#include "StockTick/MessageLastPrices.h"

#include <algorithm>
#include <cmath>

#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/Table.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int BLOCK = 1024;

// Besides the null marker this drops NaN and infinities, which would otherwise spread through
// every valuation using the price.
bool isPrice(double price) { return price != NULL_DOUBLE && std::isfinite(price); }

void tableLastPrices(const Table& table, bool snapshotTable, bool useClose, const LastPriceSink& store) {
    // useClose is tested first and so overrides snapshotTable. The index is zero-based: column 10
    // needs at least 11 columns.
    const int priceColumn = useClose ? 5 : snapshotTable ? 10 : 3;
    if (table.columns() <= priceColumn) throw RuntimeException(PREFIX + "Invalid data form.");
    ConstantSP symbols = table.getColumn(0), prices = table.getColumn(priceColumn);
    char* symbolBuf[BLOCK];
    double priceBuf[BLOCK];
    const INDEX rows = table.size();
    // Reads in blocks to keep the stack buffers small: 2500 rows go as 1024, 1024 and 452. Use the
    // returned pointers, not the buffers, which the column may leave unfilled.
    for (INDEX start = 0; start < rows; start += BLOCK) {
        const int count = std::min<INDEX>(BLOCK, rows - start);
        char* const* names = symbols->getStringConst(start, count, symbolBuf);
        const double* values = prices->getDoubleConst(start, count, priceBuf);
        for (int i = 0; i < count; ++i)
            if (isPrice(values[i])) store(names[i], values[i]);
    }
}

void dictionaryLastPrices(const Dictionary& messages, bool useClose, const LastPriceSink& store) {
    ConstantSP values = messages.values();
    for (INDEX i = 0; i < values->size(); ++i) {
        ConstantSP message = values->get(i);
        if (message.isNull() || !message->isDictionary()) throw RuntimeException(PREFIX + "Invalid data form.");
        const Dictionary& fields = static_cast<const Dictionary&>(*message);
        ConstantSP symbol = fields.getMember("symbol");
        if (symbol.isNull() || symbol->isNothing()) throw RuntimeException(PREFIX + "Can't get symbol infomation.");
        ConstantSP price = fields.getMember(useClose ? "close" : "lastPrice");
        if (price.isNull() || price->isNothing()) {
            throw RuntimeException(PREFIX + (useClose ? "Can't get close infomation of symbol "
                                                      : "Can't get last price infomation of symbol ") +
                                   symbol->getString() + ".");
        }
        // A missing price field raised above; a field that is present but null is just skipped.
        if (!price->isNull() && isPrice(price->getDouble())) store(symbol->getString(), price->getDouble());
    }
}

}  // namespace

void forEachMessageLastPrice(const ConstantSP& message, bool snapshotTable, bool useClose, const LastPriceSink& store) {
    if (!message.isNull() && message->isTable()) {
        tableLastPrices(static_cast<const Table&>(*message), snapshotTable, useClose, store);
    } else if (!message.isNull() && message->isDictionary()) {
        dictionaryLastPrices(static_cast<const Dictionary&>(*message), useClose, store);
    } else {
        throw RuntimeException(PREFIX + "Invalid data form.");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
