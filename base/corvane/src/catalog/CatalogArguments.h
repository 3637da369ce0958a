// Argument checks shared by the catalog and database built-ins.
#pragma once

#include <string>

#include "hcx/Catalog.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace catalog {

[[noreturn]] inline void refuseArgument(const std::string& function, const std::string& message) {
    throw IllegalArgumentException(function, function + ": " + message);
}

// The text of a STRING (or SYMBOL) scalar argument.
inline std::string requireText(const std::string& function, const ConstantSP& value, const char* what) {
    if (value.isNull() || !value->isScalar() || value->getCategory() != LITERAL) {
        refuseArgument(function, std::string(what) + " must be a STRING scalar.");
    }
    return value->getString();
}

// The path of a database given by its handle or by its path text.
inline std::string requireDatabasePath(const std::string& function, const ConstantSP& value) {
    if (const auto* handle = dynamic_cast<const SystemHandle*>(value.get())) return handle->getDatabasePath();
    if (!value.isNull() && value->isScalar() && value->getCategory() == LITERAL) return value->getString();
    refuseArgument(function, "the database must be a database handle or its path.");
}

}  // namespace catalog
}  // namespace hcx
