/*
 * Supplies the version text as a literal that lives for the whole run.
 */
#include "hcx/Version.h"

namespace hcx {
const char* versionText() { return "3.00.4.3 2025.10.23"; }
}  // namespace hcx
