/*
 * Lets callers inspect code objects without knowing their classes. Each function first unwraps
 * meta code with codeOf and then tests for the concrete class; the search for * recurses through
 * the parts.
 */
#include "hcx/script/BuiltCode.h"

#include "CodeObjects.h"

namespace hcx {
namespace script {

const char* const ALL_COLUMNS_OUTSIDE_SELECT = "'*' stands for all columns only in a select list.";

// Returns direct parts only, and an empty list for code of other classes. A case-when gives its
// conditions, then its values, then its default if it has one.
std::vector<ConstantSP> builtCodeParts(const ConstantSP& code) {
    const ConstantSP object = codeOf(code);
    if (const auto* call = dynamic_cast<const CallCode*>(object.get())) return call->arguments();
    if (const auto* alias = dynamic_cast<const AliasCode*>(object.get())) return {alias->code()};
    if (const auto* choice = dynamic_cast<const CaseWhen*>(object.get())) {
        std::vector<ConstantSP> parts(choice->getConditions());
        parts.insert(parts.end(), choice->getValues().begin(), choice->getValues().end());
        if (!choice->getDefault().isNull()) parts.push_back(choice->getDefault());
        return parts;
    }
    return {};
}

// Empty both for code that is no column and for the all-columns mark.
std::string builtColumnName(const ConstantSP& code) {
    const ConstantSP object = codeOf(code);
    const auto* column = dynamic_cast<const ColumnCode*>(object.get());
    return column == nullptr || column->isAllColumns() ? std::string() : column->columnName();
}

// Stops at the first * found at any depth. Code for which builtCodeParts gives no parts counts as
// having none.
bool readsAllColumns(const ConstantSP& code) {
    const ConstantSP object = codeOf(code);
    if (const auto* column = dynamic_cast<const ColumnCode*>(object.get())) return column->isAllColumns();
    for (const ConstantSP& part : builtCodeParts(object))
        if (readsAllColumns(part)) return true;
    return false;
}

}  // namespace script
}  // namespace hcx
