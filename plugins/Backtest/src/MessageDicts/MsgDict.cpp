#include "backtest/MsgDict.h"

#include <stdexcept>
#include <string_view>

#include "Sources/SourceUtil.h"
#include "backtest/BacktestStatus.h"
#include "backtest/QuotationSource.h"
#include "backtest/RowRefill.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

DictionarySP newMessageDictionary() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true); }

// Marks an object the engine keeps shared: never copied on read or when passed to a callback.
void markShared(const ConstantSP& object) {
    object->setFlags(static_cast<unsigned short>(object->getFlags() | Constant::FLAG_SHARED_MESSAGE));
}

[[noreturn]] void invalidExtendColumn(int key) {
    sourceError("Invalid type extend column " + std::to_string(key) + ".");
}

// The chunk array of extended column `id`, which must have been read.
template <class T>
const ChunkArray<T>& readColumn(const std::vector<ChunkArray<T>>& columns, size_t index, int id) {
    if (index >= columns.size() || columns[index].data == nullptr) missingExtendColumn(id);
    return columns[index];
}

}  // namespace

// Refills the object a slot holds for a by-name key with the row's value, when only the message
// and the slot hold it: a strategy that kept it gets a new object instead, as if each message
// had its own.
bool MsgDict::refill(const ConstantSP& held, const ByNameColumn& seen, int row) {
    if (held->refCount() != 2) return false;
    if (seen.array != nullptr) {
        if (!held->isVector() || held->isArrayVector() || held->getType() != seen.valueType) return false;
        return refillArrayRow(static_cast<Vector&>(*held), *seen.array, row, rowBuffers_);
    }
    const ConstantSP& column = seen.column;
    if (held->isScalar() && held->getType() == DT_STRING && column->getCategory() == LITERAL) {
        // Rows mostly repeat the text the slot holds (a venue): it is read in place and written
        // only when it differs.
        HalcyraString* read;
        const HalcyraString* text = *column->getStringConst(row, 1, &read);
        const std::string_view rowText = text != nullptr ? text->view() : std::string_view();
        if (held->getStringRef() != rowText) held->setString(std::string(rowText));
        return true;
    }
    return false;
}

MsgDict::MsgDict() : wrapperDict(newMessageDictionary()) {}

MsgDict::~MsgDict() = default;

void MsgDict::init(const QuotationBuffer& schema, bool withBarFieldsFlag, bool withAssetType) {
    if (initialized) return;
    withBarFields = withBarFieldsFlag;
    columnNames = schema.names;
    columnTypes = schema.types;
    extendColumnCount = static_cast<int>(schema.extraNames.size());
    columnNames.insert(columnNames.end(), schema.extraNames.begin(), schema.extraNames.end());
    columnTypes.insert(columnTypes.end(), schema.extraTypes.begin(), schema.extraTypes.end());
    if (withAssetType) {
        columnNames.emplace_back("assetType");
        columnTypes.push_back(DT_INT);
    }
    initKeys();
}

void MsgDict::init(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types) {
    if (initialized) return;
    columnNames = names;
    columnTypes = types;
    initKeys();
}

void MsgDict::initKeys() {
    initialized = true;
    columnCount = static_cast<int>(columnNames.size());
    markShared(wrapperDict);
    keyObjects_.clear();
    for (const std::string& name : columnNames) keyObjects_.push_back(new String(name));
    byNameColumns_.assign(columnNames.size(), ByNameColumn());
}

void MsgDict::expand() {
    const int added = capacity == 0 ? 1 : capacity;
    for (int i = 0; i < added; ++i) expandHelper(newMessageDictionary());
    capacity = capacity == 0 ? 1 : 2 * capacity;
    assetTypes.resize(static_cast<size_t>(capacity), 0);
}

void MsgDict::expandHelper(const DictionarySP& dict) {
    // All defaults first: a type without one fails before the slot is appended.
    std::vector<ConstantSP> defaults;
    defaults.reserve(columnNames.size());
    for (size_t j = 0; j < columnNames.size(); ++j) {
        defaults.push_back(isArrayType(columnTypes[j]) ? ConstantSP(new Void()) : getDefaultValue(columnTypes[j]));
    }
    for (size_t j = 0; j < columnNames.size(); ++j) dict->set(keyObjects_[j], defaults[j]);
    markShared(dict);
    msgDicts.push_back(dict);
    symbols.emplace_back();
    symbolKeys_.push_back(new String(""));
    std::vector<ConstantSP> slotValues;
    slotValues.reserve(columnNames.size());
    for (const ConstantSP& key : keyObjects_) {
        ConstantSP stored = dict->getMember(key);
        markShared(stored);
        slotValues.push_back(stored);
    }
    values.push_back(std::move(slotValues));
}

DictionarySP MsgDict::getWrapperDict(bool resetCount) {
    wrapperDict->clear();
    for (int i = 0; i < count; ++i) wrapperDict->set(symbolKeys_[i], msgDicts[i]);
    if (resetCount) count = 0;
    return wrapperDict;
}

void MsgDict::setAssetWrapperDict(const DictionarySP& target) {
    for (int i = 0; i < count; ++i) target->set(symbolKeys_[i], msgDicts[i]);
    count = 0;
}

void MsgDict::setExtendColumns(const ExtendQuotationBuf& buf, int firstColumn, int cacheRow, int tableRow) {
    for (int i = 0; i < extendColumnCount; ++i) {
        auto found = buf.columnInfo.find(i);
        // The standard map look-up's own text, which scripts may match.
        if (found == buf.columnInfo.end()) throw std::out_of_range("_Map_base::at");
        const ExtendColumnInfo& info = found->second;
        const int key = firstColumn + i;
        if (key < 0 || key >= columnCount) invalidExtendColumn(key);
        const int type = columnTypes[key];
        // The store's own type must agree, or its lists would be read at a wrong index.
        if (info.type != type) invalidExtendColumn(key);
        const size_t index = static_cast<size_t>(info.index);
        ExtendQuotationBuf::visitColumnType(
            type,
            [&](auto tag) {
                TypeTraits<tag()>::assign(*value(key), readColumn(buf.chunks<tag()>(), index, i)[cacheRow]);
            },
            [&] {
                if (type != DOUBLE_ARRAY_TYPE) invalidExtendColumn(key);
                if (index >= buf.arrayVectors.size() || !buf.arrayVectors[index]) missingExtendColumn(i);
                ConstantSP row = buf.arrayVectors[index]->get(tableRow);
                markShared(row);
                msgDicts[count]->set("signal", row);
            });
    }
}

// A slot mostly takes the symbol it held for the previous timestamp: its texts are written only
// where they differ (an object that holds no text reads as "", so an empty symbol is always written).
void MsgDict::setSymbol(std::string_view symbol) {
    std::string& kept = symbols[count];
    if (kept != symbol) kept.assign(symbol.data(), symbol.size());
    const auto holds = [&](const ConstantSP& object) { return !symbol.empty() && object->getStringRef() == symbol; };
    if (!holds(values[count][0])) values[count][0]->setString(kept);
    if (!holds(symbolKeys_[count])) symbolKeys_[count]->setString(kept);
}

void MsgDict::setByName(int key, const ConstantSP& column, int row) {
    ConstantSP& held = values[count][key];
    // The column's kind is looked up once per bound column, not per row.
    ByNameColumn& seen = byNameColumns_[key];
    if (seen.column != column) {
        seen.column = column;
        seen.array = dynamic_cast<const FastArrayVector*>(column.get());
        seen.valueType = seen.array != nullptr ? seen.array->getValueVector()->getType() : DT_VOID;
    }
    if (refill(held, seen, row)) return;
    ConstantSP object = column->get(row);
    markShared(object);
    msgDicts[count]->set(keyObjects_[key], object);
    held = object;
}

void MsgDict::setString(int key, const HalcyraString* text) {
    values[count][key]->setString(text == nullptr ? std::string() : text->str());
}

int MsgDict::setBarFields(const QuotationSource& source, int position, int firstKey) {
    if (!withBarFields) return firstKey;
    value(firstKey)->setDouble(source.openCache[position]);
    value(firstKey + 1)->setDouble(source.closeCache[position]);
    value(firstKey + 2)->setDouble(source.lowCache[position]);
    value(firstKey + 3)->setDouble(source.highCache[position]);
    value(firstKey + 4)->setLong(source.volumeCache[position]);
    return firstKey + 5;
}

}  // namespace BacktestPlugin
}  // namespace hcx
