/*
 * Copies chosen rows of a column, in the order and as often as their positions are listed, into a
 * new vector obtained from that column. Positions given as a value are first read into plain
 * indexes and checked against the row count, then handed to the pointer overload, which copies raw
 * bytes where the storage allows it and appends row by row otherwise.
 */
#include "hcx/RowGather.h"

#include <cstring>

#include "hcx/TypeNames.h"

namespace hcx {

namespace {

// Element types whose storage is plain bytes that can be copied one element at a time.
bool copiesAsBytes(const Vector& v) {
    int type = v.getType();
    if (type == DT_STRING || type == DT_BLOB || type == DT_SYMBOL || type == DT_ANY || type >= ARRAY_TYPE_BASE)
        return false;
    return v.isFastMode();
}

}  // namespace

// Positions are not checked here: each must lie in [0, column.size()), which the other overload
// ensures through readRowPositions.
VectorSP gatherRows(const VectorSP& columnSP, const INDEX* rows, INDEX n) {
    const Vector& column = *columnSP;
    VectorSP out = column.getInstance(n);
    if (!out) throw RuntimeException("Can't copy rows of a " + Util::getDataTypeString(column.getType()) + " column.");
    if (copiesAsBytes(column) && out->resize(n) && out->getDataArray() != nullptr) {
        int unit = column.getUnitLength();
        // A read in place: the column may be shared between readers, and getDataArray() hands out
        // writable storage (a vector over borrowed memory copies it first).
        const char* src = reinterpret_cast<const char*>(column.getBinaryConst(0, column.size(), unit, nullptr));
        char* dst = static_cast<char*>(out->getDataArray());
        // With 4-byte elements and rows {2, 0}, source bytes 8 to 11 land at offset 0 and bytes 0
        // to 3 at offset 4.
        for (INDEX i = 0; i < n; ++i) std::memcpy(dst + static_cast<size_t>(i) * unit, src + static_cast<size_t>(rows[i]) * unit, unit);
        // The flag describes the whole source, so it can be set even when no null row was picked.
        out->setNullFlag(column.getNullFlag());
        return out;
    }
    // The condition above may have resized the vector before failing, and appending has to start
    // from zero rows.
    out->clear();
    ConstantSP source(columnSP);
    for (INDEX i = 0; i < n; ++i) {
        if (!out->append(source, rows[i], 1)) {
            throw RuntimeException("Can't copy row " + std::to_string(rows[i]) + " of a " +
                                   Util::getDataTypeString(column.getType()) + " column.");
        }
    }
    return out;
}

std::vector<INDEX> readRowPositions(const ConstantSP& rows, INDEX rowCount) {
    if (!rows || rows->getCategory() != INTEGRAL) throw RuntimeException("Row positions must be an integral vector.");
    INDEX n = rows->size();
    std::vector<INDEX> positions(n);
    if (rows->isScalar()) {
        positions[0] = rows->getInt();
    } else {
        INDEX buf[Util::BUF_SIZE];
        for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
            // The returned pointer need not be buf, so the copy reads through p.
            const INDEX* p = rows->getIndexConst(start, len, buf);
            std::memcpy(positions.data() + start, p, sizeof(INDEX) * len);
        }
    }
    // NULL_INT is negative, so the range test refuses nulls too; the message merely names them.
    for (INDEX p : positions) {
        if (p < 0 || p >= rowCount)
            throw RuntimeException("Row position " + (p == NULL_INT ? std::string("NULL") : std::to_string(p)) +
                                   " is out of range [0, " + std::to_string(rowCount) + ").");
    }
    return positions;
}

VectorSP gatherRows(const ConstantSP& column, const ConstantSP& rows, INDEX rowCount) {
    VectorSP vec(dynamic_cast<Vector*>(column.get()));
    if (!vec) throw RuntimeException("Rows can only be selected from a vector.");
    std::vector<INDEX> positions = readRowPositions(rows, std::min(rowCount, vec->size()));
    return gatherRows(vec, positions.data(), static_cast<INDEX>(positions.size()));
}

}  // namespace hcx
