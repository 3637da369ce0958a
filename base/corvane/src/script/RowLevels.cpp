// The levels of an array column's rows, read by position in a stream engine's metrics.
#include "hcx/script/RowLevels.h"

#include <algorithm>
#include <string>

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace script {

namespace {

thread_local const Table* levelRows = nullptr;

}  // namespace

RowLevelScope::RowLevelScope(const Table& rows) : outer_(levelRows) { levelRows = &rows; }

RowLevelScope::~RowLevelScope() { levelRows = outer_; }

bool isRowLevelColumn(const std::string& name) {
    if (levelRows == nullptr) return false;
    const int c = levelRows->getColumnIndex(name);
    return c >= 0 && isArrayType(levelRows->getColumnType(c));
}

ConstantSP levelOfRows(const ConstantSP& arrays, long long position) {
    if (position < 0) throw RuntimeException("A level position can't be negative: " + std::to_string(position) + ".");
    ConstantSP held = arrays;
    auto* rows = dynamic_cast<FastArrayVector*>(held.get());
    // A view of an array column is read through a copy of its rows.
    if (rows == nullptr) {
        held = static_cast<Vector&>(*arrays).getValue();
        rows = dynamic_cast<FastArrayVector*>(held.get());
        if (rows == nullptr) throw RuntimeException("Only an array column's rows have levels.");
    }
    const INDEX n = rows->size();
    VectorSP positions = Util::createVector(DT_INT, n);
    int buffer[Util::BUF_SIZE];
    // The level's place among the values, -1 (a null) for a row without it.
    for (INDEX done = 0; done < n;) {
        const int m = static_cast<int>(std::min<INDEX>(n - done, Util::BUF_SIZE));
        for (int k = 0; k < m; ++k) {
            const auto [first, end] = rows->rowBounds(done + k);
            buffer[k] = position < end - first ? static_cast<int>(first + position) : -1;
        }
        positions->setInt(done, m, buffer);
        done += m;
    }
    return rows->getValueVector()->get(positions);
}

}  // namespace script
}  // namespace hcx
