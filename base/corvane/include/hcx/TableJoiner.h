// Table joiners for meta code: a join of tables written as data, evaluated later as a call of the
// named join function with its arguments (tables, or code that gives tables).
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/FunctionDef.h"

namespace hcx {

class TableJoinerFactory {
public:
    virtual ~TableJoinerFactory() = default;
    // A code object standing for `name(args...)`. `function` is the definition the session's plain
    // look-up found for `name`; null (an unknown name) raises RuntimeException.
    virtual ConstantSP construct(const std::string& name, FunctionDef* function, std::vector<ConstantSP>& args) const = 0;
};

class TableJoinerFactoryImp : public TableJoinerFactory {
public:
    ConstantSP construct(const std::string& name, FunctionDef* function, std::vector<ConstantSP>& args) const override;
};

}  // namespace hcx
