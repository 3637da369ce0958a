#include "StreamingSupport.h"

#include <algorithm>

#include "hcx/BinaryText.h"
#include "hcx/Calendar.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/OperatorImp.h"
#include "hcx/StreamEngine.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace streaming {

namespace {

// Texts as values of a UUID, IPADDR or INT128 column, their only form outside the engine, read as
// the column's write reads them; a text that is no such value is refused, naming it.
ConstantSP sixteenBytesOf(const ConstantSP& values, int type, const std::string& function, const std::string& valuesName,
                          const std::string& columnName) {
    ConstantSP texts = values->isSet() ? values->keys() : values;
    const INDEX n = texts->isScalar() ? 1 : texts->size();
    VectorSP bytesOf = Util::createVector(static_cast<DATA_TYPE>(type), n);
    unsigned char bytes[16];
    for (INDEX i = 0; i < n; ++i) {
        const std::string text = texts->isScalar() ? texts->getString() : texts->getString(i);
        const bool parsed = type == DT_UUID ? text::parseUuid(text, bytes)
                            : type == DT_IPADDR ? text::parseIPAddr(text, bytes) : text::parseInt128(text, bytes);
        if (!parsed) {
            // Named by its ends, a NUL shown as \x00, so a filter of any length stays readable.
            const std::string named = Util::nulShown(Util::namedByEnds(text));
            refuseArgument(function, valuesName + "'s text \"" + named + "\" is not " + (type == DT_UUID ? "a " : "an ") +
                                         Util::getDataTypeString(type) + ", " + columnName + "'s type.");
        }
        bytesOf->setBinary(i, 1, 16, bytes);
    }
    return bytesOf;
}

// Whether every one of the values is null (and there is at least one).
bool nullsOnly(const ConstantSP& values) {
    if (values->isScalar()) return values->isNull();
    const ConstantSP elements = values->isSet() ? values->keys() : values;
    if (!elements->isVector() || elements->size() == 0) return false;
    constexpr int BLOCK = 1024;
    char flags[BLOCK];
    const INDEX n = elements->size();
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        if (!elements->isNull(start, len, flags)) return false;
        for (int i = 0; i < len; ++i)
            if (!flags[i]) return false;
    }
    return true;
}

bool wholeNumbers(int type) {
    const DATA_CATEGORY category = Util::getCategory(static_cast<DATA_TYPE>(type));
    return category == INTEGRAL || category == LOGICAL;
}

bool numbers(int type) {
    const DATA_CATEGORY category = Util::getCategory(static_cast<DATA_TYPE>(type));
    return category == INTEGRAL || category == LOGICAL || category == FLOATING || category == DENARY;
}

// Values of another type the column may hold (numbers on whole numbers, BLOB bytes on text),
// crossed as an append crosses them (a set by its keys); null, with `why`, when the column holds
// some of them by no append (1.5 on INT, 65537 on SHORT, bytes that are not UTF-8 on SYMBOL).
ConstantSP crossedIntoColumn(const ConstantSP& values, const ConstantSP& column, std::string& why) {
    ConstantSP given = values->isSet() ? values->keys() : values;
    return crossIntoColumn(*column, given, "", why) ? given : ConstantSP();
}

// Numbers on a column of whole numbers, made the column's values as an append makes them, so they
// compare exactly in the column's type, where a double would tie LONGs past 2^53. Values the
// column can't hold are left as given, for whyColumnTakesNo to refuse.
ConstantSP asWholeNumbers(const ConstantSP& values, const ConstantSP& column) {
    std::string why;
    const ConstantSP crossed = crossedIntoColumn(values, column, why);
    if (crossed.isNull()) return values;
    VectorSP typed = static_cast<Vector&>(*column).getInstance(0);
    return typed->append(crossed) ? ConstantSP(typed) : values;
}

ConstantSP asPlainVector(const ConstantSP& pair) {
    VectorSP copy = static_cast<Vector&>(*pair).getValue(pair->size());
    copy->setForm(DF_VECTOR);
    return copy;
}

bool numbersOnWholeNumbers(const ConstantSP& values, const ConstantSP& column) {
    const int to = column->getType(), from = values->getType();
    return !column->isArrayVector() && !values->isArrayVector() && from != to && wholeNumbers(to) && numbers(from);
}

// Other numbers on a FLOAT column (a double 0.1, an integer), made the FLOATs an append stores of
// them, so a value is found in the rows its own append made; compared as doubles, 0.1 would never
// equal the FLOAT 0.1 holds. Values past FLOAT's range are left as given, for whyColumnTakesNo to
// refuse.
bool numbersOnFloats(const ConstantSP& values, const ConstantSP& column) {
    const int from = values->getType();
    return column->getType() == DT_FLOAT && from != DT_FLOAT && !values->isArrayVector() && numbers(from) &&
           Util::getCategory(static_cast<DATA_TYPE>(from)) != LOGICAL;
}

ConstantSP asFloats(const ConstantSP& values, const ConstantSP& column) {
    const ConstantSP given = values->isSet() ? values->keys() : values;
    std::string why;
    if (!refuseUnheld(*column, *given, "", why)) return values;
    VectorSP typed = static_cast<Vector&>(*column).getInstance(0);
    return typed->append(given) ? ConstantSP(typed) : values;
}

}  // namespace

std::string whyNeverWritten(const Table& table, const std::string& what) {
    if (const auto* engine = dynamic_cast<const AbstractStreamEngine*>(&table); engine != nullptr && engine->isDropped())
        return what + " is the engine " + engine->getEngineName() + ", which has been dropped.";
    if (table.isReadOnly()) return what + " is read-only.";
    return "";
}

std::string whyColumnTakesNo(const ConstantSP& values, const ConstantSP& column, const std::string& name) {
    const int to = column->getType(), from = values->getType();
    if (column->isArrayVector() || to == DT_ANY || from == DT_ANY || values->isArrayVector()) return "";
    // Times of the column's kind in a finer unit are compared in that unit.
    if (temporalUnitsDiffer(to, from)) return "";
    std::string why;
    // A count on a time column is judged as its append judges it: one past the type's range (90000 on
    // SECOND, 2^40 on DATE) is a value no row holds.
    const bool countsOnTimes = Util::getCategory(static_cast<DATA_TYPE>(to)) == TEMPORAL &&
                               Util::getCategory(static_cast<DATA_TYPE>(from)) == INTEGRAL;
    if (numbersOnWholeNumbers(values, column) || countsOnTimes || (from == DT_BLOB && (to == DT_STRING || to == DT_SYMBOL)))
        return crossedIntoColumn(values, column, why).isNull() ? why : std::string();
    if (!refuseOtherType(*column, *values, name, why)) return why;
    // A number past a decimal or FLOAT column's range is a value no row holds, refused as an
    // append refuses it; one within the range is left as given, compared exactly.
    if (numbers(from) && (Util::getCategory(static_cast<DATA_TYPE>(to)) == DENARY || to == DT_FLOAT)) {
        const ConstantSP given = values->isSet() ? values->keys() : values;
        if (!refuseUnheld(*column, *given, "", why)) return why;
    }
    return "";
}

void refuseArgument(const std::string& function, const std::string& message) {
    throw IllegalArgumentException(function, function + ": " + message);
}

TableSP rowsWhere(Heap* heap, const TableSP& rows, const ConstantSP& mask) {
    if (mask->isScalar()) return mask->getBool() == 1 ? rows : TableSP(static_cast<Table*>(rows->getInstance(0).get()));
    if (mask->size() != rows->size() || mask->getType() != DT_BOOL) throw RuntimeException("A filter must give one BOOL per row.");
    ConstantSP positions = OperatorImp::at(mask, ConstantSP());
    if (positions->size() == rows->size()) return rows;
    std::vector<ConstantSP> columns;
    std::vector<std::string> names;
    for (INDEX i = 0; i < rows->columns(); ++i) {
        columns.push_back(OperatorImp::at(heap, rows->getColumn(i), positions));
        names.push_back(rows->getColumnName(static_cast<int>(i)));
    }
    return TableSP(Util::createTable(names, columns));
}

namespace {

// A text value holding a NUL is refused on every form it comes in, within a list of lists too: read
// up to the NUL it would select the rows of another value, read whole none; either way not the rows
// asked for.
void refuseTextsHoldingNul(const ConstantSP& values, const std::string& function, const std::string& valuesName) {
    if (values->getType() == DT_ANY && values->isVector()) {
        for (INDEX i = 0; i < values->size(); ++i) refuseTextsHoldingNul(values->get(i), function, valuesName);
        return;
    }
    if (values->getCategory() != LITERAL) return;
    const ConstantSP texts = values->isSet() ? values->keys() : values;
    const INDEX n = texts->isScalar() ? 1 : texts->size();
    for (INDEX i = 0; i < n; ++i) {
        const std::string why = Util::nulInText(texts->isScalar() ? texts->getString() : texts->getString(i), "text");
        if (!why.empty()) refuseArgument(function, valuesName + "'s text " + why);
    }
}

}  // namespace

ConstantSP valuesOfColumn(const ConstantSP& given, const ConstantSP& column, const std::string& function,
                          const std::string& valuesName, const std::string& columnName) {
    // A pair selects its two values, so it is judged as the vector of them: left a pair, the
    // column's checks would pass it by and an append into the column's type would wrap or cut it.
    const ConstantSP values = given->isPair() ? asPlainVector(given) : given;
    const int to = column->getType(), from = values->getType();
    const bool plainColumn = !column->isArrayVector() && to != DT_ANY;
    // No values, of whatever type they were given in (an empty list has none), select no row.
    if (!values->isScalar() && values->size() == 0 && plainColumn) return static_cast<Vector&>(*column).getInstance(0);
    if (from == DT_VOID) {
        if (column->isArrayVector() || to == DT_ANY) return values;
        VectorSP nulls = static_cast<Vector&>(*column).getInstance(1);
        nulls->setNull(0);
        return nulls;
    }
    if (plainColumn && (to == DT_UUID || to == DT_IPADDR || to == DT_INT128) && values->getCategory() == LITERAL)
        return sixteenBytesOf(values, to, function, valuesName, columnName);
    refuseTextsHoldingNul(values, function, valuesName);
    // Nulls alone, of whatever type they were given in (the script's [NULL] is a DOUBLE vector),
    // stand for the column's null, which a null of another type would never equal on a temporal
    // or text column.
    if (plainColumn && from != to && from != DT_ANY && nullsOnly(values)) {
        VectorSP nulls = static_cast<Vector&>(*column).getInstance(1);
        nulls->setNull(0);
        return nulls;
    }
    if (plainColumn && numbersOnWholeNumbers(values, column)) return asWholeNumbers(values, column);
    if (plainColumn && numbersOnFloats(values, column)) return asFloats(values, column);
    if (!temporalUnitsDiffer(to, from)) return values;
    const long long toUnit = calendar::nanosPerUnit(to), fromUnit = calendar::nanosPerUnit(from);
    const bool coarser = from == DT_MONTH || (to != DT_MONTH && fromUnit > toUnit);
    if (!coarser) return values;  // the column's values move to the filter's finer unit
    ConstantSP moved = values->isSet() ? values->keys() : values;
    std::string why;
    if (!crossTemporalUnit(*column, moved, "", why))
        refuseArgument(function, valuesName + " " + values->getString() + " can't select rows: " + why);
    return moved;
}

}  // namespace streaming
}  // namespace hcx
