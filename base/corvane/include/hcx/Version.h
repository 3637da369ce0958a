// Engine version text, as reported by version() and the module's information functions.
#pragma once

namespace hcx {
const char* versionText();
}  // namespace hcx
