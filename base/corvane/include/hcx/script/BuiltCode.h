// Meta code built from parts (makeCall, sqlCol, sqlColAlias, expression, binaryExpr, a case-when),
// read outside the interpreter as parsed code is read by its tree (hcx/script/ExprCode.h): so that
// a check made before any rows judges a built metric as it judges a written one.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {
namespace script {

// What built code is made of, in order: a call's arguments, an alias's code, a case-when's
// conditions, values and default (code or plain values). Empty for parsed code, a column
// reference, a query and a plain value.
std::vector<ConstantSP> builtCodeParts(const ConstantSP& code);

// The name a column reference built by sqlCol reads (its qualifier aside); "" for any other code
// and for "*", which stands for every column.
std::string builtColumnName(const ConstantSP& code);

// Whether built code holds sqlCol("*") anywhere: "*" stands for every column only in a select list,
// and evaluated elsewhere it fails with ALL_COLUMNS_OUTSIDE_SELECT.
bool readsAllColumns(const ConstantSP& code);

extern const char* const ALL_COLUMNS_OUTSIDE_SELECT;

}  // namespace script
}  // namespace hcx
