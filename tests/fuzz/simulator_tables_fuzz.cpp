// libFuzzer target over the matching-engine simulator: quote and user-order tables full of odd
// values (nulls, NaN, infinities, the extremes, negatives, denormals) and of odd layouts (columns
// swapped, added, dropped or of another type) are fed to an engine of every family. Nothing may
// crash, and no result row or open order may show a negative or non-finite quantity or price: a
// fill trades a positive quantity at a positive price, no order trades or cancels more than it
// asked for, and an open quantity stays within [0, the order's quantity].
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/MatchEngine.h"
#include "mes/SimulatorLog.h"
#include "mes/SimulatorPlugin.h"

using namespace hcx;

namespace {

using Decimal = __int128;
constexpr int SCALE = 8;
// The raw value of 1.0, that is 10 to the power SCALE; the two constants must change together.
constexpr Decimal UNIT = 100000000;
// The smallest 128-bit value, with only the sign bit set. The shift is done unsigned because
// shifting into the sign bit of a signed value is not portable.
constexpr Decimal DECIMAL_NULL = static_cast<Decimal>(static_cast<unsigned __int128>(1) << 127);

// The fuzzer's bytes, read one at a time; zeros once they run out.
class Bytes {
public:
    // Keeps a pointer to the caller's bytes without copying them, so they must outlive the reader.
    // A null pointer with size 0 is fine, since next() then never reads through it.
    Bytes(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    uint8_t next() {
        if (left_ == 0) return 0;
        --left_;
        return *data_++;
    }
    bool empty() const { return left_ == 0; }
    // One byte gives the choice, so choices must not be 0 and options beyond 256 could not be
    // reached. Byte 17 among 15 picks 2.
    size_t pick(size_t choices) { return next() % choices; }
    template <class T, size_t N>
    T from(const T (&pool)[N]) {
        return pool[pick(N)];
    }

private:
    const uint8_t* data_;
    size_t left_;
};

// Each value is drawn from a pool of usual values, so that orders meet quotes and trade, or now
// and then (one byte in eight) from a pool of odd ones.
const double PRICES[] = {10.0, 9.99, 10.01, 10.02};
// 4.9e-324 is the smallest positive double, a denormal: it passes a test for greater than zero but
// vanishes in most arithmetic.
const double ODD_PRICES[] = {NULL_DOUBLE, NAN,  INFINITY, -INFINITY, -DBL_MAX, DBL_MAX,
                             4.9e-324,    0.0,  -10.0,    10.5,      1e15,     9.98};
const long long QUANTITIES[] = {100, 200, 1000, 300, 100000};
const long long ODD_QUANTITIES[] = {NULL_LONG, -100, 0, 1, 10, 5000, 2000000, 2000000000000LL, LLONG_MAX};
// The usual pool for limit columns has this single entry, so seven bytes in eight give no limit.
const double NO_LIMITS[] = {NULL_DOUBLE};
// In the decimal tables the usual entry for a limit is 0 instead of a null.
const Decimal NO_DECIMAL_LIMITS[] = {0};
const int ODD_CODES[] = {NULL_INT, -1, 3, 4, 6, 7, 8, 9, 10, 11};
// One pool serves both prices and quantities, because asDecimals turns both kinds into Decimal.
const Decimal DECIMALS[] = {10 * UNIT, UNIT, 5 * UNIT, 11 * UNIT};
// The last entry is 10 to the power 30, built as a product because an integer literal cannot be
// that long. It still fits in 128 bits.
const Decimal ODD_DECIMALS[] = {DECIMAL_NULL, -100 * UNIT, 0, 1, UNIT / 10, 9 * UNIT, 2000000 * UNIT,
                                static_cast<Decimal>(1000000000000000000LL) * 1000000000000LL};
const char* const SYMBOLS[] = {"000001"};
const char* const ODD_SYMBOLS[] = {"688001", "113001", "120001", ""};
const char* const TEXTS[] = {"X_BOND"};
const char* const ODD_TEXTS[] = {"ESP", "CFFEX_BOND", "XSHE", ""};
// Times of day (ms) an odd time jumps to: auctions, continuous trading, the close and the night.
const long long CLOCK[] = {33300000, 33900000, 34200000, 36000000, 41340000,
                           46800000, 53760000, 53880000, 54000000, 54060000, 75600000};
constexpr long long DAY = 1704153600000LL;  // 2024-01-02
constexpr long long OPEN = DAY + 34200000;  // 09:30

// The low three bits choose the pool and the upper five the entry: byte 8 gives usual[1], byte 15
// gives odd[1]. Zero gives usual[0], so an input that has run out goes on with ordinary values.
// Entries beyond the 32nd of a pool would not be reached.
template <class T, size_t N, size_t M>
T draw(Bytes& in, const T (&usual)[N], const T (&odd)[M]) {
    const uint8_t b = in.next();
    return b % 8 != 7 ? usual[(b / 8) % N] : odd[(b / 8) % M];
}

// Limit and DecimalLimit are price limits, mostly none.
enum class Kind { Text, Symbol, Time, Code, Qty, Id, Price, Decimal, Limit, DecimalLimit };

// Describes one column to generate. With array set, each row holds a list of values of that kind.
// codes must not be empty, as the draw takes a remainder by its size.
struct Column {
    const char* name;
    Kind kind;
    bool array = false;
    std::vector<int> codes = {0};  // the usual values of a Code column
};

const std::vector<int> DIRECTIONS{1, 2};

// One engine setup: the exchange and data type, extra settings, and the layouts of its two input
// tables. decimal makes the details table use DECIMAL128 and has to agree with layouts passed
// through asDecimals.
struct Family {
    const char* exchange;
    double dataType;
    std::vector<std::pair<const char*, double>> config;
    std::vector<Column> quotes;
    std::vector<Column> orders;
    bool decimal = false;
};

// A code listed twice is drawn twice as often: with 5, 5, 0, 6 half of the usual order types are
// 5.
const std::vector<Column> STOCK_ORDERS{{"symbol", Kind::Symbol},  {"timestamp", Kind::Time}, {"orderType", Kind::Code, false, {5, 5, 0, 6}},
                                       {"price", Kind::Price},    {"orderQty", Kind::Qty},   {"direction", Kind::Code, false, DIRECTIONS},
                                       {"orderId", Kind::Id}};
const std::vector<Column> TICKS{{"symbol", Kind::Symbol}, {"timestamp", Kind::Time}, {"sourceType", Kind::Code, false, {0, 0, 1}},
                                {"orderType", Kind::Code, false, {2, 2, 0, 1}}, {"price", Kind::Price}, {"qty", Kind::Qty},
                                {"buyNo", Kind::Id},       {"sellNo", Kind::Id}, {"direction", Kind::Code, false, DIRECTIONS},
                                {"seqNum", Kind::Id}};
// Each array column draws its own row lengths, so the prices and quantities of one side can differ
// in length within a row.
const std::vector<Column> SNAPSHOTS{{"symbol", Kind::Symbol},        {"timestamp", Kind::Time},
                                    {"lastPrice", Kind::Price},      {"upLimitPrice", Kind::Limit},
                                    {"downLimitPrice", Kind::Limit}, {"totalBidQty", Kind::Qty},
                                    {"totalOfferQty", Kind::Qty},    {"bidPrice", Kind::Price, true},
                                    {"bidQty", Kind::Qty, true},     {"offerPrice", Kind::Price, true},
                                    {"offerQty", Kind::Qty, true}};
const std::vector<Column> BARS{{"symbol", Kind::Symbol},       {"tradeTime", Kind::Time},     {"open", Kind::Price},
                               {"low", Kind::Price},           {"high", Kind::Price},         {"close", Kind::Price},
                               {"volume", Kind::Qty},          {"upLimitPrice", Kind::Limit}, {"downLimitPrice", Kind::Limit}};

// Takes the first list by value, so the shared layout constants stay as they are; the extra
// columns go at the end.
std::vector<Column> with(std::vector<Column> columns, const std::vector<Column>& more) {
    columns.insert(columns.end(), more.begin(), more.end());
    return columns;
}

// Every column of the crypto tables that holds an amount is a DECIMAL128 at SCALE.
std::vector<Column> asDecimals(std::vector<Column> columns) {
    for (Column& c : columns) {
        // Identifiers, times, codes and texts keep their kind.
        if (c.kind == Kind::Price || c.kind == Kind::Qty) c.kind = Kind::Decimal;
        if (c.kind == Kind::Limit) c.kind = Kind::DecimalLimit;
    }
    return columns;
}

// Built once on first use and kept until exit, so a reference or pointer to a family stays valid
// between inputs.
const std::vector<Family>& families() {
    static const std::vector<Family> all = [] {
        const std::vector<Column> trades{{"tradePrice", Kind::Price, true}, {"tradeQty", Kind::Qty, true}};
        const std::vector<Column> highLow{{"highPrice", Kind::Price}, {"lowPrice", Kind::Price}};
        const std::vector<Column> bonds{{"symbol", Kind::Symbol},           {"symbolSource", Kind::Text},
                                        {"timestamp", Kind::Time},          {"bidMDEntryPx", Kind::Price, true},
                                        {"bidMDEntrySize", Kind::Qty, true}, {"bidSettlType", Kind::Code, true},
                                        {"askMDEntryPx", Kind::Price, true}, {"askMDEntrySize", Kind::Qty, true},
                                        {"askSettlType", Kind::Code, true},  {"tradePrice", Kind::Price, true},
                                        {"tradeQty", Kind::Qty, true},       {"settlType", Kind::Code, true},
                                        {"yield", Kind::Price, true}};
        const std::vector<Column> bondOrders{{"symbol", Kind::Symbol}, {"timestamp", Kind::Time}, {"orderType", Kind::Code, false, {1, 1, 2, 3}},
                                             {"direction", Kind::Code, false, DIRECTIONS}, {"orderId", Kind::Id},   {"settlType", Kind::Code},
                                             {"bidPrice", Kind::Price}, {"bidQty", Kind::Qty},   {"askPrice", Kind::Price},
                                             {"askQty", Kind::Qty},     {"channel", Kind::Text}};
        const std::vector<Column> cryptoOrders =
            asDecimals(with(STOCK_ORDERS, {{"timeInForce", Kind::Code, false, {0, 0, 1, 2}}}));
        // The first input byte selects an entry by position, so adding, removing or reordering
        // entries changes which engine a saved input reaches.
        return std::vector<Family>{
            {"XSHE", 0, {}, TICKS, STOCK_ORDERS},
            {"XSHG", 0, {{"latency", 1}}, TICKS, STOCK_ORDERS},
            {"XSHE", 1, {}, SNAPSHOTS, STOCK_ORDERS},
            {"XSHG", 1, {{"matchingMode", 2}}, with(SNAPSHOTS, trades), STOCK_ORDERS},
            {"XSHE", 4, {{"matchingMode", 2}}, BARS, STOCK_ORDERS},
            {"XSHE", 5, {}, BARS, STOCK_ORDERS},
            {"equity", 6, {}, with(SNAPSHOTS, highLow), STOCK_ORDERS},
            {"commodity", 6, {{"latency", 1}}, with(SNAPSHOTS, highLow), STOCK_ORDERS},
            {"universal", 7, {}, BARS, STOCK_ORDERS},
            {"universal", 8, {}, BARS, STOCK_ORDERS},
            {"crypto", 13, {{"matchingMode", 3}}, asDecimals(with(SNAPSHOTS, highLow)), cryptoOrders, true},
            {"crypto", 13, {{"matchingMode", 1}, {"latency", 1}}, asDecimals(with(SNAPSHOTS, highLow)), cryptoOrders, true},
            {"crypto", 14, {{"matchingMode", 2}}, asDecimals(BARS), cryptoOrders, true},
            {"crypto", 15, {}, asDecimals(BARS), cryptoOrders, true},
            {"XSHE", 3, {{"outputRejectDetails", 1}}, bonds, bondOrders},
        };
    }();
    return all;
}

// Gives the element type for array columns as well; column() wraps the elements afterwards.
DATA_TYPE elementType(Kind kind) {
    switch (kind) {
        case Kind::Text:
        case Kind::Symbol: return DT_STRING;
        case Kind::Time: return DT_TIMESTAMP;
        case Kind::Code: return DT_INT;
        case Kind::Qty:
        case Kind::Id: return DT_LONG;
        case Kind::Price:
        case Kind::Limit: return DT_DOUBLE;
        case Kind::Decimal:
        case Kind::DecimalLimit: return DT_DECIMAL128;
    }
    return DT_VOID;
}

// The scale matters only for DECIMAL128 and is 0 otherwise. Capacity is one above the size, so
// even a column of no rows asks for some room.
VectorSP plainColumn(Kind kind, INDEX n) {
    return Util::createVector(elementType(kind), n, n + 1, true, elementType(kind) == DT_DECIMAL128 ? SCALE : 0);
}

// The clock of one input: it moves forward a few seconds a row, or jumps.
long long clockTime = OPEN;

// n values of a column, drawn from the bytes.
VectorSP values(const Column& c, INDEX n, Bytes& in) {
    // Each element uses exactly one byte, whatever its kind, and is written singly by its
    // position.
    const Kind kind = c.kind;
    VectorSP v = plainColumn(kind, n);
    for (INDEX i = 0; i < n; ++i) {
        switch (kind) {
            case Kind::Symbol: v->setString(i, draw(in, SYMBOLS, ODD_SYMBOLS)); break;
            case Kind::Text: v->setString(i, draw(in, TEXTS, ODD_TEXTS)); break;
            case Kind::Time: {
                // One byte decides both the step and the special cases, so the clock moves first
                // by 0 to 3 seconds. Byte 15 then writes a null after moving 3 seconds. Byte 46
                // has remainder 14 and 46 / 16 = 2, so it sets the clock to 34200000, or 09:30. A
                // jump may go backwards.
                const uint8_t b = in.next();
                long long t = clockTime += 1000LL * (b % 4);
                if (b % 16 == 15) t = NULL_LONG;
                else if (b % 16 == 14) clockTime = t = DAY + CLOCK[(b / 16) % std::size(CLOCK)];
                v->setLong(i, 1, &t);
                break;
            }
            case Kind::Code: {
                const uint8_t b = in.next();
                // The same split of the byte as in draw, written out because the usual codes are
                // in a vector and not an array of fixed size.
                const int code = b % 8 != 7 ? c.codes[(b / 8) % c.codes.size()] : ODD_CODES[(b / 8) % std::size(ODD_CODES)];
                v->setInt(i, 1, &code);
                break;
            }
            case Kind::Qty: {
                const long long q = draw(in, QUANTITIES, ODD_QUANTITIES);
                v->setLong(i, 1, &q);
                break;
            }
            case Kind::Id: {
                const uint8_t b = in.next();
                // Ids are 0 to 7 or null, so repeated ids and references to existing orders come
                // up often.
                const long long id = b % 16 == 15 ? NULL_LONG : static_cast<long long>(b % 8);
                v->setLong(i, 1, &id);
                break;
            }
            case Kind::Price: {
                const double p = draw(in, PRICES, ODD_PRICES);
                v->setDouble(i, 1, &p);
                break;
            }
            case Kind::Decimal: {
                const Decimal d = draw(in, DECIMALS, ODD_DECIMALS);
                v->setDecimal128(i, 1, SCALE, &d);
                break;
            }
            case Kind::Limit: {
                // The odd values are those of ordinary prices, so a limit can also be negative,
                // infinite or NaN.
                const double p = draw(in, NO_LIMITS, ODD_PRICES);
                v->setDouble(i, 1, &p);
                break;
            }
            case Kind::DecimalLimit: {
                const Decimal d = draw(in, NO_DECIMAL_LIMITS, ODD_DECIMALS);
                v->setDecimal128(i, 1, SCALE, &d);
                break;
            }
        }
    }
    return v;
}

// A plain column is returned as drawn. For an array column the row lengths are read first and the
// elements after them, in one flat vector that the index divides into rows.
VectorSP column(const Column& c, INDEX rows, Bytes& in) {
    if (!c.array) return values(c, rows, in);
    VectorSP index = Util::createVector(DT_INT, rows, rows + 1);
    int end = 0;
    for (INDEX i = 0; i < rows; ++i) {
        const uint8_t b = in.next();
        // end is the running total, so the index stores where each row ends. One byte in eight
        // leaves a row empty, the others give it 1 to 3 elements: bytes 0, 7, 16 give ends 1, 1,
        // 4.
        end += b % 8 == 7 ? 0 : 1 + (b / 8) % 3;
        index->setInt(i, 1, &end);
    }
    // The flat vector has exactly end elements, matching the last index entry; with no rows both
    // are empty.
    return new FastArrayVector(index, values(c, end, in), true);
}

// Columns take their bytes in layout order, each one whole before the next. With no rows nothing
// is read, which gives the empty tables that describe a layout at creation.
TableSP makeTable(const std::vector<Column>& layout, INDEX rows, Bytes& in) {
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (const Column& c : layout) {
        names.emplace_back(c.name);
        columns.push_back(column(c, rows, in));
    }
    return Util::createTable(names, columns);
}

// The layout with one fault: two columns swapped, a column added, the last dropped, or a column
// of another kind.
std::vector<Column> malformed(std::vector<Column> layout, Bytes& in) {
    // a and b can be equal, in which case a swap leaves the layout as it was.
    const size_t a = in.pick(layout.size()), b = in.pick(layout.size());
    switch (in.pick(4)) {
        // Only the kind and the array flag change places; the names stay, so a known name carries
        // data of another type.
        case 0: std::swap(layout[a].kind, layout[b].kind); std::swap(layout[a].array, layout[b].array); break;
        // Inserted before position a, which shifts that column and the ones after it by one.
        case 1: layout.insert(layout.begin() + static_cast<long>(a), Column{"extra", Kind::Symbol}); break;
        case 2: layout.pop_back(); break;
        // 10 is the number of Kind values and has to follow the enum. One time in three the column
        // becomes an array.
        default: layout[a].kind = static_cast<Kind>(in.pick(10)); layout[a].array = in.pick(3) == 0; break;
    }
    return layout;
}

// All settings are stored as doubles. The family's own entries are set last, after the two common
// ones.
ConstantSP configOf(const Family& family) {
    ConstantSP dict = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_DOUBLE, SymbolBaseSP(), true);
    auto* d = static_cast<Dictionary*>(dict.get());
    d->set("dataType", new Double(family.dataType));
    d->set("outputAcknowledgement", new Double(1));
    for (const auto& [key, value] : family.config) d->set(key, new Double(value));
    return dict;
}

// Maps each column name to itself, as the generated tables already carry the names used in the
// layouts.
ConstantSP identityMap(const std::vector<Column>& layout) {
    ConstantSP dict = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_STRING, SymbolBaseSP(), true);
    for (const Column& c : layout) static_cast<Dictionary*>(dict.get())->set(c.name, new String(c.name));
    return dict;
}

// The empty table that receives the engine's results. checkDetails reads it by position, so the
// order of types here must match its enum; the generated names carry no meaning.
TableSP detailsTable(const Family& family) {
    const DATA_TYPE amount = family.decimal ? DT_DECIMAL128 : DT_DOUBLE;
    const DATA_TYPE qty = family.decimal ? DT_DECIMAL128 : DT_LONG;
    std::vector<DATA_TYPE> types{DT_LONG, DT_STRING, DT_INT, DT_TIMESTAMP, amount, qty, DT_TIMESTAMP, amount, qty,
                                 DT_INT,  DT_NANOTIMESTAMP};
    // The two extra columns go at the end, which leaves the positions that are checked unchanged.
    if (family.dataType == 3) {
        types.push_back(DT_DOUBLE);
        types.push_back(DT_STRING);
    }
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (size_t i = 0; i < types.size(); ++i) {
        names.push_back("c" + std::to_string(i));
        const bool isDecimal = types[i] == DT_DECIMAL128;
        columns.push_back(Util::createVector(types[i], 0, 16, true, isDecimal ? SCALE : 0));
    }
    return Util::createTable(names, columns);
}

// Read by fail() for its message, so it must be set before the first check of an input.
const Family* current = nullptr;

// Aborts instead of throwing: some checks run inside the step loop's try block, where an exception
// would be swallowed as a refused message. The abort also makes libFuzzer keep the input.
[[noreturn]] void fail(const std::string& what, INDEX row) {
    std::fprintf(stderr, "simulator_tables_fuzz: %s (row %lld; %s engine of data type %g)\n", what.c_str(),
                 static_cast<long long>(row), current->exchange, current->dataType);
    std::abort();
}

// A price or quantity cell as a double (a DECIMAL128 one in units); NaN for null.
double amount(const ConstantSP& column, INDEX row) {
    // NaN fails each comparison, so a check written as !(q > 0) also catches a null, which q <= 0
    // would let through.
    if (column->isNull(row)) return NAN;
    if (column->getType() == DT_DECIMAL128)
        return static_cast<double>(column->getDecimal128(row, SCALE)) / static_cast<double>(UNIT);
    if (column->getType() == DT_DOUBLE) return column->getDouble(row);
    return static_cast<double>(column->getLong(row));
}

// Checks the rows written since `checked`; `traded` sums each order's filled and cancelled
// quantity by (id, direction).
void checkDetails(const TableSP& details, INDEX& checked, std::map<std::pair<long long, int>, double>& traded) {
    // Column positions in the table built by detailsTable.
    enum { ID = 0, DIRECTION = 2, PRICE = 4, QTY = 5, TRADE_PRICE = 7, TRADE_QTY = 8, STATUS = 9 };
    const ConstantSP id = details->getColumn(ID), direction = details->getColumn(DIRECTION);
    const ConstantSP price = details->getColumn(PRICE), qty = details->getColumn(QTY);
    const ConstantSP tradePrice = details->getColumn(TRADE_PRICE), tradeQty = details->getColumn(TRADE_QTY);
    const ConstantSP status = details->getColumn(STATUS);
    // checked belongs to the caller and moves on with each row, so later calls start at the first
    // new row and no quantity is added twice.
    for (; checked < details->size(); ++checked) {
        const INDEX r = checked;
        const double p = amount(price, r), q = amount(qty, r), tp = amount(tradePrice, r), tq = amount(tradeQty, r);
        const int s = status->getInt(r);
        // Applies to rows of any status: zero is allowed, but a null, NaN, infinite or negative
        // trade figure is not.
        if (!(std::isfinite(tp) && tp >= 0)) fail("trade price " + std::to_string(tp), r);
        if (!(std::isfinite(tq) && tq >= 0)) fail("trade quantity " + std::to_string(tq), r);
        // The order's own price may be null here, for instance in a row that reports a refused
        // order, but not infinite or NaN.
        if (!price->isNull(r) && !std::isfinite(p)) fail("order price not finite", r);
        // Other statuses end here, because their order figures may be the odd input values
        // repeated.
        if (s != 0 && s != 1 && s != 2) continue;
        // An order that trades or is cancelled has been taken in: its own figures are sound.
        if (!(q > 0)) fail("order quantity " + std::to_string(q) + " of status " + std::to_string(s), r);
        if (!(p >= 0)) fail("order price " + std::to_string(p) + " of status " + std::to_string(s), r);
        // Status 2 is a cancellation, which needs no trade price; 0 and 1 are fills and must have
        // both figures positive.
        if (s != 2 && !(tp > 0 && tq > 0)) fail("fill of " + std::to_string(tq) + " at " + std::to_string(tp), r);
        // A missing key starts at 0. The direction is part of the key, so the two sides of one id
        // are summed apart.
        double& sum = traded[{id->getLong(r), direction->getInt(r)}];
        sum += tq;
        // The small relative margin absorbs rounding in the sum of doubles: an order of 1000 may
        // reach 1000.000000001 but no more.
        if (sum > q * (1 + 1e-12)) fail("traded and cancelled " + std::to_string(sum) + " of " + std::to_string(q), r);
    }
}

// Checks the current state, where checkDetails checks the history. A result that is no table, or
// has fewer than six columns, is passed over.
void checkOpenOrders(const ConstantSP& open) {
    if (!open || !open->isTable()) return;
    const TableSP t(static_cast<Table*>(open.get()));
    if (t->columns() < 6) return;
    const ConstantSP price = t->getColumn(3), total = t->getColumn(4), openQty = t->getColumn(5);
    for (INDEX r = 0; r < t->size(); ++r) {
        const double p = amount(price, r), q = amount(total, r), o = amount(openQty, r);
        if (!(q > 0)) fail("open order of quantity " + std::to_string(q), r);
        // An open quantity of null becomes NaN and fails here too.
        if (!(o >= 0 && o <= q)) fail("open quantity " + std::to_string(o) + " of " + std::to_string(q), r);
        if (!(std::isfinite(p) && p >= 0)) fail("open order price " + std::to_string(p), r);
    }
}

// Never reset, so each input in the process creates its engine under a new name.
long long engineCount = 0;

}  // namespace

// The first byte picks a family and its engine is created; the remaining bytes drive up to 64
// steps that send tables, check the open orders or reset. The results are checked after each step,
// and the engine is dropped at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The engines log every odd record at error level; only the checks below matter here.
    PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL = static_cast<int>(hcx::severity_type::error) + 1;
    Bytes in(data, size);
    // Set back for each input, so that the result depends on its bytes and not on the inputs run
    // before it.
    clockTime = OPEN;
    const Family& family = families()[in.pick(families().size())];
    current = &family;
    auto* plugin = MatchingEnginePlugin::MatchingEngineSimulatorPlugin::getInstance();
    const std::string name = "fuzz" + std::to_string(++engineCount);
    TableSP details = detailsTable(family);
    // An empty reader for the layout tables, so that building them uses none of the input.
    Bytes none(nullptr, 0);
    // The arguments go by position: name, exchange, settings, quote table and its name map, order
    // table and its name map, then the details table. The last is shared: the engine writes to it
    // and checkDetails reads it.
    std::vector<ConstantSP> args{new String(name),          new String(family.exchange),
                                 configOf(family),          makeTable(family.quotes, 0, none),
                                 identityMap(family.quotes), makeTable(family.orders, 0, none),
                                 identityMap(family.orders), details};
    ConstantSP handle;
    try {
        handle = MatchingEnginePlugin::createMatchEngine(nullptr, args);
    } catch (const std::exception& e) {
        // The settings and layouts are the fixed ones of the family, so a refusal here is a
        // failure, unlike a refused message later.
        fail(std::string("creation refused: ") + e.what(), 0);
    }
    // A borrowed pointer: handle keeps the engine alive and must stay in scope while it is used.
    auto* engine = dynamic_cast<MatchingEnginePlugin::MatchEngine*>(handle.get());
    if (engine == nullptr) fail("no engine", 0);
    INDEX checked = 0;
    std::map<std::pair<long long, int>, double> traded;
    // Each step reads at least one byte, so short inputs stop early. If the bytes run out in the
    // middle of a table, zeros complete it.
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        // Out of eight values, three send quotes, three send orders, one sends a malformed table
        // and one checks and resets.
        const size_t op = in.pick(8);
        try {
            if (op <= 2) {
                // One to four rows; the last argument is 1 for quotes and 2 for orders.
                engine->insertMessage(makeTable(family.quotes, static_cast<INDEX>(1 + in.pick(4)), in), 1);
            } else if (op <= 5) {
                engine->insertMessage(makeTable(family.orders, static_cast<INDEX>(1 + in.pick(4)), in), 2);
            } else if (op == 6) {
                const bool quotes = in.pick(2) == 0;
                const std::vector<Column> layout = malformed(quotes ? family.quotes : family.orders, in);
                // The tag still names the table that was meant, so the engine receives a wrong
                // layout for that kind of message.
                engine->insertMessage(makeTable(layout, static_cast<INDEX>(1 + in.pick(3)), in), quotes ? 1 : 2);
            } else {
                // Both checks come before the reset, so that orders still open and rows already
                // written are judged against the sums of the old ids.
                checkOpenOrders(engine->getOpenOrders(""));
                checkDetails(details, checked, traded);
                engine->reset(in.pick(2) == 0);
                // Ids start again at 1.
                checkDetails(details, checked, traded);
                // Without this, a new order with a reused id would be added to the sum of an
                // earlier one and could seem to trade too much.
                traded.clear();
            }
        } catch (const std::exception&) {
            // A refused message is fine; what it wrote before failing is checked below.
        }
        // Outside the try block, so it also runs after a step that threw.
        checkDetails(details, checked, traded);
    }
    // The loop looks at open orders only on a reset step, so the final state needs its own check
    // before the engine goes.
    checkOpenOrders(engine->getOpenOrders(""));
    // The engine is dropped by its handle, since the next input creates another one.
    std::vector<ConstantSP> drop{handle};
    plugin->dropMatchEngine(nullptr, drop);
    return 0;
}
