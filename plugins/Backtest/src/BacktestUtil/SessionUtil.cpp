/*
 * Asks the server's own functions who the session user is and whether a user is an administrator,
 * and throws when an answer does not have the expected shape.
 */
#include "backtest/SessionUtil.h"

#include "backtest/EngineFunctions.h"
#include "hcx/Exceptions.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

std::string getSessionUser(Heap* heap) {
    std::vector<ConstantSP> args;
    ConstantSP result = getFunctionDef(heap, "getCurrentSessionAndUser")->call(heap, args);
    // The name is element 1 of the result, so a vector of at least two elements is required before
    // it is read.
    if (result.isNull() || result->getForm() != DF_VECTOR || result->size() <= 1 || result->get(1)->getType() != DT_STRING) {
        throw RuntimeException("[PLUGIN::BACKTEST] Fail to get user info.");
    }
    return result->get(1)->getString();
}

bool isAdminUser(Heap* heap, const std::string& user) {
    std::vector<ConstantSP> args{new String(user)};
    return readAdminFlag(getFunctionDef(heap, "getUserAccess")->call(heap, args), user);
}

// Checks form, column count, row count, name and type before reading the cell, so an unexpected
// layout raises an error and is not taken for "not an administrator".
bool readAdminFlag(const ConstantSP& result, const std::string& user) {
    auto* table = result.isNull() || result->getForm() != DF_TABLE ? nullptr : result.getAs<Table>();
    if (table == nullptr || table->columns() <= 2 || table->rows() != 1 || table->getColumnName(2) != "isAdmin" ||
        table->getColumnType(2) != DT_BOOL) {
        throw RuntimeException("[PLUGIN::BACKTEST] Fail to get access info for user: " + user + ".");
    }
    return table->getColumn(2)->getBool(0) != 0;
}

}  // namespace BacktestPlugin
}  // namespace hcx
