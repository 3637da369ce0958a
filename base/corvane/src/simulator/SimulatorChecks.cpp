// The simulator's fixed result layouts and the column checks of creation and decoding.
#include <algorithm>
#include <cmath>

#include "hcx/ColumnCrossing.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/SimulatorManager.h"

namespace hcx {
namespace MatchingEnginePlugin {

// Names and types pair up by index: the eighth name, isMatching, belongs to the eighth type,
// DT_BOOL. A column added, moved or removed here must change in OPEN_ORDER_TYPES and
// CRYPTO_OPEN_ORDER_TYPES at the same place.
const std::vector<std::string> SimulatorManager::OPEN_ORDER_NAMES{
    "orderId", "timestamp", "symbol", "price", "totalQty", "openQty", "direction", "isMatching"};
const std::vector<DATA_TYPE> SimulatorManager::OPEN_ORDER_TYPES{DT_LONG, DT_TIMESTAMP, DT_STRING, DT_DOUBLE,
                                                                DT_LONG, DT_LONG,      DT_INT,    DT_BOOL};
const std::vector<std::string> SimulatorManager::OPEN_ORDER_NAMES_WITH_POSITION{
    "orderId", "timestamp", "symbol", "price", "totalQty", "openQty", "direction", "isMatching",
    "openVolumeWithBetterPrice", "openVolumeWithWorsePrice", "openVolumeAtOrderPrice", "priorOpenVolumeAtOrderPrice",
    "depthWithBetterPrice", "updateTime"};
// Fourteen types for the fourteen names above. The first eight repeat OPEN_ORDER_TYPES, so the
// longer layout only appends columns and an index into the shorter one stays valid here.
const std::vector<DATA_TYPE> SimulatorManager::OPEN_ORDER_TYPES_WITH_POSITION{
    DT_LONG, DT_TIMESTAMP, DT_STRING, DT_DOUBLE, DT_LONG, DT_LONG, DT_INT,
    DT_BOOL, DT_LONG,      DT_LONG,   DT_LONG,   DT_LONG, DT_INT,  DT_TIMESTAMP};
// Same places as OPEN_ORDER_TYPES, with price, totalQty and openQty as DECIMAL128 instead of
// DOUBLE and LONG. A type list carries no decimal scale, so the scale has to be checked
// separately.
const std::vector<DATA_TYPE> SimulatorManager::CRYPTO_OPEN_ORDER_TYPES{
    DT_LONG, DT_TIMESTAMP, DT_STRING, DT_DECIMAL128, DT_DECIMAL128, DT_DECIMAL128, DT_INT, DT_BOOL};
const std::vector<DATA_TYPE> SimulatorManager::CRYPTO_OPEN_ORDER_TYPES_WITH_POSITION{
    DT_LONG, DT_TIMESTAMP,  DT_STRING,     DT_DECIMAL128, DT_DECIMAL128, DT_DECIMAL128, DT_INT,
    DT_BOOL, DT_DECIMAL128, DT_DECIMAL128, DT_DECIMAL128, DT_DECIMAL128, DT_INT,        DT_TIMESTAMP};
const std::vector<std::string> SimulatorManager::SNAPSHOT_OUTPUT_NAMES{
    "symbol",   "timestamp", "avgBidPrice", "avgOfferPrice", "totalBidQty", "totalOfferQty", "bidPrice",
    "bidQty",   "offerPrice", "offerQty",   "lastPrice",     "highPrice",   "lowPrice"};

namespace {

// The separator is written before each item except the first, so no trailing comma has to be
// removed, and an empty list gives "[]".
std::string typeList(const std::vector<DATA_TYPE>& types) {
    std::string text = "[";
    for (size_t i = 0; i < types.size(); ++i) text += (i ? ", " : "") + Util::getDataTypeString(types[i]);
    return text + "]";
}

const char* categoryName(DATA_CATEGORY category) {
    // Indexed by the enum's numeric value, so the order must follow DATA_CATEGORY with DENARY
    // last. A category added to the enum needs its name at the same place, or the names after it
    // shift.
    static const char* const NAMES[] = {"NOTHING", "LOGICAL", "INTEGRAL", "FLOATING", "TEMPORAL", "LITERAL",
                                        "SYSTEM",  "MIXED",   "BINARY",   "COMPLEX",  "ARRAY",    "DENARY"};
    return category >= 0 && category <= DENARY ? NAMES[category] : "UNKNOWN";
}

// The types a user may give a column of the category, named in the refusal.
std::string typesOfCategory(DATA_CATEGORY category) {
    switch (category) {
        case LOGICAL: return " (BOOL)";
        case INTEGRAL: return " (INT, LONG, SHORT or CHAR)";
        case FLOATING: return " (DOUBLE or FLOAT)";
        case TEMPORAL: return " (TIMESTAMP or another time type)";
        case LITERAL: return " (STRING or SYMBOL)";
        case DENARY: return " (DECIMAL32, DECIMAL64 or DECIMAL128)";
        // A category without a user-facing type list adds nothing, and the message then ends at
        // the category name.
        default: return "";
    }
}

}  // namespace

// A BLOB column stands for text (a symbol): its bytes must be UTF-8, which the STRING columns of the
// results and every reader take them for, or two symbols would read back as one.
void checkTextColumn(const ConstantSP& column, const std::string& name) {
    std::string bytes;
    // A negative row means that every value passed. Otherwise bytes holds the offending value,
    // which the message shows through bytesText because it can't be printed as text.
    const INDEX row = Util::firstNotUtf8(*column, bytes);
    if (row < 0) return;
    throw RuntimeException("[PLUGIN::MatchingEngineSimulator]: The value " + Util::bytesText(bytes) + " (column " + name +
                           ", row " + std::to_string(row) + ")" + Util::notUtf8Reason(DT_STRING) + " ");
}

// The comparison is exact in count, order and type, with no widening: an INT column where LONG is
// expected is refused. Column names and decimal scales are not compared.
void SimulatorManager::checkTableStructure(const TableSP& table, const std::vector<DATA_TYPE>& types,
                                           const std::string& label) {
    std::vector<DATA_TYPE> actual;
    for (INDEX i = 0; i < table->columns(); ++i) actual.push_back(table->getColumnType(i));
    if (actual != types)
        throw IllegalArgumentException("createMatchEngine", "The column types of " + label + " must be " +
                                                                typeList(types) + ", but they are " + typeList(actual) + ".");
}

// Entry i of positions, categories and arrayFlags describes one column, and the first column that
// fails ends the check. A negative scale switches the decimal scale check off.
void checkColumnsType(const TableSP& table, const std::vector<int>& positions,
                      const std::vector<DATA_CATEGORY>& categories, const std::vector<bool>& arrayFlags, int scale) {
    if (positions.size() != categories.size())
        throw RuntimeException("checkColumnsType: positions and categories must have the same size.");
    for (size_t i = 0; i < positions.size(); ++i) {
        int position = positions[i];
        if (position < 0 || position >= table->columns())
            throw RuntimeException("[PLUGIN::MatchingEngineSimulator]: The inserted table has no column at position " +
                                   std::to_string(position) + ". ");
        DATA_TYPE type = table->getColumnType(position);
        // arrayFlags may be shorter than positions; a column past its end must be a plain one, so
        // an empty list means no array columns at all.
        bool mustBeArray = i < arrayFlags.size() && arrayFlags[i];
        const std::string& name = table->getColumnName(position);
        // Array form is settled before the category, because the element type below can be worked
        // out only once it is known whether the type carries ARRAY_TYPE_BASE.
        if (mustBeArray != isArrayType(type))
            throw RuntimeException("[PLUGIN::MatchingEngineSimulator]: The column " + name +
                                   (mustBeArray ? " must be an array vector" : " must not be an array vector") +
                                   " of category " + categoryName(categories[i]) + typesOfCategory(categories[i]) +
                                   ", but it is " + Util::getDataTypeString(type) + ". ");
        DATA_TYPE element = mustBeArray ? static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE) : type;
        if (Util::getCategory(element) != categories[i])
            throw RuntimeException("[PLUGIN::MatchingEngineSimulator]: The column " + name + " must be of category " +
                                   categoryName(categories[i]) + typesOfCategory(categories[i]) + ", but it is " +
                                   Util::getDataTypeString(type) + ". ");
        // Runs only after the category has matched, so a BLOB gets here only where its category
        // was asked for.
        if (element == DT_BLOB) checkTextColumn(table->getColumn(position), name);
        if (scale >= 0 && isDecimalType(element)) checkColumnScales(table, {position}, scale);
    }
}

// The positions are taken by value, so sorting leaves the caller's list alone. With {5, 2} both
// wrong, column 2 is the one named, whatever order the caller used.
void checkColumnScales(const TableSP& table, std::vector<int> positions, int scale) {
    std::sort(positions.begin(), positions.end());
    for (int position : positions) {
        // Positions outside the table are skipped here, while checkColumnsType throws for them.
        if (position < 0 || position >= table->columns()) continue;
        const DATA_TYPE type = table->getColumnType(position);
        const DATA_TYPE element = isArrayType(type) ? static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE) : type;
        if (!isDecimalType(element) || table->getColumnExtraParam(position) == scale) continue;
        throw RuntimeException("[PLUGIN::MatchingEngineSimulator]: The scale of column " + table->getColumnName(position) +
                               " must be " + std::to_string(scale) + ". ");
    }
}

ConstantSP millisecondTimeColumn(const ConstantSP& column, const std::string& name) {
    const DATA_TYPE type = column->getType();
    // Returning the very same object tells withConvertedColumns that nothing changed. Columns that
    // aren't temporal pass through too, so refusing them is left to the type check.
    if (type == DT_TIMESTAMP || type == DT_TIME || Util::getCategory(type) != TEMPORAL) return column;
    if (type == DT_MONTH)
        throw RuntimeException("[PLUGIN::MatchingEngineSimulator]: The column " + name +
                               " must hold times, but it is MONTH. ");
    // Types without a date become TIME and the remaining temporal types become TIMESTAMP: a
    // NANOTIME of 09:30:03.001000000 turns into the TIME 09:30:03.001, while a DATE turns into a
    // TIMESTAMP.
    const bool timeOfDay = type == DT_MINUTE || type == DT_SECOND || type == DT_NANOTIME;
    const DATA_TYPE to = timeOfDay ? DT_TIME : DT_TIMESTAMP;
    // As a table column of milliseconds takes it: a time between two milliseconds (a NANOTIMESTAMP's
    // 09:30:03.000999) is refused naming its row, not cut to an earlier moment.
    const VectorSP target(Util::createVector(to, 0));
    // crossTemporalUnit may replace this pointer, so it gets its own variable and column still
    // holds the original for the cast below.
    ConstantSP converted = column;
    std::string reason;
    if (!crossTemporalUnit(*target, converted, name, reason))
        throw RuntimeException("[PLUGIN::MatchingEngineSimulator]: " + reason + " ");
    // If the crossing already produced the wanted type, its result is used; otherwise the values
    // have passed the check and the original column is cast.
    if (converted->getType() == to) return converted;
    return OperatorImp::cast(column, new Int(to));
}

TableSP withMillisecondTimes(const TableSP& table, const std::vector<int>& positions) {
    return withConvertedColumns(table, positions, &millisecondTimeColumn);
}

TableSP withConvertedColumns(const TableSP& table, const std::vector<int>& positions,
                             const std::function<ConstantSP(const ConstantSP&, const std::string&)>& convert) {
    std::vector<ConstantSP> columns;
    for (int position : positions) {
        if (position < 0 || position >= table->columns()) continue;
        ConstantSP column = table->getColumn(position);
        ConstantSP converted = convert(column, table->getColumnName(position));
        // Identity is compared, not content, so a convert function must return its argument itself
        // when it has nothing to do.
        if (converted.get() == column.get()) continue;
        // The full column list is copied only at the first real change. With five columns and
        // positions {1, 3}, where only 3 converts, the list is filled at 3 and the other four stay
        // as they were.
        if (columns.empty())
            for (INDEX i = 0; i < table->columns(); ++i) columns.push_back(table->getColumn(i));
        columns[position] = converted;
    }
    // An empty list means no column changed, and the caller gets its own table back without a
    // rebuild.
    if (columns.empty()) return table;
    std::vector<std::string> names;
    for (INDEX i = 0; i < table->columns(); ++i) names.push_back(table->getColumnName(i));
    return Util::createTable(names, columns);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
