// The code objects behind meta code: parsed expressions (hcx/script/ExprCode.h), calls and operations built from parts,
// SQL column references and aliases, and SQL queries built by `sql(...)`.
#pragma once

#include <string>
#include <vector>

#include "Interpreter.h"
#include "hcx/MetaCode.h"
#include "hcx/script/ExprCode.h"

namespace hcx {
namespace script {

// A function applied to code or values: makeCall, and the operators of expression/binaryExpr.
class CallCode : public CodeObject {
public:
    CallCode(FunctionDefSP function, std::vector<ConstantSP> args) : function_(std::move(function)), args_(std::move(args)) {
        setNesting(nestingOver(args_));
    }

    std::string getScript() const override;
    ConstantSP evaluate(Interpreter& interpreter) const override;
    std::string columnName() const override;
    // Written as an operator (`a + b`, `-a`) rather than a call.
    bool isInfix() const;
    const std::vector<ConstantSP>& arguments() const { return args_; }

private:
    FunctionDefSP function_;
    std::vector<ConstantSP> args_;
};

// A column of the table a query reads; "*" stands for every column.
class ColumnCode : public CodeObject {
public:
    ColumnCode(std::string name, std::string qualifier) : name_(std::move(name)), qualifier_(std::move(qualifier)) {}

    std::string getScript() const override { return qualifier_.empty() ? name_ : qualifier_ + "." + name_; }
    ConstantSP evaluate(Interpreter& interpreter) const override;
    std::string columnName() const override { return name_; }
    bool isAllColumns() const override { return name_ == "*"; }

private:
    std::string name_;
    std::string qualifier_;
};

// A select item with its output name.
class AliasCode : public CodeObject {
public:
    AliasCode(ConstantSP code, std::string alias) : code_(std::move(code)), alias_(std::move(alias)) {
        setNesting(nestingOver({code_}));
    }

    std::string getScript() const override;
    ConstantSP evaluate(Interpreter& interpreter) const override;
    std::string columnName() const override { return alias_; }
    const ConstantSP& code() const { return code_; }

private:
    ConstantSP code_;
    std::string alias_;
};

// Script text of a code or plain value as an operand.
std::string operandScript(const ConstantSP& value);

}  // namespace script
}  // namespace hcx
