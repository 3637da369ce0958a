// libFuzzer target over parse-and-evaluate. Any text must run, or fail with an engine exception;
// nothing may crash, hang or escape as another exception. Steps and vector lengths are bounded so
// that inputs like `while (true) {}` or `1:2000000000` end quickly.
#include <cstdint>
#include <string>

#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/script/Evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    hcx::script::setStepLimit(20000);
    hcx::script::setVectorLengthLimit(10000);
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    try {
        hcx::HalcyraLib::execute(session, text);
    } catch (const hcx::TraceableException&) {
        // Refused input: fine, as long as the session still works.
        hcx::HalcyraLib::execute(session, "1 + 1");
    }
    return 0;
}
