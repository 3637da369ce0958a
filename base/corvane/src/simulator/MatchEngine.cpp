#include "hcx/simulator/MatchEngine.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <unordered_map>

#include "hcx/ArrayVector.h"
#include "hcx/BlankText.h"
#include "hcx/Clock.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/simulator/LimitGrid.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcx/simulator/SimulatorManager.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

std::atomic<long long> creationCounter{0};

const std::string PREFIX = "[PLUGIN::MatchingEngineSimulator]: ";

[[noreturn]] void decodeError(const std::string& text) { throw RuntimeException(PREFIX + text); }

// One element of `source` (a scalar or element 0 of a vector) as a new one-element vector.
ConstantSP singleValueColumn(const ConstantSP& value, DATA_TYPE type, int extra) {
    VectorSP column = Util::createVector(type, 1, 1, true, extra);
    if (!column) decodeError("The item of data has a type that can't be a column: " + Util::getDataTypeString(type) + ". ");
    column->set(0, value);
    return column;
}

// An array column's type as a table names it: a decimal's with its scale ("DECIMAL128(8)[]").
std::string arrayTypeName(const DummyColumnType& column) {
    const DATA_TYPE element = static_cast<DATA_TYPE>(column.type - ARRAY_TYPE_BASE);
    if (Util::getCategory(element) != DENARY) return Util::getDataTypeString(column.type);
    return Util::getDataTypeString(element) + "(" + std::to_string(column.extra) + ")[]";
}

// `rows` nulls of a dummy-table column of one value per cell; null for any other column.
VectorSP emptyColumnOf(const DummyColumnType* dummy, INDEX rows) {
    if (dummy == nullptr || dummy->type == DT_VOID || isArrayType(dummy->type)) return VectorSP();
    VectorSP column = Util::createVector(dummy->type, rows, rows, true, dummy->extra);
    const ConstantSP null = Util::createNullConstant(dummy->type, dummy->extra);
    if (!column || !null) return VectorSP();
    if (rows > 0) column->fill(0, rows, null);
    return column;
}

// An empty item (None) is the null of its dummy-table column, so the engine judges it as the same
// empty cell of a table: a price without a type would otherwise be refused for the type it is not.
ConstantSP emptyItemColumn(const DummyColumnType* dummy) {
    if (VectorSP column = emptyColumnOf(dummy, 1)) return column;
    VectorSP column = Util::createVector(DT_BOOL, 1, 1, true, 0);
    column->setBool(0, 0);
    return column;
}

// None, alone or as the one value of a list: no value of any type.
bool isNoneItem(const ConstantSP& item) {
    if (item->isScalar()) return item->getCategory() == NOTHING;
    return item->getForm() == DF_VECTOR && item->getType() == DT_VOID && item->size() == 1;
}

[[noreturn]] void refuseNoneForArrayColumn(const std::string& name, const DummyColumnType& dummy) {
    decodeError("The value None (column " + name + ") must be of " + arrayTypeName(dummy) +
                " type: give a list of values, an empty one for none. ");
}

// A column of None only (a data frame's object column holding nothing else) has no type of its
// own: it is the empty column of its dummy-table column, as None in a tuple is.
TableSP withNoneColumnsTyped(const TableSP& table, const std::vector<DummyColumnType>& types) {
    const int count = static_cast<int>(std::min<INDEX>(table->columns(), static_cast<INDEX>(types.size())));
    std::vector<int> positions(static_cast<size_t>(count));
    std::iota(positions.begin(), positions.end(), 0);
    // Every position is within the table, so the columns come in the order of `positions`.
    size_t next = 0;
    return withConvertedColumns(table, positions, [&](const ConstantSP& column, const std::string& name) -> ConstantSP {
        const DummyColumnType& type = types[next++];
        if (column->getForm() != DF_VECTOR || column->getType() != DT_VOID) return column;
        if (isArrayType(type.type)) refuseNoneForArrayColumn(name, type);
        VectorSP typed = emptyColumnOf(&type, column->size());
        return typed ? ConstantSP(typed) : column;
    });
}

ConstantSP decodeItem(const ConstantSP& item, const DummyColumnType* dummy) {
    if (isNoneItem(item)) return emptyItemColumn(dummy);
    if (item->isScalar()) return singleValueColumn(item, item->getType(), item->getExtraParamForType());
    if (item->getForm() != DF_VECTOR)
        decodeError("The item of data must be array vector, vector or tuple when the item of inserted data is not scalar.");
    if (item->getType() == DT_ANY) {
        if (item->size() <= 0) decodeError("The size of an item in a tuple data cannot be 0. ");
        ConstantSP first = item->get(0);
        DATA_CATEGORY category = first->getCategory();
        bool numeric = category == LOGICAL || category == INTEGRAL || category == FLOATING || category == DENARY;
        if (numeric && first->getForm() == DF_VECTOR) {
            // One array-vector row over the item's own values.
            VectorSP index = Util::createVector(DT_INT, 1, 1, true, 0);
            index->setInt(0, first->size());
            VectorSP values(static_cast<Vector*>(first.get()));
            return new FastArrayVector(index, values, true);
        }
        return item;
    }
    if (isArrayType(item->getType())) return item;
    if (item->size() != 1) decodeError("The size of an item in a vector data must be 1. ");
    ConstantSP element = item->get(0);
    return singleValueColumn(element, item->getType(), element->getExtraParamForType());
}

// Most inserted tables carry the dummy table's names in order and are read as they are, by
// position; the check costs one name comparison per column, once per table. A table whose columns
// come in another order (as a data frame's may) is read by name instead of being misread.
TableSP inDummyOrder(const TableSP& table, const std::vector<std::string>& names) {
    const INDEX count = static_cast<INDEX>(names.size());
    bool inOrder = table->columns() >= count;
    for (INDEX i = 0; inOrder && i < count; ++i) inOrder = table->getColumnName(static_cast<int>(i)) == names[i];
    if (inOrder) return table;
    std::vector<ConstantSP> columns;
    columns.reserve(names.size());
    for (const std::string& name : names) {
        const int at = table->getColumnIndex(name);
        if (at < 0) decodeError("The inserted table has no column " + name + ", which the dummy table has. ");
        columns.push_back(table->getColumn(at));
    }
    return Util::createTable(names, columns);
}

}  // namespace

ConstantSP MatchEngine::void_ = new Void(false, false);

MatchEngine::MatchEngine(const std::string& typeName, const std::string& name, const std::string& creatorUser,
                         const TableSP& schemaTable, const EngineArgument& argument)
    : AbstractStreamEngine(typeName, name, creatorUser, schemaTable), argument_(argument),
      creationSequence_(++creationCounter) {
    long long now = Util::getNanoEpochTime();
    receiveTimeOffset_ = Util::toLocalNanoTimestamp(now) - now;
    bool withPosition = argument_.config.outputQueuePosition != 0;
    openOrderNames_ = withPosition ? SimulatorManager::OPEN_ORDER_NAMES_WITH_POSITION : SimulatorManager::OPEN_ORDER_NAMES;
    bool crypto = argument_.config.dataType >= 13 && argument_.config.dataType <= 15;
    if (crypto)
        openOrderTypes_ = withPosition ? SimulatorManager::CRYPTO_OPEN_ORDER_TYPES_WITH_POSITION
                                       : SimulatorManager::CRYPTO_OPEN_ORDER_TYPES;
    else
        openOrderTypes_ = withPosition ? SimulatorManager::OPEN_ORDER_TYPES_WITH_POSITION : SimulatorManager::OPEN_ORDER_TYPES;
}

MatchEngine::~MatchEngine() = default;

TableSP MatchEngine::generateEngineStatTable() {
    std::vector<std::string> names{"name", "user", "status", "numRows"};
    std::vector<ConstantSP> columns{singleValueColumn(new String(getEngineName()), DT_STRING, 0),
                                    singleValueColumn(new String(getEngineCreator()), DT_STRING, 0),
                                    singleValueColumn(new String("OK"), DT_STRING, 0),
                                    singleValueColumn(new Long(numRows_.load()), DT_LONG, 0)};
    return Util::createTable(names, columns);
}

void MatchEngine::initEngineStat() { numRows_.store(0); }

ConstantSP MatchEngine::insertMessage(const ConstantSP& msg, long long msgType) {
    ConstantSP result = void_;
    if (msgType == 1) {
        handleQuote(msg);
    } else if (msgType == 2) {
        result = handleUserOrder(msg, true);
        // Order ids are LONG whatever width an engine answers them in.
        if (result && result->isVector() && result->getType() == DT_INT) {
            VectorSP ids = Util::createVector(DT_LONG, result->size(), result->size());
            for (INDEX i = 0; i < result->size(); ++i) ids->setLong(i, result->getLong(i));
            result = ids;
        }
    } else {
        throw IllegalArgumentException("insertMsg", "msgType must be 1 or 2");
    }
    numRows_ += (msg && msg->isTable()) ? msg->size() : 1;
    return result;
}

bool MatchEngine::append(std::vector<ConstantSP>&, INDEX&, std::string& errMsg) {
    errMsg = "A matching engine takes rows through insertMsg only.";
    return false;
}

TableSP MatchEngine::limitsWithNoneColumnsTyped(const TableSP& limits, const DummyColumnType& limitType) {
    return withNoneColumnsTyped(limits, {{DT_STRING, 0}, limitType, limitType});
}

void MatchEngine::setLimitData(const TableSP& limits) {
    if (!limits) throw RuntimeException("data must be a table.");
    if (limits->columns() < 3) throw RuntimeException("the columns of data must be at least 3");
    const TableSP typed = limitsWithNoneColumnsTyped(limits, {DT_DOUBLE, 0});
    ConstantSP symbols = typed->getColumn(0);
    ConstantSP ups = typed->getColumn(1);
    ConstantSP downs = typed->getColumn(2);
    if (symbols->getCategory() != LITERAL) throw RuntimeException("the symbol column must be a string vector or symbol vector");
    DATA_CATEGORY upCategory = ups->getCategory(), downCategory = downs->getCategory();
    bool numeric = (upCategory == INTEGRAL || upCategory == FLOATING || upCategory == DENARY) &&
                   (downCategory == INTEGRAL || downCategory == FLOATING || downCategory == DENARY);
    if (!numeric) throw RuntimeException("the upLimitPrice and downLimitPrice columns must be numeric");
    // Every row is checked before any is stored, so a refused table changes no limit.
    if (symbols->getType() == DT_BLOB) checkTextColumn(symbols, limits->getColumnName(0));
    checkLimitSymbols(symbols);
    const bool upFloat = ups->getType() == DT_FLOAT, downFloat = downs->getType() == DT_FLOAT;
    INDEX rows = limits->size();
    std::vector<std::pair<double, double>> onGrid;
    onGrid.reserve(static_cast<size_t>(rows));
    for (INDEX i = 0; i < rows; ++i) {
        const std::string symbol = symbols->getString(i);
        const double givenUp = ups->getDouble(i), givenDown = downs->getDouble(i);
        const double scale = limitGridScale(symbol);
        double placed[2];
        // A limit is a price: a null is no limit, a number below 0 none at all.
        for (int side = 0; side < 2; ++side) {
            const char* name = side == 0 ? "upLimitPrice" : "downLimitPrice";
            const double value = side == 0 ? givenUp : givenDown;
            const bool heldAsFloat = side == 0 ? upFloat : downFloat;
            if (value < 0 && value != NULL_DOUBLE)
                throw RuntimeException("the " + std::string(name) + " of " + symbol + " is " +
                                       LimitGrid::valueText(value, heldAsFloat) +
                                       ": a limit price is empty or a number not below 0.");
            const LimitGrid::Placed onSteps = LimitGrid::placeOnGrid(value, scale, side == 0, heldAsFloat);
            if (onSteps.ambiguous) throw RuntimeException(LimitGrid::ambiguousRefusal(symbol, name, value, onSteps));
            placed[side] = onSteps.price;
        }
        const double up = placed[0], down = placed[1];
        // Inward, a down limit is at least the first step; an up limit below it has no step left.
        if (up == 0 && givenUp > 0) {
            throw RuntimeException("the upLimitPrice of " + symbol + " is " + LimitGrid::valueText(givenUp, upFloat) +
                                   ": no price of the symbol's price grid lies above 0 and within it.");
        }
        // The limits as given first, then as moved onto the grid; either refusal names them as given.
        const std::string given = ": the limits of " + symbol + ", " + LimitGrid::valueText(givenUp, upFloat) + " and " +
                                  LimitGrid::valueText(givenDown, downFloat) + ", leave no price ";
        try {
            checkLimitPair(givenUp, givenDown);
        } catch (const RuntimeException& refusal) {
            throw RuntimeException(std::string(refusal.what()) + given + "between them.");
        }
        try {
            checkLimitPair(up, down);
        } catch (const RuntimeException& refusal) {
            throw RuntimeException(std::string(refusal.what()) + given + "of the symbol's price grid between them (" +
                                   LimitGrid::valueText(up) + " and " + LimitGrid::valueText(down) +
                                   " once moved onto it).");
        }
        onGrid.emplace_back(up, down);
    }
    for (INDEX i = 0; i < rows; ++i) setLimitDataWithSymbol(symbols->getString(i), onGrid[i].first, onGrid[i].second);
}

void MatchEngine::checkLimitSymbols(const ConstantSP& symbols) {
    std::unordered_map<std::string, INDEX> rowOf;
    for (INDEX row = 0; row < symbols->size(); ++row) {
        const std::string symbol = symbols->getString(row);
        // A blank symbol, or one read up to a NUL, is refused in every quote and order: a limit
        // kept under it would bind nothing.
        if (symbol.empty())
            throw RuntimeException("the symbol of row " + std::to_string(row) + " is empty: a limit names its symbol.");
        if (Util::isBlankText(symbol))
            throw RuntimeException("the symbol of row " + std::to_string(row) + " is blank: a limit names its symbol.");
        if (const std::string nul = Util::nulInText(symbol, "symbol"); !nul.empty())
            throw RuntimeException("the symbol of row " + std::to_string(row) + ", " + nul);
        const auto [first, isNew] = rowOf.emplace(symbol, row);
        if (!isNew) {
            throw RuntimeException("the limit prices of " + symbol + " are given at rows " + std::to_string(first->second) +
                                   " and " + std::to_string(row) + ": a symbol is given once.");
        }
    }
}

void MatchEngine::checkLimitPair(double upLimit, double downLimit) const {
    // A null limit is no limit and is not compared; an up limit of 0 is no up limit.
    if (upLimit == NULL_DOUBLE || downLimit == NULL_DOUBLE || upLimit == 0) return;
    if (upLimit < downLimit) throw RuntimeException("upLimitPrice must be not less than downLimitPrice");
}

std::string MatchEngine::prevCloseRefusal(const ConstantSP& value) const {
    if (value->isNull() || !(value->getDouble() > 0)) return ": a previous close is a price above 0.";
    const std::string bound = prevCloseBound(value->getDouble(), limitPriceScale());
    if (bound.empty()) return bound;
    return (bound.rfind("at least", 0) == 0 ? ": a previous close above 0 is " : ": a previous close is ") + bound + ".";
}

std::string MatchEngine::prevCloseBound(double close, double scale) {
    // A close is a price as a quote holds it: one the price step rounds to 0 would be no price, and
    // one past the engine's count of price units no quote can hold.
    if (scale == 0) return std::string();
    std::ostringstream text;
    if (std::round(close * scale) < 1)
        text << "at least half the price step, " << 0.5 / scale << ", or it would be no price";
    else if (close >= QUOTED_PRICE_UNITS / scale)
        text << "below " << QUOTED_PRICE_UNITS / scale << ", as every price a quote holds";
    return text.str();
}

void MatchEngine::mergePrevClose(const ConstantSP& prevClose) {
    if (!prevClose || prevClose->getForm() != DF_DICTIONARY)
        throw IllegalArgumentException("setPrevClose", "prevClosePrice must be a dictionary.");
    auto* source = static_cast<Dictionary*>(prevClose.get());
    DATA_CATEGORY valueCategory = source->getCategory();
    if (source->getKeyCategory() != LITERAL || !(valueCategory == INTEGRAL || valueCategory == FLOATING || valueCategory == DENARY))
        throw IllegalArgumentException("setPrevClose", "prevClosePrice must be a dictionary with string key and double value.");
    ConstantSP keys = source->keys();
    INDEX n = keys->size();
    // Every close is checked before any is stored: one of 0 or below keeps every bid of a symbol
    // with price limits out of the book, and an empty one stops the run at its first record.
    for (INDEX i = 0; i < n; ++i) {
        // A close under no symbol, a blank one or one read up to a NUL would be kept where no
        // quote ever reads it.
        const std::string symbol = keys->getString(i);
        if (symbol.empty())
            throw IllegalArgumentException("setPrevClose", "The previous close of an empty symbol is given: a previous close names its symbol.");
        if (Util::isBlankText(symbol))
            throw IllegalArgumentException("setPrevClose", "The previous close of a blank symbol (white space only) is given: a previous close names its symbol.");
        if (const std::string nul = Util::nulInText(symbol, "symbol"); !nul.empty())
            throw IllegalArgumentException("setPrevClose", "The symbol of a previous close " + nul);
        ConstantSP value = source->getMember(keys->get(i));
        const std::string refusal = prevCloseRefusal(value);
        if (refusal.empty()) continue;
        std::ostringstream text;
        text << "The previous close of " << keys->getString(i) << " is ";
        if (value->isNull()) text << "null (NaN, None or an infinity)";
        else text << value->getDouble();
        text << refusal;
        throw IllegalArgumentException("setPrevClose", text.str());
    }
    LockGuard<Mutex> guard(&engineMutex_);
    if (!prevCloseDict_) prevCloseDict_ = new Dictionary(DT_STRING, SymbolBaseSP(), DT_DOUBLE, SymbolBaseSP(), false);
    for (INDEX i = 0; i < n; ++i) {
        ConstantSP key = keys->get(i);
        prevCloseDict_->set(key->getString(), new Double(source->getMember(key)->getDouble()));
    }
}

ConstantSP MatchEngine::getPrevClose(const std::string& symbol) {
    LockGuard<Mutex> guard(&engineMutex_);
    if (!prevCloseDict_) return void_;
    return prevCloseDict_->getMember(symbol);
}

ConstantSP MatchEngine::getSnapshotTable(const std::vector<std::string>&, bool) {
    throw RuntimeException("getSnapshot is only be supported in tick matching. ");
}

TableSP MatchEngine::decodeMessage(const ConstantSP& msg, const std::vector<std::string>& columnNames,
                                   const std::vector<std::string>& tableNames,
                                   const std::vector<DummyColumnType>& columnTypes) {
    if (!msg) decodeError("The inserted data must be a tuple or a table. ");
    if (msg->isTable()) return withNoneColumnsTyped(inDummyOrder(TableSP(static_cast<Table*>(msg.get())), tableNames), columnTypes);
    if (msg->getForm() != DF_VECTOR || msg->getType() != DT_ANY) decodeError("The inserted data must be a tuple or a table. ");
    INDEX n = msg->size();
    if (static_cast<size_t>(n) != columnNames.size()) decodeError("The size of tuple data is not equal to the size of dummy table. ");
    if (n == 0) decodeError("The size of tuple data cannot be 0. ");
    std::vector<ConstantSP> columns;
    columns.reserve(n);
    for (INDEX i = 0; i < n; ++i) {
        const DummyColumnType* dummy = static_cast<size_t>(i) < columnTypes.size() ? &columnTypes[i] : nullptr;
        const ConstantSP item = msg->get(i);
        // An array column's cell is a list of values: None is none of them, refused as a table's is.
        if (dummy != nullptr && isArrayType(dummy->type) && isNoneItem(item)) refuseNoneForArrayColumn(columnNames[i], *dummy);
        ConstantSP column = decodeItem(item, dummy);
        column->setTemporary(true);
        columns.push_back(column);
    }
    try {
        return Util::createTable(columnNames, columns);
    } catch (const RuntimeException& e) {
        decodeError(std::string("The items of the tuple can't form a table: ") + e.what());
    }
}

void MatchEngine::getColumnForTick(std::vector<VectorSP>& columns, const ConstantSP& msg, const EngineArgument& argument) {
    const TickQuoteTableIndex& index = argument.tickQuoteIndex;
    TableSP decoded =
        decodeMessage(msg, argument.quoteColumnNames, argument.quoteTableNames, argument.quoteColumnTypes);
    TableSP table = withMillisecondTimes(decoded, {index.timestamp});
    const int positions[] = {index.symbol, index.symbolSource, index.timestamp, index.sourceType, index.orderType,
                             index.price, index.qty, index.buyNo, index.sellNo, index.direction, index.seqNum};
    columns.assign(11, VectorSP());
    for (int i = 0; i < 11; ++i) {
        int position = positions[i];
        if (position < 0) continue;
        if (position >= table->columns()) decodeError("The inserted table has fewer columns than the dummy table. ");
        ConstantSP column = table->getColumn(position);
        if (column->getForm() != DF_VECTOR) decodeError("The columns of the inserted table must be vectors. ");
        columns[i] = VectorSP(static_cast<Vector*>(column.get()));
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
