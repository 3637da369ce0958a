// Session and runtime built-ins: print, defined, undef, version, now, share, isJIT,
// setGlobalVCCompilable.
#include "hcx/BuiltinSupport.h"
#include "hcx/Clock.h"
#include "hcx/Heap.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

namespace hcx {
namespace builtins {

namespace {

Session* sessionOf(Heap* heap) { return heap == nullptr ? nullptr : heap->getSession(); }

// print(x, ...): the texts, joined by spaces, as one message to the session's output.
ConstantSP printEntry(Heap* heap, std::vector<ConstantSP>& args) {
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ' ';
        text += args[i]->getString();
    }
    Session* session = sessionOf(heap);
    if (session != nullptr) {
        OutputSP output = session->getOutput();
        if (!output.isNull()) output->message(text);
    }
    return new Void(false, false);
}

// defined(name): a variable of the session, or a function the session knows.
ConstantSP definedEntry(Heap* heap, std::vector<ConstantSP>& args) {
    if (args[0]->getCategory() != LITERAL || !args[0]->isScalar()) argumentError("defined", "the name must be a STRING.");
    std::string name = args[0]->getString();
    bool known = heap != nullptr && heap->contains(name);
    if (!known) {
        Session* session = sessionOf(heap);
        known = session != nullptr && !session->getFunctionDef(name).isNull();
    }
    return new Bool(known ? 1 : 0);
}

// undef(name[, kind]): kind 0 (default) a variable, 1 a session function, 2 a shared object.
ConstantSP undefEntry(Heap* heap, std::vector<ConstantSP>& args) {
    if (args[0]->getCategory() != LITERAL) argumentError("undef", "the name must be a STRING.");
    const long long kind = args.size() > 1 && !isVoidArg(args[1]) ? requireInteger("undef", args[1], "the kind") : 0;
    // Any other kind would remove nothing, without a word.
    if (kind < UNDEF_VARIABLE || kind > UNDEF_SHARED)
        argumentError("undef", "the kind must be 0 (a variable), 1 (a function) or 2 (a shared object), not " +
                                   std::to_string(kind) + ".");
    INDEX n = args[0]->isScalar() ? 1 : args[0]->size();
    for (INDEX i = 0; i < n; ++i) {
        std::string name = args[0]->isScalar() ? args[0]->getString() : args[0]->getString(i);
        Session* session = sessionOf(heap);
        if (session != nullptr) session->undefine(name, static_cast<int>(kind), 0);
        else if (heap != nullptr && kind == 0) heap->removeVariable(name);
    }
    return new Void(false, false);
}

ConstantSP versionEntry(Heap* heap, std::vector<ConstantSP>&) {
    return OperatorImp::version(heap, Expression::void_, Expression::void_);
}

ConstantSP nowEntry(Heap*, std::vector<ConstantSP>&) { return new Timestamp(Util::getEpochTime()); }

// Scripts always run through the JIT-capable runtime.
ConstantSP isJitEntry(Heap*, std::vector<ConstantSP>&) { return new Bool(1); }

// setGlobalVCCompilable(flag): accepted for compatibility; compilation is not configurable.
ConstantSP setGlobalVcCompilableEntry(Heap*, std::vector<ConstantSP>& args) {
    const int category = args[0]->getCategory();
    if (!args[0]->isScalar() || (category != LOGICAL && category != INTEGRAL))
        argumentError("setGlobalVCCompilable", "the flag must be a BOOL scalar.");
    return new Void(false, false);
}

// share(table, name[, readonly])
ConstantSP shareEntry(Heap* heap, std::vector<ConstantSP>& args) {
    ConstantSP readonly = args.size() > 2 ? args[2] : ConstantSP(new Bool(0));
    std::vector<ConstantSP> shareArgs{args[0], args[1], Expression::void_, Expression::void_, Expression::void_, readonly};
    return OperatorImp::share(heap, shareArgs);
}

const BuiltinRegistrar registrars[] = {
    {"print", &printEntry, 0, 128, false}, {"defined", &definedEntry, 1, 1, false},
    {"undef", &undefEntry, 1, 2, false},   {"version", &versionEntry, 0, 0, false},
    {"now", &nowEntry, 0, 0, false},       {"share", &shareEntry, 2, 3, false},
    {"isJIT", &isJitEntry, 0, 0, false},   {"setGlobalVCCompilable", &setGlobalVcCompilableEntry, 1, 1, false},
};

}  // namespace
}  // namespace builtins
}  // namespace hcx
