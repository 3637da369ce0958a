#include "hcx/BasicTable.h"
#include "hcx/ContainerFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace Util {

namespace {

// "VOID (code 0)"; a code that names no type is given as the number alone, never as a name made
// of its stray bits.
std::string typeCodeText(int code, int type) {
    const std::string name = type >= 0 && type < 2 * ARRAY_TYPE_BASE ? getDataTypeString(type) : std::string("UNKNOWN");
    if (name.find("UNKNOWN") != std::string::npos) return "code " + std::to_string(code) + ", which names no type";
    return name + " (code " + std::to_string(code) + ")";
}

}  // namespace

Table* createTable(const std::vector<std::string>& colNames, const std::vector<ConstantSP>& cols) {
    if (cols.size() < colNames.size())
        throw RuntimeException("A table of " + std::to_string(colNames.size()) + " named columns needs as many columns; " +
                               std::to_string(cols.size()) + " were given.");
    // Columns beyond the names are not part of the table.
    std::vector<ConstantSP> named(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(colNames.size()));
    return new BasicTable(named, colNames);
}

Table* createTable(const std::vector<std::string>& colNames, const std::vector<int>& colTypes, INDEX size,
                   INDEX capacity) {
    if (colNames.size() != colTypes.size())
        throw RuntimeException("A table needs one type per column: " + std::to_string(colTypes.size()) + " types for " +
                               std::to_string(colNames.size()) + " names.");
    if (size < 0) throw RuntimeException("The size of a table can't be negative.");
    capacity = std::max(capacity, size);
    std::vector<ConstantSP> cols;
    cols.reserve(colTypes.size());
    for (size_t i = 0; i < colTypes.size(); ++i) {
        unsigned int code = static_cast<unsigned int>(colTypes[i]);
        int scale = 0;
        int type = static_cast<int>(code);
        if (code & 0x80000000u) {   // packed decimal: 0x80000000 | scale << 16 | type
            scale = static_cast<int>((code >> 16) & 0x7FFF);
            type = static_cast<int>(code & 0xFFFF);
        }
        // A VOID column holds nothing, and no code at or beyond an array of arrays is a type.
        const bool possible = type > DT_VOID && type < 2 * ARRAY_TYPE_BASE;
        Vector* column = !possible ? nullptr
                         : type >= ARRAY_TYPE_BASE
                             ? createArrayVector(static_cast<DATA_TYPE>(type), size, capacity, capacity, 0, true, scale)
                             : createVector(static_cast<DATA_TYPE>(type), size, capacity, true, scale);
        if (!column) throw RuntimeException("The column " + colNames[i] + " can't be of type " + typeCodeText(colTypes[i], type) + ".");
        cols.emplace_back(column);
    }
    return new BasicTable(cols, colNames);
}

Table* createTable(const std::vector<std::string>& colNames, const std::vector<DATA_TYPE>& colTypes, INDEX size,
                   INDEX capacity) {
    return createTable(colNames, std::vector<int>(colTypes.begin(), colTypes.end()), size, capacity);
}

}  // namespace Util
}  // namespace hcx
