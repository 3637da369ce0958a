#include "backtest/ExtendQuotationBuf.h"

#include "Sources/SourceUtil.h"

namespace hcx {
namespace BacktestPlugin {

void ExtendQuotationBuf::checkPushable(int type, const std::string& name) {
    switch (type) {
        case DT_INT:
        case DT_DOUBLE:
        case DT_STRING: return;
        case DOUBLE_ARRAY_TYPE:
            if (name != "signal") sourceError("Only signal column support double array vector.");
            return;
        default: sourceError("Not support " + typeName(type) + " in extend columns.");
    }
}

void ExtendQuotationBuf::push(int type, const std::string& name) {
    checkPushable(type, name);
    const int id = nextId;
    switch (type) {
        case DT_INT:
            columnInfo[id] = {type, static_cast<int>(intPtrs.size())};
            intPtrs.emplace_back();
            break;
        case DT_DOUBLE:
            if (name == "underlyingPrice") underlyingPriceId = id;
            columnInfo[id] = {type, static_cast<int>(doublePtrs.size())};
            doublePtrs.emplace_back();
            break;
        case DT_STRING:
            columnInfo[id] = {type, static_cast<int>(stringPtrs.size())};
            stringPtrs.emplace_back();
            break;
        default:
            columnInfo[id] = {type, static_cast<int>(arrayVectors.size())};
            arrayVectors.emplace_back();
            break;
    }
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
    switch (info.type) {
        case DT_INT:
            if (index >= intPtrs.size()) missingExtendColumn(id);
            readChunk(column, start, length, intPtrs[index]);
            return;
        case DT_DOUBLE:
            if (index >= doublePtrs.size()) missingExtendColumn(id);
            readChunk(column, start, length, doublePtrs[index]);
            return;
        case DT_STRING:
            if (index >= stringPtrs.size()) missingExtendColumn(id);
            readChunk(column, start, length, stringPtrs[index]);
            return;
        default:
            if (index >= arrayVectors.size()) missingExtendColumn(id);
            arrayVectors[index] = column;
            return;
    }
}

const double* ExtendQuotationBuf::getUnderlyingPtr(int id) const {
    auto found = columnInfo.find(id);
    if (found == columnInfo.end() || found->second.type != DT_DOUBLE ||
        static_cast<size_t>(found->second.index) >= doublePtrs.size()) {
        missingExtendColumn(id);
    }
    return doublePtrs[found->second.index].data;
}

int ExtendQuotationBuf::getType(int id) const { return find(id).type; }

std::string ExtendQuotationBuf::getName(int id) const {
    auto found = columnNames.find(id);
    return found == columnNames.end() ? std::string() : found->second;
}

void ExtendQuotationBuf::checkMsgDict(const TableSP& table, int count) const {
    const int columns = static_cast<int>(table->columns());
    for (int i = 0; i < count; ++i) {
        auto found = columnInfo.find(i);
        const int position = columns - count + i;
        bool valid = found != columnInfo.end() && position >= 0 && table->getColumnType(position) == found->second.type;
        if (valid) {
            const size_t index = static_cast<size_t>(found->second.index);
            switch (found->second.type) {
                case DT_INT: valid = index < intPtrs.size(); break;
                case DT_DOUBLE: valid = index < doublePtrs.size(); break;
                case DT_STRING: valid = index < stringPtrs.size(); break;
                case DOUBLE_ARRAY_TYPE: valid = index < arrayVectors.size(); break;
                default: valid = false;
            }
        }
        if (!valid) sourceError("Fail to init extend columns in msg dict.");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
