/*
 * Checks the arguments of a grouped moving-window call and passes accepted ones to
 * builtins::movingWindow with the group sizes, which tell it where one group's slice ends and the
 * next begins.
 */
#include "SqlGroupWindows.h"

#include "hcx/BuiltinSupport.h"
#include "hcx/MovingWindow.h"

namespace hcx {
namespace script {

bool hasGroupedWindow(const std::string& function) {
    builtins::Moving kind;
    return builtins::movingKindOf(function, kind);
}

ConstantSP groupedWindow(const std::string& function, const ConstantSP& values, const ConstantSP& window,
                         const GroupIds& groups) {
    builtins::Moving kind;
    if (!builtins::movingKindOf(function, kind)) return ConstantSP();
    if (values.isNull() || !values->isVector() || values->size() != static_cast<INDEX>(groups.ids.size())) {
        return ConstantSP();
    }
    if (values->getType() != DT_VOID && !builtins::isNumericCategory(values->getCategory())) return ConstantSP();
    // The dot call tests for an empty pointer and the arrow call for a null value; the pointer
    // test must come first.
    if (window.isNull() || !window->isScalar() || window->getCategory() != INTEGRAL || window->isNull() ||
        window->getLong() < 1) {
        return ConstantSP();
    }
    return builtins::movingWindow(kind, values, static_cast<std::size_t>(window->getLong()), &groups.sizes);
}

}  // namespace script
}  // namespace hcx
