/*
 * Turns a table into a dictionary of row dictionaries keyed by the text of column 0, recycling the
 * objects handed out by the previous call. byFirstColumn clears or replaces the outer dictionary,
 * has bindLayout tie the caches to this table's columns, then reads the rows in blocks and lets
 * fillEntry write each one into the entry cached for its key. Reference counts decide what may be
 * overwritten: a container or value that somebody else still holds is replaced by a new one, not
 * changed under its holder.
 */
#include "backtest/RowDictionaries.h"

#include <algorithm>

#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/HalcyraString.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int BLOCK = 1024;

DictionarySP newRowDictionary() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true); }

// These types are read in blocks as 64-bit integers and written back with setLong; types outside
// this list, DT_DOUBLE and array columns are fetched with get() for each row.
bool isLongScalar(DATA_TYPE type) { return type == DT_LONG || type == DT_TIMESTAMP || type == DT_NANOTIMESTAMP; }

// Nothing but the container (and, for a value, its row dictionary) holds it. Takes the plain
// pointer: a smart pointer converted on the way would count as one more holder.
bool onlyHeldHere(const Constant* object, int holders) { return object != nullptr && object->refCount() == holders; }

}  // namespace

// Cached entries survive only while the number, order, names and types of the columns match the
// previous table. An entry stores its values by column position, so under another layout they
// would be refilled from the wrong columns.
void RowDictionaries::bindLayout(const TableSP& table) {
    const int columns = static_cast<int>(table->columns());
    bool same = static_cast<int>(names_.size()) == columns;
    for (int c = 0; same && c < columns; ++c) {
        same = names_[c] == table->getColumnName(c) && types_[c] == table->getColumnType(c);
    }
    if (!same) {
        names_.clear();
        types_.clear();
        keyObjects_.clear();
        for (int c = 0; c < columns; ++c) {
            names_.push_back(table->getColumnName(c));
            types_.push_back(table->getColumnType(c));
            keyObjects_.push_back(new String(names_.back()));
        }
        entries_.clear();
        longs_.assign(columns, {});
        doubles_.assign(columns, {});
    }
    // Done on every call, even for an unchanged layout, because the columns belong to the new
    // table. The block pointers go back to null since refill takes a non-null one as readable.
    columns_.resize(columns);
    arrays_.assign(columns, nullptr);
    longRows_.assign(columns, nullptr);
    doubleRows_.assign(columns, nullptr);
    for (int c = 0; c < columns; ++c) {
        columns_[c] = table->getColumn(c);
        arrays_[c] = dynamic_cast<const FastArrayVector*>(columns_[c].get());
    }
}

ConstantSP RowDictionaries::byFirstColumn(const TableSP& table) {
    if (table.isNull()) return new Void(false, false);
    // Keys that are not texts are converted the plain way.
    if (table->columns() == 0 || table->getColumn(0)->getCategory() != LITERAL) return parseTableMsgToDict(table);
    // The previous call's dictionary is written over only when the strategy did not keep it.
    if (onlyHeldHere(wrapper_.get(), 1)) {
        // Clearing also drops the outer dictionary's hold on the row dictionaries, which brings
        // those nobody kept down to the single holder fillEntry looks for.
        wrapper_->clear();
    } else {
        wrapper_ = newRowDictionary();
    }
    const INDEX rows = table->size();
    if (rows == 0) return wrapper_;
    bindLayout(table);
    const int columns = static_cast<int>(columns_.size());
    HalcyraString* textBuffer[BLOCK];
    for (INDEX start = 0; start < rows; start += BLOCK) {
        const int len = static_cast<int>(std::min<INDEX>(BLOCK, rows - start));
        HalcyraString* const* texts = columns_[0]->getStringConst(start, len, textBuffer);
        for (int c = 0; c < columns; ++c) {
            if (arrays_[c] != nullptr) continue;
            if (isLongScalar(types_[c])) {
                longs_[c].resize(BLOCK);
                longRows_[c] = columns_[c]->getLongConst(start, len, longs_[c].data());
            } else if (types_[c] == DT_DOUBLE) {
                doubles_[c].resize(BLOCK);
                doubleRows_[c] = columns_[c]->getDoubleConst(start, len, doubles_[c].data());
            }
        }
        for (int i = 0; i < len; ++i) {
            const std::string_view text = texts[i]->view();
            auto found = entries_.find(text);
            if (found == entries_.end()) {
                found = entries_.emplace(std::string(text), Entry()).first;
                // The key object is made once per distinct text and serves later rows and calls.
                found->second.key = new String(found->first);
            }
            Entry& entry = found->second;
            // Row 1030 is passed as row 1030 and block offset 6, as its block starts at 1024.
            fillEntry(entry, table, start + i, i);
            // From here the row dictionary has two holders, so a repeated key later in the table
            // gets a new one, and the last row wins.
            wrapper_->set(entry.key, entry.row);
        }
    }
    return wrapper_;
}

void RowDictionaries::fillEntry(Entry& entry, const TableSP& table, INDEX row, int block) {
    const int columns = static_cast<int>(columns_.size());
    // A row dictionary the strategy kept (or that an earlier row of this table filled) stays as it is.
    if (!onlyHeldHere(entry.row.get(), 1)) {
        entry.row = newRowDictionary();
        entry.values.assign(columns, ConstantSP());
        for (int c = 0; c < columns; ++c) {
            entry.values[c] = columns_[c]->get(row);
            entry.row->set(keyObjects_[c], entry.values[c]);
        }
        return;
    }
    for (int c = 0; c < columns; ++c) {
        ConstantSP& held = entry.values[c];
        // The two holders are entry.values and the row dictionary. When the value is kept
        // elsewhere or refill declines it, a new one must replace it in both.
        if (onlyHeldHere(held.get(), 2) && refill(held, c, row, block)) continue;
        held = columns_[c]->get(row);
        entry.row->set(keyObjects_[c], held);
    }
}

bool RowDictionaries::refill(const ConstantSP& held, int column, INDEX row, int block) {
    if (arrays_[column] != nullptr) {
        if (!held->isVector() || held->isArrayVector() || held->getType() != arrays_[column]->getValueVector()->getType())
            return false;
        return refillArrayRow(static_cast<Vector&>(*held), *arrays_[column], row, buffers_);
    }
    if (!held->isScalar() || held->getType() != types_[column]) return false;
    if (longRows_[column] != nullptr) {
        held->setLong(longRows_[column][block]);
        return true;
    }
    if (doubleRows_[column] != nullptr) {
        held->setDouble(doubleRows_[column][block]);
        return true;
    }
    // The key column: the entry's own text.
    return column == 0 && types_[column] == DT_STRING;
}

}  // namespace BacktestPlugin
}  // namespace hcx
