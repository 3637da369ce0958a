/*
 * Lays the rows of a grouped query out group after group, keeping input order inside each group.
 * The constructor turns the group sizes into first places, and forEachRow walks the rows in input
 * order and hands each one its destination; the position list and the direct column copies are
 * built on that walk. arrange chooses a route by how the column is stored: repeating key texts,
 * placing texts, copying fixed-width elements, or else gathering by the position list. The members
 * stay as the constructor set them, so one object can arrange many columns.
 */
#include "SqlGroupOrder.h"

#include <algorithm>
#include <new>

#include "hcx/script/ValueBuild.h"
#include "hcx/FastVector.h"
#include "hcx/HalcyraString.h"
#include "hcx/StringVector.h"

namespace hcx {
namespace script {

GroupOrder::GroupOrder(const GroupIds& ids, ConstantSP scopeRows, const std::vector<ConstantSP>& keys)
    : ids_(ids), scopeRows_(std::move(scopeRows)) {
    // Bare pointers, used only to recognise a grouping column by its address in arrange.
    for (const ConstantSP& key : keys) keys_.push_back(key.get());
    starts_.resize(ids.first.size());
    // A running sum of the sizes: groups of 3, 2 and 4 rows start at 0, 3 and 5.
    INDEX start = 0;
    for (std::size_t g = 0; g < starts_.size(); ++g) {
        starts_[g] = start;
        start += ids.sizes[g];
    }
}

template <class Place>
void GroupOrder::forEachRow(Place place) const {
    // A copy, since each placed row advances its group's entry and starts_ must serve the next
    // walk. With ids 0, 1, 0 the starts are 0 and 2, and rows 0, 1, 2 go to places 0, 2, 1.
    std::vector<INDEX> next(starts_);
    const int* id = ids_.ids.data();
    const INDEX n = rowCount();
    if (scopeRows_.isNull()) {
        for (INDEX i = 0; i < n; ++i) place(i, next[static_cast<std::size_t>(id[i])]++);
        return;
    }
    INDEX buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const INDEX* from = scopeRows_->getIndexConst(s, len, buf);
        // Ids are indexed by position among the grouped rows (s + k), while the row handed on is
        // its position in the source.
        for (int k = 0; k < len; ++k) place(from[k], next[static_cast<std::size_t>(id[s + k])]++);
    }
}

ConstantSP GroupOrder::rows() const {
    std::vector<INDEX> rows(static_cast<std::size_t>(rowCount()));
    forEachRow([&](INDEX from, INDEX to) { rows[static_cast<std::size_t>(to)] = from; });
    return indexVector(rows);
}

// A fixed-width column element by element; the element is read where it lies (a borrowed
// column's storage included) and copied as its bytes.
template <class T, class Stored>
bool GroupOrder::arrangeAs(const ConstantSP& column, VectorSP& out) const {
    const auto* typed = dynamic_cast<const FastVector<T>*>(column.get());
    if (typed == nullptr) return false;
    out = typed->getInstance(rowCount());
    // Without one plain array of this element size the indexed writes below would be wrong.
    // Whatever is left in `out` after a false return is ignored by arrange.
    if (out.isNull() || out->getDataArray() == nullptr || out->getUnitLength() != static_cast<int>(sizeof(T))) {
        return false;
    }
    const auto* from = reinterpret_cast<const Stored*>(typed->getBinaryConst(0, typed->size(), sizeof(T), nullptr));
    auto* to = static_cast<Stored*>(out->getDataArray());
    forEachRow([&](INDEX f, INDEX t) { to[t] = from[f]; });
    out->setNullFlag(typed->getNullFlag());
    return true;
}

// Rows of one group hold one text (they were grouped by it): the group's first text is copied
// once per row, in order, without reading the others.
ConstantSP GroupOrder::repeatKeyTexts(const StringVector& key) const {
    VectorSP out = key.getInstance(0);
    out->reserve(rowCount());
    auto* texts = static_cast<StringVector*>(out.get());
    const HalcyraString* from = key.texts();
    std::vector<HalcyraString> block;
    for (std::size_t g = 0; g < starts_.size(); ++g) {
        INDEX left = ids_.sizes[g];
        // ids_.first counts grouped rows, so it is a source position only when no scope applies;
        // arrange checks that before calling.
        block.assign(static_cast<std::size_t>(std::min<INDEX>(left, Util::BUF_SIZE)), from[ids_.first[g]]);
        // The last append is cut to what remains: with blocks of 1000, a group of 2500 appends
        // 1000, 1000 and 500, and `left` ends at -500.
        for (; left > 0; left -= static_cast<INDEX>(block.size())) {
            texts->appendString(block.data(), static_cast<int>(std::min<INDEX>(left, static_cast<INDEX>(block.size()))));
        }
    }
    out->setNullFlag(key.getNullFlag());
    return out;
}

ConstantSP GroupOrder::arrange(const ConstantSP& column) const {
    if (rowCount() == 0 || !column->isVector() || column->size() == 0) return column->get(rows());
    if (const auto* texts = dynamic_cast<const StringVector*>(column.get())) {
        // A grouping column is one of the source's only when every row is grouped.
        if (scopeRows_.isNull() && std::find(keys_.begin(), keys_.end(), column.get()) != keys_.end()) {
            return repeatKeyTexts(*texts);
        }
        VectorSP out = texts->getInstance(rowCount());
        const HalcyraString* from = texts->texts();
        auto* to = static_cast<HalcyraString*>(out->getDataArray());
        // The places hold empty texts, which own no memory: each is built over in place.
        forEachRow([&](INDEX f, INDEX t) { new (&to[t]) HalcyraString(from[f]); });
        out->setNullFlag(texts->getNullFlag());
        return out;
    }
    struct Wide {
        unsigned char bytes[16];
    };
    VectorSP out;
    // Each attempt fails on its dynamic_cast unless the column stores exactly that element type,
    // so at most one of them copies.
    if (arrangeAs<double, unsigned long long>(column, out) || arrangeAs<long long, unsigned long long>(column, out) ||
        arrangeAs<int, unsigned>(column, out) || arrangeAs<float, unsigned>(column, out) ||
        arrangeAs<short, unsigned short>(column, out) || arrangeAs<char, unsigned char>(column, out) ||
        arrangeAs<Guid, Wide>(column, out) || arrangeAs<__int128, Wide>(column, out)) {
        return out;
    }
    // Storage not handled above is gathered by position.
    return column->get(rows());
}

}  // namespace script
}  // namespace hcx
