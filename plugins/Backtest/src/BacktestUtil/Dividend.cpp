#include "backtest/Dividend.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestLog.h"
#include "backtest/CryptoDecimals.h"
#include "backtest/DeclaredColumns.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcxplugin/NotedRefusal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int BLOCK = 1024;

const char* const DIVIDEND = "stockDividend";
// The declared columns, in the order the table holds them.
const std::vector<std::string>& dividendColumnNames() {
    static const std::vector<std::string> names = requiredColumnNames(DIVIDEND);
    return names;
}
enum Column { RECORD_DATE = 3, EX_DATE, PAY_DATE, DIV_LIST_DATE, BONUS_RATIO, CAPITAL_CONVERSION, AFTER_TAX_CASH_DIV,
              ALLOT_PRICE, ALLOT_RATIO };
constexpr int FIRST_RATIO = BONUS_RATIO;
constexpr int RATIOS = 5;

void checkColumns(const ObjectPtr<Table>& table) {
    if (table->columns() != 12) {
        throw hcxplugin::NotedRefusal(
            "[PLUGIN::BACKTEST] Invalid config: invalid schema of stockDividend, the num of columns should be 12.",
            declaredColumnsNote(DIVIDEND, table->columns()));
    }
    for (int i = 0; i < 12; ++i) {
        const std::string& name = table->getColumnName(i);
        const ReferenceColumn& declared = declaredReferenceColumn(DIVIDEND, dividendColumnNames()[i]);
        const bool ok = name == declared.name && columnTakenAsDeclared(table->getColumn(i), declared.type);
        if (!ok) {
            throw RuntimeException("[PLUGIN::BACKTEST] Column " + std::to_string(i) + " is invalid, should be " +
                                   declared.name + " (" + Util::getDataTypeString(declared.type) + " type).");
        }
    }
}

// The four dates and five ratios of every row, nulls read as 0.0, in 1024-row blocks.
struct Rows {
    std::vector<int> dates[4];
    std::vector<double> ratios[RATIOS];
};

Rows readRows(const ObjectPtr<Table>& table) {
    const INDEX n = table->rows();
    Rows rows;
    for (int d = 0; d < 4; ++d) {
        rows.dates[d].resize(static_cast<std::size_t>(n));
        ConstantSP column = table->getColumn(RECORD_DATE + d);
        for (INDEX start = 0; start < n; start += BLOCK) {
            const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
            column->getInt(start, len, rows.dates[d].data() + start);
        }
    }
    char nulls[BLOCK];
    float floats[BLOCK];
    for (int r = 0; r < RATIOS; ++r) {
        rows.ratios[r].resize(static_cast<std::size_t>(n));
        ConstantSP column = table->getColumn(FIRST_RATIO + r);
        for (INDEX start = 0; start < n; start += BLOCK) {
            const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
            double* values = rows.ratios[r].data() + start;
            column->getDouble(start, len, values);
            // A FLOAT's 0.29 is that ratio, not the float below it, which would cost a holding a share.
            if (column->getType() == DT_FLOAT) {
                column->getFloat(start, len, floats);
                for (int i = 0; i < len; ++i) values[i] = floatAsDecimal(floats[i]);
            }
            column->isNull(start, len, nulls);
            for (int i = 0; i < len; ++i) {
                if (nulls[i]) values[i] = 0.0;
            }
        }
    }
    return rows;
}

// A row without a record date is never paid; a negative ratio or price would take shares or cash
// away, and one past the reference bound overflows every figure it multiplies.
void checkValues(const ObjectPtr<Table>& table, const Rows& rows) {
    const ConstantSP symbols = table->getColumn(0);
    checkSymbolColumn(DIVIDEND, declaredReferenceColumn(DIVIDEND, "symbol"), symbols);
    for (int d = 0; d < 2; ++d) {
        const std::vector<int>& dates = rows.dates[d];
        for (std::size_t i = 0; i < dates.size(); ++i) {
            if (dates[i] != INT_MIN) continue;
            refuseReferenceCell(DIVIDEND, declaredReferenceColumn(DIVIDEND, dividendColumnNames()[RECORD_DATE + d]),
                                "null", static_cast<INDEX>(i), symbols);
        }
    }
    for (int r = 0; r < RATIOS; ++r) {
        const std::vector<double>& values = rows.ratios[r];
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] >= 0 && values[i] <= MAX_REFERENCE_VALUE) continue;
            refuseReferenceCell(DIVIDEND, declaredReferenceColumn(DIVIDEND, dividendColumnNames()[FIRST_RATIO + r]),
                                shownValue(values[i]), static_cast<INDEX>(i), symbols);
        }
    }
    // A date the row's amounts need: an empty one would never pay or list them.
    for (std::size_t i = 0; i < rows.dates[0].size(); ++i) {
        if (rows.ratios[AFTER_TAX_CASH_DIV - FIRST_RATIO][i] > 0 && rows.dates[PAY_DATE - RECORD_DATE][i] == INT_MIN) {
            refuseReferenceCellAs(DIVIDEND, declaredReferenceColumn(DIVIDEND, "payDate"), "null", static_cast<INDEX>(i),
                                  symbols, "a date when afterTaxCashDiv is above 0");
        }
        const double newShares =
            rows.ratios[BONUS_RATIO - FIRST_RATIO][i] + rows.ratios[CAPITAL_CONVERSION - FIRST_RATIO][i];
        if (newShares > 0 && rows.dates[DIV_LIST_DATE - RECORD_DATE][i] == INT_MIN) {
            refuseReferenceCellAs(DIVIDEND, declaredReferenceColumn(DIVIDEND, "divListDate"), "null",
                                  static_cast<INDEX>(i), symbols,
                                  "a date when bonusRatio and capitalConversion add up above 0");
        }
    }
}

// The established texts name no row: the note does.
void checkRow(const Rows& rows, std::size_t i, const ConstantSP& symbols) {
    const int recordDate = rows.dates[0][i], exDate = rows.dates[1][i], payDate = rows.dates[2][i],
              divListDate = rows.dates[3][i];
    const double bonusRatio = rows.ratios[0][i], capitalConversion = rows.ratios[1][i],
                 afterTaxCashDiv = rows.ratios[2][i], allotPrice = rows.ratios[3][i], allotRatio = rows.ratios[4][i];
    const auto refuse = [&](const char* text) {
        throw hcxplugin::NotedRefusal(std::string("[PLUGIN::BACKTEST] ") + text,
                                      "Invalid stockDividend: row " + std::to_string(i) + " (" +
                                          symbols->getString(static_cast<INDEX>(i)) + ").");
    };
    if (!(recordDate < exDate)) refuse("recordDate should less than exDate.");
    if (bonusRatio + capitalConversion > 0 && exDate > divListDate) {
        refuse("exDate should not greater than divListDate when bonusRatio add capitalConversion is greater than zero.");
    }
    if (afterTaxCashDiv > 0 && exDate > payDate) {
        refuse("exDate should not greater than payDate when afterTaxCashDiv is greater than zero.");
    }
    if (allotRatio > 0 && allotPrice <= 0) {
        refuse("allotPrice should greater than zero when allotRatio is greater than zero.");
    }
}

DictionarySP newDictionary(DATA_TYPE keyType) { return Util::createDictionary(keyType, nullptr, DT_ANY, nullptr, true, 0, 0); }

void addRow(const DictionarySP& byDate, int date, const std::string& symbol, const ConstantSP& row) {
    ConstantSP key = new Int(date);
    ConstantSP perDate = byDate->getMember(key);
    if (perDate.isNull() || perDate->isNull() || perDate->getForm() != DF_DICTIONARY) {
        DictionarySP bySymbol = newDictionary(DT_STRING);
        bySymbol->set(symbol, row);
        byDate->set(key, bySymbol);
    } else {
        perDate->set(ConstantSP(new String(symbol)), row);
    }
}

// The last date a row acts on: its ex date, and its pay or listing date where it pays cash or shares.
int spanEnd(const Rows& rows, std::size_t i) {
    int end = rows.dates[EX_DATE - RECORD_DATE][i];
    if (rows.ratios[AFTER_TAX_CASH_DIV - FIRST_RATIO][i] > 0) end = std::max(end, rows.dates[PAY_DATE - RECORD_DATE][i]);
    const double newShares = rows.ratios[BONUS_RATIO - FIRST_RATIO][i] + rows.ratios[CAPITAL_CONVERSION - FIRST_RATIO][i] +
                             rows.ratios[ALLOT_RATIO - FIRST_RATIO][i];
    if (newShares > 0) end = std::max(end, rows.dates[DIV_LIST_DATE - RECORD_DATE][i]);
    return end;
}

std::string dateText(int date) { return Date(date).getString(); }

// The spans the stored events and the table's rows leave, each row replacing the events it shares a
// date with (in the same column), as they are stored. A row recorded before an event of its symbol
// ends, or ending after a later one is recorded, would overwrite that event's pending cash or shares
// in the position: refused, naming the row and the event, before anything is stored.
std::unordered_map<std::string, std::vector<DividendInfo::Span>> spansAfter(const ObjectPtr<Table>& table,
                                                                           const Rows& rows,
                                                                           const DividendInfo& info) {
    auto spans = info.spans;
    const ConstantSP symbols = table->getColumn(0);
    for (std::size_t i = 0; i < rows.dates[0].size(); ++i) {
        const std::string symbol = symbols->getString(static_cast<INDEX>(i));
        std::vector<DividendInfo::Span>& events = spans[symbol];
        DividendInfo::Span span{{rows.dates[0][i], rows.dates[1][i], rows.dates[2][i], rows.dates[3][i]},
                                spanEnd(rows, i)};
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&](const DividendInfo::Span& event) {
                                        for (int d = 0; d < 4; ++d) {
                                            if (span.dates[d] != INT_MIN && event.dates[d] == span.dates[d]) return true;
                                        }
                                        return false;
                                    }),
                     events.end());
        for (const DividendInfo::Span& event : events) {
            // A record date is taken in the day after it, so an event may be recorded on the day
            // the one before it ends.
            if (span.dates[0] >= event.end || event.dates[0] >= span.end) continue;
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid stockDividend: the event of row " + std::to_string(i) +
                                   " (" + symbol + ", recorded on " + dateText(span.dates[0]) +
                                   ") overlaps the one recorded on " + dateText(event.dates[0]) + ", which acts until " +
                                   dateText(event.end) + ": a symbol's next event is recorded after the last one "
                                   "has paid and listed what it gives.");
        }
        events.push_back(span);
    }
    return spans;
}

// The symbol -> row dictionary stored under a date, or null.
DictionarySP rowsOfDate(const DictionarySP& byDate, int date) {
    if (byDate.isNull()) return nullptr;
    ConstantSP rows = byDate->getMember(ConstantSP(new Int(date)));
    if (rows.isNull() || rows->isNothing() || rows->isNull() || rows->getForm() != DF_DICTIONARY) return nullptr;
    return DictionarySP(static_cast<Dictionary*>(rows.get()));
}

// A later row of a symbol that shares a date with an earlier one replaces that row whole: left under
// its other dates, the earlier row would pay half of one event and half of the other.
// Returns the rows replaced.
std::vector<const Constant*> dropRowsReplacedBy(const DictionarySP (&byDate)[4], const Rows& rows, std::size_t i,
                                                const std::string& symbol) {
    std::vector<const Constant*> replaced;
    for (int d = 0; d < 4; ++d) {
        if (rows.dates[d][i] == INT_MIN) continue;  // an empty date is shared by no event
        const ConstantSP earlier = dividendRowOf(rowsOfDate(byDate[d], rows.dates[d][i]), symbol);
        if (earlier.isNull()) continue;
        if (std::find(replaced.begin(), replaced.end(), earlier.get()) == replaced.end()) replaced.push_back(earlier.get());
        for (int e = 0; e < 4; ++e) {
            const ConstantSP date = earlier->getMember(dividendColumnNames()[RECORD_DATE + e]);
            if (date.isNull() || date->isNull()) continue;
            const DictionarySP symbols = rowsOfDate(byDate[e], date->getInt());
            if (!symbols.isNull() && dividendRowOf(symbols, symbol).get() == earlier.get()) symbols->set(symbol, new Void());
        }
    }
    return replaced;
}

}  // namespace

void convertDividendTb(const ObjectPtr<Table>& table, DividendInfo& info, const std::string& engine) {
    if (table.isNull()) throw RuntimeException("[PLUGIN::BACKTEST] Invalid config: invalid schema of stockDividend, the num of columns should be 12.");
    checkColumns(table);
    const Rows rows = readRows(table);
    checkValues(table, rows);
    const std::size_t n = rows.dates[0].size();
    for (std::size_t i = 0; i < n; ++i) checkRow(rows, i, table->getColumn(0));
    auto spans = spansAfter(table, rows, info);

    if (info.recordDateDividends.isNull()) {
        info.recordDateDividends = newDictionary(DT_INT);
        info.exDateDividends = newDictionary(DT_INT);
        info.payDateDividends = newDictionary(DT_INT);
        info.divListDateDividends = newDictionary(DT_INT);
    }
    const DictionarySP byDate[] = {info.recordDateDividends, info.exDateDividends, info.payDateDividends,
                                   info.divListDateDividends};
    ConstantSP symbols = table->getColumn(0);
    std::unordered_map<const Constant*, INDEX> rowOf;  // this table's stored rows, by their row given
    for (std::size_t i = 0; i < n; ++i) {
        const INDEX row = static_cast<INDEX>(i);
        // The row dictionary is our own copy of the row: its ratios are the DOUBLEs read, whatever
        // number type the table gives them, null ones 0.0 here, not in the user's table.
        ConstantSP rowDict = table->get(row);
        for (int r = 0; r < RATIOS; ++r) {
            const std::string& name = dividendColumnNames()[FIRST_RATIO + r];
            rowDict->set(ConstantSP(new String(name)), ConstantSP(new Double(rows.ratios[r][i])));
        }
        const std::string symbol = symbols->getString(row);
        for (const Constant* earlier : dropRowsReplacedBy(byDate, rows, i, symbol)) {
            const auto given = rowOf.find(earlier);
            if (given == rowOf.end()) continue;  // a row of an earlier table, replaced as that table said
            const std::string subject = "row " + std::to_string(given->second) + " of the stockDividend (" +
                                        Util::namedByEnds(symbol) + ", replaced by row " + std::to_string(row) + ")";
            backtestLog<severity_type::info>(PREFIX, subject, " is not read by the ", engine, " and is ignored.");
            hcxplugin::reportArgumentUnreadByEngine(subject, engine);
        }
        rowOf[rowDict.get()] = row;
        for (int d = 0; d < 4; ++d) addRow(byDate[d], rows.dates[d][i], symbol, rowDict);
        // A record date is taken on the day after it.
        info.days.insert(rows.dates[0][i] + 1);
        for (int d = 1; d < 4; ++d) {
            if (rows.dates[d][i] != INT_MIN) info.days.insert(rows.dates[d][i]);
        }
    }
    info.spans = std::move(spans);
}


DividendWalk dividendWalk(const DividendInfo& info, int previous, int today) {
    int first = today, start = INT_MIN;
    if (previous > 0) {
        if (previous < today) first = previous + 1;
    } else {
        start = today;
        for (const auto& [symbol, events] : info.spans) {
            for (const DividendInfo::Span& event : events) {
                if (event.end >= today && event.dates[0] < first - 1) first = event.dates[0] + 1;
            }
        }
    }
    DividendWalk walk{{}, start};
    for (auto day = info.days.lower_bound(first); day != info.days.end() && *day <= today; ++day) {
        walk.days.push_back(*day);
    }
    return walk;
}

namespace {

// The rows of events with a step that acts on `day` or later (a pay date that pays no cash, a
// listing that lists no shares, does not act); null when none has.
DictionarySP rowsActingOn(const DictionarySP& rows, int day) {
    if (rows.isNull()) return rows;
    DictionarySP kept;
    const ConstantSP symbols = rows->keys();
    for (INDEX i = 0; i < symbols->size(); ++i) {
        const std::string symbol = symbols->getString(i);
        const ConstantSP row = dividendRowOf(rows, symbol);
        if (row.isNull()) continue;
        double cash = 0, bonus = 0, conversion = 0, allotment = 0;
        dividendValue(row, "afterTaxCashDiv", cash);
        dividendValue(row, "bonusRatio", bonus);
        dividendValue(row, "capitalConversion", conversion);
        dividendValue(row, "allotRatio", allotment);
        int end = dividendDate(row, "exDate");
        if (cash > 0) end = std::max(end, dividendDate(row, "payDate"));
        if (bonus + conversion + allotment > 0) end = std::max(end, dividendDate(row, "divListDate"));
        if (end < day) continue;
        if (kept.isNull()) kept = newDictionary(DT_STRING);
        kept->set(symbol, row);
    }
    return kept;
}

}  // namespace

DividendDay dividendDayOf(const DividendInfo& info, int day, const DividendWalk& walk) {
    DividendDay rows{rowsOfDate(info.recordDateDividends, day - 1), rowsOfDate(info.exDateDividends, day),
                     rowsOfDate(info.payDateDividends, day), rowsOfDate(info.divListDateDividends, day)};
    if (walk.start == INT_MIN || day >= walk.start) return rows;
    return {rowsActingOn(rows.recordRows, walk.start), rowsActingOn(rows.exRows, walk.start),
            rowsActingOn(rows.payRows, walk.start), rowsActingOn(rows.listRows, walk.start), true, walk.start};
}

ConstantSP dividendRowOf(const DictionarySP& rows, const std::string& symbol) {
    if (rows.isNull()) return nullptr;
    ConstantSP row = rows->getMember(symbol);
    if (row.isNull() || row->isNothing() || row->isNull() || row->getForm() != DF_DICTIONARY) return nullptr;
    return row;
}

int dividendDate(const ConstantSP& row, const char* name) {
    const ConstantSP cell = row->getMember(name);
    return cell.isNull() || cell->isNothing() || cell->isNull() ? INT_MIN : cell->getInt();
}

bool dividendValue(const ConstantSP& row, const char* name, double& value) {
    ConstantSP cell = row->getMember(name);
    if (cell.isNull() || cell->isNothing() || cell->isNull()) return false;
    value = cell->getDouble();
    return true;
}

}  // namespace BacktestPlugin
}  // namespace hcx
