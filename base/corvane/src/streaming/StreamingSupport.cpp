#include "StreamingSupport.h"

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/OperatorImp.h"

namespace hcx {
namespace streaming {

void refuseArgument(const std::string& function, const std::string& message) {
    throw IllegalArgumentException(function, function + ": " + message);
}

TableSP rowsWhere(Heap* heap, const TableSP& rows, const ConstantSP& mask) {
    if (mask->isScalar()) return mask->getBool() == 1 ? rows : TableSP(static_cast<Table*>(rows->getInstance(0).get()));
    if (mask->size() != rows->size() || mask->getType() != DT_BOOL) throw RuntimeException("A filter must give one BOOL per row.");
    ConstantSP positions = OperatorImp::at(mask, ConstantSP());
    if (positions->size() == rows->size()) return rows;
    std::vector<ConstantSP> columns;
    std::vector<std::string> names;
    for (INDEX i = 0; i < rows->columns(); ++i) {
        columns.push_back(OperatorImp::at(heap, rows->getColumn(i), positions));
        names.push_back(rows->getColumnName(static_cast<int>(i)));
    }
    return TableSP(Util::createTable(names, columns));
}

}  // namespace streaming
}  // namespace hcx
