/*
 * Keeps the extra columns of a quotation table, addressed by an id handed out in order of
 * registration. An id leads to a type and a slot, and the slot counts only within the list for
 * that type. Columns are registered with push before cache can fill them chunk by chunk; lookups
 * and the message table check then rely on the same id map.
 */
#include "backtest/ExtendQuotationBuf.h"

#include "Sources/SourceUtil.h"

namespace hcx {
namespace BacktestPlugin {

void ExtendQuotationBuf::checkPushable(int type, const std::string& name) {
    visitColumnType(type, [](auto) {}, [&] {
        if (type != DOUBLE_ARRAY_TYPE) sourceError("Not support " + typeName(type) + " in extend columns.");
        if (name != "signal") sourceError("Only signal column support double array vector.");
    });
}

void ExtendQuotationBuf::push(int type, const std::string& name) {
    // Checked before any map, list or counter changes, so a rejected column leaves no
    // half-registered id.
    checkPushable(type, name);
    const int id = nextId;
    if (type == DT_DOUBLE && name == "underlyingPrice") underlyingPriceId = id;
    visitColumnType(
        type,
        [&](auto tag) {
            auto& list = chunks<tag()>();
            // The size is read before the list grows, so it is the slot of the new element.
            // Registering double, int, double as the first columns gives them slots 0, 0 and 1,
            // because each type counts separately.
            columnInfo[id] = {type, static_cast<int>(list.size())};
            list.emplace_back();
        },
        [&] {
            columnInfo[id] = {type, static_cast<int>(arrayVectors.size())};
            arrayVectors.emplace_back();
        });
    columnNames[id] = name;
    ++nextId;
    ++count;
}

const ExtendColumnInfo& ExtendQuotationBuf::find(int id) const {
    auto found = columnInfo.find(id);
    if (found == columnInfo.end()) missingExtendColumn(id);
    return found->second;
}

void ExtendQuotationBuf::cache(const ConstantSP& column, int start, int length, int id) {
    const ExtendColumnInfo& info = find(id);
    const size_t index = static_cast<size_t>(info.index);
    visitColumnType(
        info.type,
        [&](auto tag) {
            auto& list = chunks<tag()>();
            if (index >= list.size()) missingExtendColumn(id);
            readChunk(column, start, length, list[index]);
        },
        [&] {
            if (index >= arrayVectors.size()) missingExtendColumn(id);
            // An array column is kept whole, and start and length play no part. Its readers
            // therefore need rows counted from the start of the table, unlike the scalar chunks
            // above.
            arrayVectors[index] = column;
        });
}

// Gives the data pointer of the current chunk of a DT_DOUBLE column. An id that was not
// registered, or has another type, ends in missingExtendColumn, which must not return because the
// line after the check uses the lookup result.
const double* ExtendQuotationBuf::getUnderlyingPtr(int id) const {
    auto found = columnInfo.find(id);
    if (found == columnInfo.end() || found->second.type != DT_DOUBLE ||
        static_cast<size_t>(found->second.index) >= doublePtrs.size()) {
        missingExtendColumn(id);
    }
    return doublePtrs[found->second.index].data;
}

int ExtendQuotationBuf::getType(int id) const { return find(id).type; }

// An unknown id yields an empty name here, whereas getType treats it as an error.
std::string ExtendQuotationBuf::getName(int id) const {
    auto found = columnNames.find(id);
    return found == columnNames.end() ? std::string() : found->second;
}

void ExtendQuotationBuf::checkMsgDict(const TableSP& table, int count) const {
    const int columns = static_cast<int>(table->columns());
    for (int i = 0; i < count; ++i) {
        auto found = columnInfo.find(i);
        // The extended columns are the last ones of the table, in id order. With 12 columns and a
        // count of 3, ids 0, 1 and 2 map to positions 9, 10 and 11. A table that is too narrow
        // gives a negative position, which the next line rejects before asking for the column
        // type.
        const int position = columns - count + i;
        bool valid = found != columnInfo.end() && position >= 0 && table->getColumnType(position) == found->second.type;
        if (valid) {
            const size_t index = static_cast<size_t>(found->second.index);
            const int type = found->second.type;
            valid = visitColumnType(
                type, [&](auto tag) { return index < chunks<tag()>().size(); },
                [&] { return type == DOUBLE_ARRAY_TYPE && index < arrayVectors.size(); });
        }
        if (!valid) sourceError("Fail to init extend columns in msg dict.");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
