/*
 * Keeps only the first state of each key: whichever save meets a key first makes its entry, and
 * later saves of that key leave the entry and its values alone.
 */
#include "RowJournal.h"

#include <atomic>

#include "hcx/Exceptions.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace oltp {

unsigned long long newChangeStamp() {
    static std::atomic<unsigned long long> last{0};
    return ++last;
}

void RowJournal::saveRows(const std::vector<std::string>& keys, const std::vector<ConstantSP>& columns,
                          const std::vector<INDEX>& rows, const std::vector<char>* fresh) {
    stamp_ = newChangeStamp();
    std::vector<INDEX> taken;
    INDEX next = saved_.empty() ? 0 : saved_[0]->size();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool isFresh = fresh != nullptr && (*fresh)[i] != 0;
        // A key repeated within `keys` is taken once too: with 5 rows saved and keys a, b, a, the
        // entries get rows 5 and 6 and only the first two rows are copied.
        if (!entries_.emplace(keys[i], Entry{true, next, isFresh}).second) continue;
        taken.push_back(rows[i]);
        ++next;
    }
    if (taken.empty()) return;
    if (saved_.empty()) {
        for (const ConstantSP& column : columns) saved_.push_back(static_cast<const Vector&>(*column).getInstance(0));
    }
    VectorSP positions(Util::createIndexVector(0, 0));
    positions->appendIndex(taken.data(), static_cast<int>(taken.size()));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!static_cast<Vector&>(*saved_[c]).append(columns[c]->get(positions))) {
            throw RuntimeException("Failed to keep the rows a transaction changed.");
        }
    }
}

// A key saved with its row keeps that entry, so a row deleted and then added again by the writer
// still goes back to its first values.
void RowJournal::saveAbsent(const std::vector<std::string>& keys, const std::vector<char>* fresh) {
    stamp_ = newChangeStamp();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        entries_.emplace(keys[i], Entry{false, -1, fresh != nullptr && (*fresh)[i] != 0});
    }
}

}  // namespace oltp
}  // namespace hcx
