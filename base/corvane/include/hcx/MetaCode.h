// Meta code: unevaluated script held as a value. A code object (kind OBJECT_CODE) evaluates against
// a heap, or against table columns inside `sql`; hcx::MetaCode is the CODE value that carries one.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/StringScalar.h"

namespace hcx {

namespace script {
class Interpreter;
}

// Base of every code object: parsed expressions, calls and operations built from parts, SQL column
// references, aliases, case-when and SQL queries. Reading it as a value gives the code itself;
// getValue(heap) evaluates it.
class CodeObject : public Constant {
public:
    CodeObject() : Constant(DF_SCALAR, DT_CODE, SYSTEM, false) {}
    ~CodeObject() override = default;

    int getObjectType() const override { return OBJECT_CODE; }
    DATA_TYPE getRawType() const override { return DT_STRING; }
    ConstantSP getInstance() const override { return self(); }
    ConstantSP getValue() const override { return self(); }
    // Evaluates the code with the heap's variables.
    ConstantSP getValue(Heap* heap) override;
    ConstantSP getReference(Heap* heap) override { return getValue(heap); }
    std::string getString() const override { return getScript(); }

    // Evaluates in the interpreter's scope (its variables, and table columns inside SQL).
    virtual ConstantSP evaluate(script::Interpreter& interpreter) const = 0;
    // The column name a select item of this code takes ("" when it has none of its own).
    virtual std::string columnName() const { return std::string(); }
    // True when the code stands for every column (`sqlCol("*")`).
    virtual bool isAllColumns() const { return false; }
    // Levels of code below and including this one; bounded so printing and evaluation stay within
    // the stack.
    int getNesting() const { return nesting_; }

    static constexpr int kMaxNesting = 1000;
    // The nesting of code built over these parts: one more than the deepest part. Raises
    // RuntimeException beyond kMaxNesting.
    static int nestingOver(const std::vector<ConstantSP>& parts);

protected:
    ConstantSP self() const { return ConstantSP(const_cast<CodeObject*>(this)); }
    void setNesting(int nesting) { nesting_ = nesting; }

private:
    int nesting_ = 1;
};

// CASE WHEN, elementwise: for each element, the value of the first true condition, else the
// default. Conditions and values are code (or plain values); the lists may differ in length, which
// evaluation refuses.
class CaseWhen : public CodeObject {
public:
    CaseWhen(const std::vector<ConstantSP>& conditions, const std::vector<ConstantSP>& values,
             const ConstantSP& otherwise);

    std::string getScript() const override;
    ConstantSP evaluate(script::Interpreter& interpreter) const override;

    const std::vector<ConstantSP>& getConditions() const { return conditions_; }
    const std::vector<ConstantSP>& getValues() const { return values_; }
    const ConstantSP& getDefault() const { return otherwise_; }

private:
    std::vector<ConstantSP> conditions_;
    std::vector<ConstantSP> values_;
    ConstantSP otherwise_;
};

// A CODE value (category SYSTEM) over a code object or a plain constant. Its text value is
// "< " + the code's script + " >"; getScript() is the code's script alone.
class MetaCode : public String {
public:
    explicit MetaCode(const ConstantSP& code);

    const ConstantSP& getCode() const { return code_; }
    std::string getScript() const override;
    ConstantSP getInstance() const override { return new MetaCode(code_); }
    ConstantSP getValue() const override { return ConstantSP(const_cast<MetaCode*>(this)); }
    bool isNull() const override { return code_.isNull(); }

private:
    ConstantSP code_;
};

// The code a value stands for: a MetaCode's code, otherwise the value itself.
ConstantSP codeOf(const ConstantSP& value);

namespace OperatorImp {

// [STRING text] -> CODE of the parsed expression (`def (...) {...}` texts included).
ConstantSP parseExpression(Heap* heap, std::vector<ConstantSP>& args);
// [code] -> its value on the heap; a plain value gives itself.
ConstantSP evaluate(Heap* heap, std::vector<ConstantSP>& args);
// [S, OP, O] -> CODE of OP applied to S and O; [OP, S] -> OP applied to S. OP is a function
// definition (an operator from Session::getOperator, or any function); S and O are code or values.
ConstantSP expression(Heap* heap, std::vector<ConstantSP>& args);
// [O, S, OP] -> CODE of OP applied to O and S (the reflected form).
ConstantSP binaryExpr(Heap* heap, std::vector<ConstantSP>& args);
// [fdef, arg...] -> CODE of the call.
ConstantSP makeCall(Heap* heap, std::vector<ConstantSP>& args);
// [name] or [name, void, void, qualifier] -> CODE of the column ("*" = every column); a STRING
// vector of names gives an ANY vector of column codes.
ConstantSP sqlCol(Heap* heap, std::vector<ConstantSP>& args);
// [code, name] -> CODE of the aliased column; [codes, names] -> an ANY vector of them.
ConstantSP sqlColAlias(Heap* heap, std::vector<ConstantSP>& args);

}  // namespace OperatorImp
}  // namespace hcx
