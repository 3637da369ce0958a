#include "Stock/StockTickEngine.h"
#include "mes/QuoteChecks.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hcx/Alloc.h"
#include "hcx/ContainerFactory.h"
#include "hcx/SymbolBase.h"
#include "hcx/TemporalText.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

constexpr int BLOCK = 1024;

void checkRecordCodes(const HqTickOrderInfo& r, bool limitOrdersOnly) {
    if (const char* refusal = recordCodesRefusal(r.sourceType, r.orderType, limitOrdersOnly))
        throw RuntimeException(refusal);
}

// How far ahead a row's memory is fetched, each step reading what the one before loaded: its
// handler, its book and the level-window entry of its price, its order's index entry and its level,
// its order.
constexpr int HANDLER_PREFETCH_DISTANCE = 32;
constexpr int BOOK_PREFETCH_DISTANCE = 24;
constexpr int INDEX_PREFETCH_DISTANCE = 16;
constexpr int ORDER_PREFETCH_DISTANCE = 8;
constexpr int RECORD_PREFETCH_DISTANCE = 16;

// Where the bulk reads of one block of tick records may land (a column may hand out its own storage).
struct QuoteBlocks {
    long long times[BLOCK], qtys[BLOCK], buyNos[BLOCK], sellNos[BLOCK], seqs[BLOCK];
    int sourceTypes[BLOCK], orderTypes[BLOCK], directions[BLOCK], codes[BLOCK];
    double prices[BLOCK];
    char* names[BLOCK];
};

// The quote table's columns, by position.
enum { SYMBOL, SOURCE, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, DIRECTION, SEQ };

// One block of tick records as typed arrays, read from the quote columns in one pass per column.
struct QuoteRows {
    const long long *times, *qtys, *buyNos, *sellNos, *seqs;
    const int *sourceTypes, *orderTypes, *directions;
    const double* prices;

    QuoteRows(const std::vector<VectorSP>& columns, INDEX start, int count, QuoteBlocks& blocks)
        : times(columns[TIME]->getLongConst(start, count, blocks.times)),
          qtys(columns[QTY]->getLongConst(start, count, blocks.qtys)),
          buyNos(columns[BUY_NO]->getLongConst(start, count, blocks.buyNos)),
          sellNos(columns[SELL_NO]->getLongConst(start, count, blocks.sellNos)),
          seqs(columns[SEQ]->getLongConst(start, count, blocks.seqs)),
          sourceTypes(columns[SOURCE_TYPE]->getIntConst(start, count, blocks.sourceTypes)),
          orderTypes(columns[ORDER_TYPE]->getIntConst(start, count, blocks.orderTypes)),
          directions(columns[DIRECTION]->getIntConst(start, count, blocks.directions)),
          prices(columns[PRICE]->getDoubleConst(start, count, blocks.prices)) {}

    void fill(int i, HqTickOrderInfo& record) const {
        record.timestamp = times[i];
        record.sourceType = sourceTypes[i];
        record.orderType = orderTypes[i];
        // A null price is no price.
        record.price = MESUtil::toScaledPrice(prices[i], 1000);
        record.qty = qtys[i];
        record.buyNo = buyNos[i];
        record.sellNo = sellNos[i];
        record.isBuy = directions[i] == 1;
        record.seqNum = seqs[i];
    }
};

// Refuses a table with a record of codes no book takes, an order record without a quantity (which
// the book would drop with a log line only), a limit order record without a price or a record
// without the order number it rests under or names, before any of its records runs, naming the
// row: checked as each record is replayed, the records before it would have matched already.
void checkRecordsWhole(const std::vector<VectorSP>& columns, const RecordColumnNames& names, bool limitOrdersOnly) {
    const INDEX n = columns[SOURCE_TYPE]->size();
    int sourceBlock[BLOCK], orderBlock[BLOCK], directionBlock[BLOCK];
    long long qtyBlock[BLOCK], buyBlock[BLOCK], sellBlock[BLOCK], seqBlock[BLOCK];
    double priceBlock[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const int* sources = columns[SOURCE_TYPE]->getIntConst(start, count, sourceBlock);
        const int* orderTypes = columns[ORDER_TYPE]->getIntConst(start, count, orderBlock);
        const long long* qtys = columns[QTY]->getLongConst(start, count, qtyBlock);
        const double* prices = columns[PRICE]->getDoubleConst(start, count, priceBlock);
        const int* directions = columns[DIRECTION]->getIntConst(start, count, directionBlock);
        const long long* buyNos = columns[BUY_NO]->getLongConst(start, count, buyBlock);
        const long long* sellNos = columns[SELL_NO]->getLongConst(start, count, sellBlock);
        const long long* seqs = columns[SEQ]->getLongConst(start, count, seqBlock);
        const auto lackedNumber = [&](int i) {
            return recordNumberLack(sources[i], orderTypes[i], directions[i], buyNos[i], sellNos[i], seqs[i]);
        };
        bool bad = false;
        for (int i = 0; i < count; ++i)
            bad |= !recordCodesTaken(sources[i], orderTypes[i], limitOrdersOnly) |
                   !tickRecordQtyTaken(sources[i], orderTypes[i], qtys[i]) |
                   !tickRecordPriceTaken(sources[i], orderTypes[i], prices[i]) |
                   (lackedNumber(i) != RecordNumberLack::none);
        if (!bad) continue;
        for (int i = 0; i < count; ++i) {
            const bool codesTaken = recordCodesTaken(sources[i], orderTypes[i], limitOrdersOnly);
            const bool qtyTaken = tickRecordQtyTaken(sources[i], orderTypes[i], qtys[i]);
            const bool priceTaken = tickRecordPriceTaken(sources[i], orderTypes[i], prices[i]);
            const RecordNumberLack lack = lackedNumber(i);
            if (codesTaken && qtyTaken && priceTaken && lack == RecordNumberLack::none) continue;
            const std::string place =
                " At row " + std::to_string(start + i) + " (" + columns[SYMBOL]->getString(start + i) + ")";
            if (const std::string codes = recordCodesSentence(sources[i], orderTypes[i], limitOrdersOnly); !codes.empty())
                throw RuntimeException(std::string(kQuotePrefix) + codes + place + ".");
            const RecordNumbers numbers{directions[i], buyNos[i], sellNos[i], seqs[i]};
            throw RuntimeException(std::string(kQuotePrefix) +
                                   recordFieldRefusal(sources[i], orderTypes[i], &qtys[i], &prices[i], &numbers, place,
                                                      names));
        }
    }
}

// Writes a record into the chunk's scratch. Grouping by many symbols scatters the records over as
// many places, which normal stores would each read in first: `pastCaches`, a record that fills one
// aligned cache line is written past the caches in whole. With few symbols the scratch stays in the
// caches for the records to be read back from.
inline void storeRecord(HqTickOrderInfo* to, const HqTickOrderInfo& from, bool pastCaches) {
#if defined(__SSE2__)
    if constexpr (sizeof(HqTickOrderInfo) == 64) {
        if (pastCaches && (reinterpret_cast<std::uintptr_t>(to) & 63) == 0) {
            const auto* source = reinterpret_cast<const __m128i*>(&from);
            auto* target = reinterpret_cast<__m128i*>(to);
            for (int part = 0; part < 4; ++part) _mm_stream_si128(target + part, _mm_loadu_si128(source + part));
            return;
        }
    }
#endif
    *to = from;
}

// Symbols whose records a chunk scatters to with normal stores.
constexpr std::size_t SCATTER_IN_CACHE = 64;
// Resting orders from which a book that many symbols took turns with is taken to be out of the caches.
constexpr std::size_t COLD_BOOK_ORDERS = 256;

// Orders the writes past the caches before the records are read back.
inline void finishStores() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Rows grouped at a time: about a thousand per symbol of the message's pool, so that each book is
// fetched once per long run, within bounds (72 bytes of scratch a row, released after the message).
constexpr INDEX RUN_ROWS = 1024;
constexpr INDEX MIN_CHUNK = 1 << 16;
constexpr INDEX MAX_CHUNK = 1 << 20;

}  // namespace

// The records of one chunk of a coded message, decoded, and their order grouped by symbol.
struct StockTickEngine::CodedChunk {
    void reserve(int rows) {
        // One by one: a failed allocation leaves the arrays made before it as they are.
        const auto grow = [rows](auto& array) {
            if (array.size() < static_cast<std::size_t>(rows)) array.resize(rows);
        };
        grow(records);
        grow(codes);
        grow(slots);
    }
    // The by-row arrays are large: on the engine's large blocks, which come on huge pages and are
    // reused by the next message, instead of faulting in fresh pages for every message. Left
    // unset: each row is written before it is read, and zeroing them all first cost as much as a
    // tenth of a replay.
    template <class T>
    class Rows {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

    public:
        void resize(std::size_t rows) {
            T* fresh = static_cast<T*>(myAlloc(rows * sizeof(T)));
            if (fresh == nullptr) throw std::bad_alloc();
            data_.reset(fresh);
            size_ = rows;
        }
        std::size_t size() const { return size_; }
        T* data() { return data_.get(); }
        T& operator[](std::size_t row) { return data_.get()[row]; }

    private:
        struct Free {
            void operator()(T* p) const noexcept { myFree(p); }
        };
        std::unique_ptr<T, Free> data_;
        std::size_t size_ = 0;
    };
    Rows<HqTickOrderInfo> records;                       // symbol by symbol, in row order within each
    Rows<int> codes;                                     // by row
    Rows<int> slots;                                     // by row: where its record is
    std::vector<int> cursors;                            // by code: its count, then where its next row goes
    std::vector<int> firstCodes;                         // codes in the order they first appear
    std::vector<int> firstRows;                          // the rows where they do
    std::vector<const char*> firstNames;                 // their symbols
    std::vector<int> runStarts;                          // where each of them starts in records, then the end
};

StockTickEngine::~StockTickEngine() = default;

bool StockTickEngine::groupable(long long first, long long last) const {
    if (extraConfig_.mutualTrigger) return false;
    const Config& config = argument_.config;
    if (config.outputOrderBook) {
        // A handler's first record sets its next boundary past itself; none may be passed here.
        const long long interval = config.outputInterval;
        if (last > firstBoundaryAfter(first, interval)) return false;
    }
    for (const auto& entry : handlers_) {
        const StockTickHandler& h = *entry.second;
        if (!h.buyOrders.empty() || !h.sellOrders.empty() || !h.unhandledOrders.empty() ||
            !h.unhandledCancels.empty())
            return false;
        if (config.outputOrderBook && h.lastSnapshotTime != StockTickHandler::NO_SNAPSHOT_YET && last > h.lastSnapshotTime) return false;
    }
    return true;
}

void StockTickEngine::applyRun(StockTickHandler& handler, const HqTickOrderInfo* records, int count, bool coldBook,
                               bool warmBook, StorageWarmer& warmer, std::size_t linesPerRecord) {
    // The index entries of the orders a record names are fetched ahead, unless the whole book was
    // (`warmBook`); the orders themselves too when the book is cold and was not fetched beforehand,
    // which costs a look-up of the index per record (more than fetching a warm book's orders saves).
    for (int k = 0; k < count; ++k) {
        if (linesPerRecord != 0) warmer.step(linesPerRecord);
        // The records themselves may have been written past the caches.
        if (k + RECORD_PREFETCH_DISTANCE < count) MESUtil::prefetchLine(records + k + RECORD_PREFETCH_DISTANCE);
        if (!warmBook && k + ORDER_PREFETCH_DISTANCE < count) {
            const HqTickOrderInfo& later = records[k + ORDER_PREFETCH_DISTANCE];
            handler.prefetchOrderNumbers(later.buyNo, later.sellNo);
        }
        if (coldBook && k + ORDER_PREFETCH_DISTANCE / 2 < count) {
            const HqTickOrderInfo& later = records[k + ORDER_PREFETCH_DISTANCE / 2];
            handler.prefetchOrders(later.buyNo, later.sellNo);
        }
        handler.insertQuote(records[k]);
    }
}

void StockTickEngine::replayCodedQuotes(const std::vector<VectorSP>& columns, INDEX n, MessageHandlers& handlers) {
    if (!chunk_) chunk_ = std::make_unique<CodedChunk>();
    CodedChunk& c = *chunk_;
    static thread_local QuoteBlocks threadBlocks;
    QuoteBlocks& blocks = threadBlocks;
    const INDEX poolSize = columns[SYMBOL]->getSymbolBase()->size();
    const INDEX chunkRows = std::clamp(poolSize * RUN_ROWS, MIN_CHUNK, MAX_CHUNK);
    for (INDEX chunkStart = 0; chunkStart < n; chunkStart += chunkRows) {
        const int size = static_cast<int>(std::min<INDEX>(chunkRows, n - chunkStart));
        c.reserve(size);
        // The codes first: each symbol's run gets its place, symbols in the order they first appear.
        bool coded = poolSize <= (1 << 20);
        if (coded) {
            c.cursors.assign(static_cast<size_t>(poolSize), 0);
            c.firstCodes.clear();
            c.firstRows.clear();
            c.firstNames.clear();
        }
        for (int offset = 0; offset < size; offset += BLOCK) {
            const int count = std::min(BLOCK, size - offset);
            const int* codes = columns[SYMBOL]->getIntConst(chunkStart + offset, count, blocks.codes);
            for (int i = 0; i < count; ++i) {
                const int code = codes[i];
                c.codes[offset + i] = code;
                if (!coded) continue;
                if (code < 0 || code >= poolSize) {
                    coded = false;
                } else if (c.cursors[code]++ == 0) {
                    c.firstCodes.push_back(code);
                    c.firstRows.push_back(offset + i);
                }
            }
        }
        // The symbols' names only where a symbol first appears (the row-order path reads them by block).
        if (coded) {
            for (int row : c.firstRows) {
                char* const* name = columns[SYMBOL]->getStringConst(chunkStart + row, 1, blocks.names);
                c.firstNames.push_back(name[0]);
            }
        }
        c.runStarts.clear();
        if (coded) {
            int at = 0;
            for (int code : c.firstCodes) {
                const int count = c.cursors[code];
                c.cursors[code] = at;
                c.runStarts.push_back(at);
                at += count;
            }
            c.runStarts.push_back(at);
        }
        // Then the records, each decoded straight into its place (its row's place without codes);
        // a bad record ends the chunk, applied up to there, then raises.
        int valid = size;
        const bool pastCaches = coded && c.firstCodes.size() > SCATTER_IN_CACHE;
        std::string error;
        long long first = LLONG_MAX, last = LLONG_MIN;
        for (int offset = 0; offset < valid; offset += BLOCK) {
            const INDEX start = chunkStart + offset;
            const int count = std::min(BLOCK, size - offset);
            const QuoteRows rows(columns, start, count, blocks);
            for (int i = 0; i < count; ++i) {
                const int row = offset + i;
                const int slot = coded ? c.cursors[c.codes[row]]++ : row;
                c.slots[row] = slot;
                HqTickOrderInfo record;
                rows.fill(i, record);
                try {
                    checkRecordCodes(record, limitOrdersOnly_);
                } catch (const RuntimeException& e) {
                    error = e.what();
                    valid = row;
                    break;
                }
                storeRecord(&c.records[slot], record, pastCaches);
                first = std::min(first, record.timestamp);
                last = std::max(last, record.timestamp);
            }
        }
        finishStores();
        const auto deliverInOrder = [&] {
            for (int offset = 0; offset < valid; offset += BLOCK) {
                const int count = std::min(BLOCK, valid - offset);
                char* const* names = columns[SYMBOL]->getStringConst(chunkStart + offset, count, blocks.names);
                for (int i = 0; i < count; ++i) {
                    const int row = offset + i;
                    const int code = c.codes[row];
                    StockTickHandler& handler =
                        code >= 0 ? handlers.findByCode(code, names[i]) : handlers.find(names[i]);
                    deliverQuote(handler, c.records[c.slots[row]], handlers);
                }
            }
        };
        if (!coded || valid < size || !groupable(first, last)) {
            deliverInOrder();
        } else {
            // The handlers first, in row order: one that cannot be made (a missing previous close)
            // leaves the chunk to the row-order path, which applies the rows before it.
            try {
                for (size_t r = 0; r < c.firstCodes.size(); ++r) handlers.findByCode(c.firstCodes[r], c.firstNames[r]);
            } catch (...) {
                deliverInOrder();
                throw;
            }
            // Many symbols take turns: a book that holds many orders has left the caches since its
            // last run. Such a book is fetched as a whole, spread over the run before its own.
            const auto isCold = [&](StockTickHandler& handler) {
                return pastCaches && handler.tickBook().restingOrders() >= COLD_BOOK_ORDERS;
            };
            StorageWarmer warmer;
            for (size_t r = 0; r < c.firstCodes.size(); ++r) {
                const int begin = c.runStarts[r];
                const int count = c.runStarts[r + 1] - begin;
                StockTickHandler& handler = handlers.findByCode(c.firstCodes[r], c.firstNames[r]);
                const bool coldBook = r == 0 && isCold(handler);
                warmer.clear();
                if (r + 1 < c.firstCodes.size()) {
                    StockTickHandler& next = handlers.findByCode(c.firstCodes[r + 1], c.firstNames[r + 1]);
                    if (isCold(next)) next.tickBook().addStorage(warmer);
                }
                const std::size_t linesPerRecord =
                    warmer.lines() == 0 ? 0 : warmer.lines() / static_cast<std::size_t>(count) + 1;
                applyRun(handler, c.records.data() + begin, count, coldBook, r > 0 && isCold(handler), warmer,
                         linesPerRecord);
            }
        }
        if (!error.empty()) throw RuntimeException(error);
    }
    // A large message's scratch goes back: between messages the engine holds its books only.
    if (chunk_->records.size() > BLOCK * 4) chunk_.reset();
}

StockTickEngine::StockTickEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                                 const EngineArgument& argument, const ExtraType::MESExtraConfig& extra)
    : StockEngineFrame("MATCHING_ENGINE_TICK", name, userName, schemaTable, argument, extra, false), bookDay_(kNoDay) {}

std::shared_ptr<StockTickHandler> StockTickEngine::replayHandler(const std::string& symbol) {
    if (replayHandlersVersion_ != handlersVersion_) {
        replayHandlers_.clear();
        replayHandlersVersion_ = handlersVersion_;
    }
    auto found = replayHandlers_.find(symbol);
    if (found == replayHandlers_.end()) {
        found = replayHandlers_.emplace(symbol, handlerFor(symbol)).first;
        // A handler made just now leaves the others in place.
        replayHandlersVersion_ = handlersVersion_;
    }
    if (!intervalRows_) intervalRows_ = std::make_unique<SnapshotBlock>(argument_.config.depth);
    return found->second;
}

namespace {

// Interval rows of the handlers a replay call reached go to the engine's block for that call only.
// The handlers are held for the call: a table callback may drop the engine meanwhile.
struct PendingRows {
    std::vector<std::shared_ptr<StockTickHandler>> handlers;
    void add(const std::shared_ptr<StockTickHandler>& handler, SnapshotBlock* rows) {
        handler->intervalRows = rows;
        handlers.push_back(handler);
    }
    ~PendingRows() {
        for (const auto& handler : handlers) handler->intervalRows = nullptr;
    }
};

}  // namespace

void StockTickEngine::insertMsg(const std::string& symbol, HqTickOrderInfo& record) {
    // Held for the call: a table callback may drop the engine meanwhile.
    const std::shared_ptr<StockTickHandler> handler = replayHandler(symbol);
    struct OwnRows {
        StockTickHandler& handler;
        ~OwnRows() { handler.intervalRows = nullptr; }
    } pending{*handler};
    handler->intervalRows = intervalRows_.get();
    MessageHandlers handlers(*this);
    deliverQuote(*handler, record, handlers);
    if (intervalRows_->size() >= BLOCK) flushIntervalRows();
}

void StockTickEngine::insertRecords(const std::vector<std::string>& symbols, const int* symbolOf,
                                    HqTickOrderInfo* records, int count) {
    // By symbol index: found at the symbol's first record, held for the call. Found again after a
    // table callback changed the engine's handlers, as record-by-record insertion would.
    std::vector<std::shared_ptr<StockTickHandler>> found(symbols.size());
    unsigned long long foundVersion = handlersVersion_;
    PendingRows pending;
    MessageHandlers handlers(*this);
    auto known = [&](int row) -> const StockTickHandler* {
        return foundVersion == handlersVersion_ ? found[symbolOf[row]].get() : nullptr;
    };
    for (int i = 0; i < count; ++i) {
        // Many symbols taking turns leave each handler, book and order out of the caches: they are
        // fetched some records ahead, each step reading what the one before loaded.
        if (i + HANDLER_PREFETCH_DISTANCE < count) {
            if (const StockTickHandler* later = known(i + HANDLER_PREFETCH_DISTANCE)) later->prefetchHandler();
        }
        if (i + BOOK_PREFETCH_DISTANCE < count) {
            const HqTickOrderInfo& ahead = records[i + BOOK_PREFETCH_DISTANCE];
            if (const StockTickHandler* later = known(i + BOOK_PREFETCH_DISTANCE))
                later->prefetchBook(ahead.price, ahead.isBuy);
        }
        if (i + INDEX_PREFETCH_DISTANCE < count) {
            const HqTickOrderInfo& ahead = records[i + INDEX_PREFETCH_DISTANCE];
            if (const StockTickHandler* later = known(i + INDEX_PREFETCH_DISTANCE)) {
                later->prefetchOrderNumbers(ahead.buyNo, ahead.sellNo);
                if (ahead.sourceType == 0 && ahead.orderType == 2) later->prefetchLevel(ahead.price, ahead.isBuy);
            }
        }
        if (i + ORDER_PREFETCH_DISTANCE < count) {
            const HqTickOrderInfo& ahead = records[i + ORDER_PREFETCH_DISTANCE];
            if (const StockTickHandler* later = known(i + ORDER_PREFETCH_DISTANCE))
                later->prefetchOrders(ahead.buyNo, ahead.sellNo);
        }
        if (foundVersion != handlersVersion_) {
            std::fill(found.begin(), found.end(), nullptr);
            foundVersion = handlersVersion_;
        }
        std::shared_ptr<StockTickHandler>& handler = found[symbolOf[i]];
        if (!handler) {
            handler = replayHandler(symbols[symbolOf[i]]);
            foundVersion = handlersVersion_;
            pending.add(handler, intervalRows_.get());
        }
        deliverQuote(*handler, records[i], handlers);
        if (intervalRows_->size() >= BLOCK) flushIntervalRows();
    }
}

void StockTickEngine::flushIntervalRows() {
    const TableSP& output = argument_.outputTables.snapshotOutput;
    if (intervalRows_ && output) intervalRows_->flushTo(output);
}

void StockTickEngine::checkOneDay(const TableSP& table, int symbol, const ConstantSP& times) {
    long long day = bookDay_;
    const INDEX row = firstRowOfAnotherDay(times, day);
    if (row >= 0) {
        throw RuntimeException(std::string(kQuotePrefix) + "The tick books hold the exchange orders of " +
                               text::formatDate(static_cast<int>(day)) +
                               " and the exchanges number their orders again from 1 every day: call reset() before "
                               "the records of another day. At " + rowText(row, symbolColumn(table, symbol)) + " " +
                               table->getColumnName(argument_.tickQuoteIndex.timestamp) + " is " +
                               text::formatTimestamp(times->getLong(row)) + ".");
    }
    bookDay_ = day;
}

void StockTickEngine::reset(bool cancelOpenOrders) {
    // One critical section (the mutex is recursive): a quote between the books' reset and the
    // day's would set the day of books that are then told they have none.
    LockGuard<Mutex> guard(&engineMutex_);
    StockEngineFrame<StockTickHandler>::reset(cancelOpenOrders);
    bookDay_ = kNoDay;
}

void StockTickEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    flushIntervalRows();
    static thread_local std::vector<VectorSP> columns;
    const TableSP table = quoteTableOf(msg);
    getColumnForTick(columns, table, argument_);
    // TickQuoteTableIndex order: symbol, symbolSource, timestamp, sourceType, orderType, price, qty,
    // buyNo, sellNo, direction, seqNum.
    for (int i : {SYMBOL, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, DIRECTION, SEQ})
        if (!columns[i]) throw RuntimeException("The tick quote table lacks a column the tick engines read.");
    // Each column the records are read from has the kind it is read as, checked by position (the
    // message names no column), so that a table of another layout fails with the column's name
    // instead of being misread.
    const TickQuoteTableIndex& q = argument_.tickQuoteIndex;
    checkColumnsType(table, {q.symbol, q.timestamp, q.sourceType, q.orderType, q.price, q.qty, q.buyNo, q.sellNo,
                             q.direction, q.seqNum},
                     {LITERAL, TEMPORAL, INTEGRAL, INTEGRAL, FLOATING, INTEGRAL, INTEGRAL, INTEGRAL, INTEGRAL, INTEGRAL},
                     {}, -1);
    checkOptionalColumnKinds(table, {q.symbolSource}, {LITERAL}, {false});
    checkTimeKind(table, q.timestamp, true);
    checkSymbolCodes(columns[SYMBOL], quoteSymbolError());
    checkQuotePrices(columns[PRICE], table->getColumnName(q.price), priceLimitOfScale(recordPriceScale()), kQuotePrefix,
                     columns[SYMBOL]);
    checkQuoteQuantityColumns(table, q.symbol, {q.qty});
    checkQuoteSymbols(table, q.symbol);
    checkQuoteTimes(table, q.symbol, q.timestamp);
    const INDEX n = columns[DIRECTION]->size();
    for (int i : {SYMBOL, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, SEQ})
        if (columns[i]->size() != n) throw RuntimeException("The columns of the tick quote table must be of equal length.");
    checkRecordsWhole(columns,
                      {table->getColumnName(q.qty), table->getColumnName(q.price),
                       {table->getColumnName(q.buyNo), table->getColumnName(q.sellNo), table->getColumnName(q.seqNum)}},
                      limitOrdersOnly_);
    checkOneDay(table, q.symbol, columns[TIME]);
    // One lookup of the thread's buffers per message, not one per row.
    static thread_local QuoteBlocks threadBlocks;
    QuoteBlocks& blocks = threadBlocks;
    MessageHandlers handlers(*this);
    // A SYMBOL column finds its rows' handlers by code.
    const bool byCode = columns[SYMBOL]->getType() == DT_SYMBOL && columns[SYMBOL]->getSymbolBase();
    if (byCode) {
        handlers.expectCodes(columns[SYMBOL]->getSymbolBase()->size());
        if (!extraConfig_.mutualTrigger) return replayCodedQuotes(columns, n, handlers);
    }
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        char* const* names = columns[SYMBOL]->getStringConst(start, count, blocks.names);
        const int* codes = byCode ? columns[SYMBOL]->getIntConst(start, count, blocks.codes) : nullptr;
        auto peek = [&](int row) { return codes ? handlers.peekByCode(codes[row]) : handlers.peek(names[row]); };
        const QuoteRows rows(columns, start, count, blocks);
        const int* sourceTypes = rows.sourceTypes;
        const int* orderTypes = rows.orderTypes;
        const int* directions = rows.directions;
        const long long* buyNos = rows.buyNos;
        const long long* sellNos = rows.sellNos;
        const double* prices = rows.prices;
        for (int i = 0; i < count; ++i) {
            // Cancellations and trades name old orders, spread over large books: their memory is
            // fetched some rows ahead, while the rows before them are handled.
            // Many symbols taking turns leave each handler and book out of the caches.
            auto newOrderAt = [&](int row) { return sourceTypes[row] == 0 && orderTypes[row] == 2; };
            if (i + HANDLER_PREFETCH_DISTANCE < count) {
                if (const StockTickHandler* later = peek(i + HANDLER_PREFETCH_DISTANCE)) later->prefetchHandler();
            }
            if (i + BOOK_PREFETCH_DISTANCE < count) {
                const int ahead = i + BOOK_PREFETCH_DISTANCE;
                if (const StockTickHandler* later = peek(ahead))
                    later->prefetchBook(MESUtil::toScaledPrice(prices[ahead], 1000), directions[ahead] == 1);
            }
            if (i + INDEX_PREFETCH_DISTANCE < count) {
                const int ahead = i + INDEX_PREFETCH_DISTANCE;
                if (const StockTickHandler* later = peek(ahead)) {
                    later->prefetchOrderNumbers(buyNos[ahead], sellNos[ahead]);
                    if (newOrderAt(ahead))
                        later->prefetchLevel(MESUtil::toScaledPrice(prices[ahead], 1000), directions[ahead] == 1);
                }
            }
            if (i + ORDER_PREFETCH_DISTANCE < count) {
                const int ahead = i + ORDER_PREFETCH_DISTANCE;
                if (const StockTickHandler* later = peek(ahead)) later->prefetchOrders(buyNos[ahead], sellNos[ahead]);
            }
            HqTickOrderInfo record;
            rows.fill(i, record);
            checkRecordCodes(record, limitOrdersOnly_);
            StockTickHandler& handler =
                codes && codes[i] >= 0 ? handlers.findByCode(codes[i], names[i]) : handlers.find(names[i]);
            deliverQuote(handler, record, handlers);
        }
    }
}

ConstantSP StockTickEngine::getSnapshotTable(const std::vector<std::string>& symbols, bool all) {
    LockGuard<Mutex> guard(&engineMutex_);
    const TableSP& output = argument_.outputTables.snapshotOutput;
    if (!argument_.config.outputOrderBook || !output)
        throw RuntimeException("The snapshot output table must be set up before getSnapshotTable. ");
    flushIntervalRows();
    // Kept from call to call, so that its blocks keep their room.
    if (!requestRows_) requestRows_ = std::make_unique<SnapshotBlock>(argument_.config.depth);
    SnapshotBlock& rows = *requestRows_;
    rows.clear();
    // The books of the symbols symbol_list lists: a symbol no quote may name has none.
    if (all) {
        for (const auto& entry : handlers_)
            if (namesABook(entry.first)) entry.second->appendSnapshot(rows);
    } else {
        for (const std::string& symbol : symbols) {
            auto it = handlers_.find(symbol);
            if (it != handlers_.end() && namesABook(symbol)) it->second->appendSnapshot(rows);
        }
    }
    std::vector<ConstantSP> columnValues = rows.columns();
    return Util::createTable(SimulatorManager::SNAPSHOT_OUTPUT_NAMES, columnValues);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
