// Argument checks shared by the catalog and database built-ins.
#pragma once

#include <string>

#include "hcx/Catalog.h"
#include "hcx/Exceptions.h"
#include "hcx/Utf8Text.h"

namespace hcx {
namespace catalog {

[[noreturn]] inline void refuseArgument(const std::string& function, const std::string& message) {
    throw IllegalArgumentException(function, function + ": " + message);
}

// Each name or path names a catalog, a schema, a database or a table, listed back as text: a BLOB's
// bytes that are not UTF-8 would be listed without them.
inline std::string requireName(const std::string& function, std::string name, const char* what) {
    if (const std::string why = Util::notUtf8Name(name); !why.empty()) refuseArgument(function, std::string(what) + " " + why);
    return name;
}

// The text of a STRING (or SYMBOL) scalar argument.
inline std::string requireText(const std::string& function, const ConstantSP& value, const char* what) {
    if (value.isNull() || !value->isScalar() || value->getCategory() != LITERAL) {
        refuseArgument(function, std::string(what) + " must be a STRING scalar.");
    }
    return requireName(function, value->getString(), what);
}

// The path of a database given by its handle or by its path text.
inline std::string requireDatabasePath(const std::string& function, const ConstantSP& value) {
    if (const auto* handle = dynamic_cast<const SystemHandle*>(value.get())) return handle->getDatabasePath();
    if (!value.isNull() && value->isScalar() && value->getCategory() == LITERAL)
        return requireName(function, value->getString(), "the database path");
    refuseArgument(function, "the database must be a database handle or its path.");
}

}  // namespace catalog
}  // namespace hcx
