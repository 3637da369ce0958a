// Runs script text over engine constants: the evaluator behind HalcyraLib::execute, `eval` and the
// meta-code operations. Rules of the language are in docs/script.md.
#pragma once

#include <atomic>
#include <exception>
#include <string>

#include "hcx/Constant.h"
#include "hcx/Exceptions.h"
#include "hcx/script/ScriptError.h"

namespace hcx {

class Session;

// Work stopped on request (Ctrl-C). Not an engine failure: handlers that turn engine errors into
// script errors pass it on unchanged.
class InterruptException : public std::exception {
public:
    const char* what() const noexcept override { return "The script was interrupted."; }
};

namespace script {

// A failure while reading or running script text. The message names the line and column:
// "Syntax error at line L, column C: ..." or "Error at line L, column C: ...".
class ScriptException : public RuntimeException {
public:
    ScriptException(const std::string& message, SourcePos pos) : RuntimeException(message), pos_(pos) {}
    SourcePos position() const { return pos_; }
    int line() const { return pos_.line; }
    int column() const { return pos_.column; }

private:
    SourcePos pos_;
};

// While alive, scripts run on the calling thread stop with InterruptException at their next
// statement, loop round or call once `flag` reads true. Scopes nest; the innermost flag applies.
class InterruptScope {
public:
    explicit InterruptScope(const std::atomic<bool>* flag);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Runs a whole script in the session and returns the value of its last statement (VOID when it has
// none). Variables it assigns at the top level become session variables; `def name` defines a
// session function. On failure the session keeps every variable assigned before the failure.
ConstantSP runScript(Session& session, const std::string& text);

// Runs a whole script on a heap; with no session behind the heap, `def name` is refused.
ConstantSP runScript(Heap* heap, const std::string& text);

// Limits for untrusted text (the fuzz target): every statement, expression, loop round and call
// takes a step; 0 means no limit. Applies to the calling thread; the native stack is always guarded.
void setStepLimit(long long maxSteps);
// Vectors made by literals, pairs and built-ins longer than this are refused (0: no limit).
void setVectorLengthLimit(long long maxLength);
long long vectorLengthLimit();
// Raises "The result is too large ..." when a vector of `length` elements exceeds the limit.
void checkVectorLength(long long length);

}  // namespace script
}  // namespace hcx
