/*
 * Holds what one session owns: its variables, functions, user, output, attachments and last error,
 * and the means to run functions in it. The variables live in the heap under the heap's own mutex,
 * while the other shared fields are guarded by mutex_. That mutex is held only for short reads and
 * swaps, and not while a function is called or an observer is told. An execution is wrapped in an
 * ExecutionScope, which takes the separate execution lock, marks the session as running on this
 * thread and tells the observer once how it ended.
 */
#include "hcx/Session.h"

#include "hcx/FunctionRegistry.h"
#include "hcx/PluginRegistry.h"
#include "hcx/SharedObjects.h"
#include "hcx/TextUtil.h"
#include "hcx/VariableNames.h"
#include "hcx/Void.h"

namespace hcx {

// Numbering starts at 1, and the atomic increment gives sessions created on different threads
// different ids.
std::atomic<long long> Session::nextSessionId_{1};

// The heap gets a pointer back to its session. self_ stays null until it is set from outside, and
// output goes to a DummyOutput until setOutput replaces it.
Session::Session()
    : sessionId_(nextSessionId_.fetch_add(1)), heap_(new Heap(this)), self_(nullptr), output_(new DummyOutput()),
      user_(UserManager::defaultUser()) {}

// Returns false with the reason in the last error message, rather than throwing, when the lists or
// an entry are refused.
bool Session::upload(const std::vector<std::string>& names, const std::vector<ConstantSP>& values) {
    if (names.size() != values.size()) {
        setLastErrorMessage("The number of variable names (" + std::to_string(names.size()) +
                            ") doesn't match the number of values (" + std::to_string(values.size()) + ").");
        return false;
    }
    // Check every entry first so that a bad one leaves the session untouched.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A name no script can read (a reserved word, "a b") would hold a value lost to every script.
        const std::string why = whyNoVariableName(names[i], i);
        if (!why.empty()) {
            setLastErrorMessage(why);
            return false;
        }
        if (values[i].isNull()) {
            setLastErrorMessage("The value of the variable [" + names[i] + "] is null.");
            return false;
        }
    }
    // Each variable is set under its own heap lock, so another thread may see some of the new
    // values before the rest. For a name given twice, the later value stays.
    for (std::size_t i = 0; i < names.size(); ++i) heap_->setVariable(names[i], values[i]);
    return true;
}

// objType selects the store: shared objects, this session's functions, or, for every other value,
// the heap's variables. The result tells whether there was something to remove.
bool Session::undefine(const std::string& name, int objType, int) {
    if (objType == UNDEF_SHARED) return SharedObjects::unshare(name);
    if (objType == UNDEF_FUNCTION) {
        FunctionDefSP removed;  // released after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = functions_.find(name);
        if (it == functions_.end()) return false;
        removed = std::move(it->second);
        functions_.erase(it);
        return true;
    }
    return heap_->removeVariable(name);
}

// Built-ins come first, then the session's functions, then plugins. A session function can
// therefore hide a plugin's function of the same name, but not a built-in.
FunctionDefSP Session::getFunctionDef(const std::string& name) const {
    if (name.empty()) return FunctionDefSP();
    FunctionDefSP def = FunctionRegistry::findBuiltin(name);
    if (!def.isNull()) return def;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = functions_.find(name);
        if (it != functions_.end()) return it->second;
    }
    // The session's mutex is already released here, so it isn't held during the plugin search.
    return PluginRegistry::find(name);
}

// The pointer owns nothing: it stays valid only while a registry or the session still holds the
// function. Use getFunctionDef to keep one.
FunctionDef* Session::findFunctionDef(const std::string& name) const { return getFunctionDef(name).get(); }

// Falls back to a function name when no operator matches, so callers can pass either.
FunctionDefSP Session::getOperator(const std::string& operatorName) const {
    FunctionDefSP def = FunctionRegistry::findOperator(operatorName);
    return def.isNull() ? getFunctionDef(operatorName) : def;
}

void Session::defineFunction(const FunctionDefSP& def) {
    if (def.isNull()) throw IllegalArgumentException("defineFunction", "Can't define a null function.");
    FunctionDefSP replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    FunctionDefSP& slot = functions_[def->getName()];
    // For a name not yet defined the slot is empty; otherwise the old definition moves out and is
    // released after the lock.
    replaced = std::move(slot);
    slot = def;
}

std::vector<FunctionDefSP> Session::definedFunctions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FunctionDefSP> defs;
    defs.reserve(functions_.size());
    for (const auto& entry : functions_) defs.push_back(entry.second);
    return defs;
}

// Calls a function by name and writes its result to the session's output. An unknown name or an
// engine exception gives false and sets the last error.
bool Session::run(const std::string& functionName, std::vector<ConstantSP>& arguments) {
    // Opened before the lookup, so an unknown name also counts as an execution, which the scope's
    // destructor reports as failed.
    ExecutionScope running(*this);
    FunctionDefSP def = getFunctionDef(functionName);
    if (def.isNull()) {
        setLastErrorMessage("Can't recognize function: " + Util::nulShown(functionName));
        return false;
    }
    ConstantSP result;
    try {
        result = def->call(heap_.get(), arguments);
    } catch (const TraceableException& e) {
        // Engine failures become the session's error text; anything else (a callback's foreign
        // exception) passes to the caller unchanged.
        setLastErrorMessage(e.what());
        return false;
    }
    try {
        // The observer may throw while being told. That turns the run into a failure, and the
        // result isn't written.
        running.succeeded();
    } catch (const TraceableException& e) {
        setLastErrorMessage(e.what());
        return false;
    }
    if (result.isNull()) result = new Void(false, false);
    // A local reference lets the write happen without holding mutex_, and keeps the output alive
    // if another thread replaces it.
    OutputSP output = getOutput();
    if (!output.isNull()) output->write(result);
    return true;
}

std::string Session::getLastErrorMessage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

void Session::setLastErrorMessage(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = message;
}

OutputSP Session::getOutput() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

void Session::setOutput(const OutputSP& output) {
    OutputSP replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the old output alive until the mutex is released, so its destructor doesn't run under
    // the lock.
    replaced = output_;
    output_ = output;
}

AuthenticatedUserSP Session::getUser() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_;
}

void Session::setUser(const AuthenticatedUserSP& user) {
    if (user.isNull()) throw IllegalArgumentException("setUser", "A session's user can't be null.");
    std::lock_guard<std::mutex> lock(mutex_);
    user_ = user;
}

// The current user stays in place if the login throws.
void Session::login(const std::string& userId, const std::string& password) {
    setUser(UserManager::login(userId, password));
}

ObjectPtr<Object> Session::getAttachment(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = attachments_.find(key);
    return it == attachments_.end() ? ObjectPtr<Object>() : it->second;
}

// A null object removes the key, and does nothing when the key isn't there.
void Session::setAttachment(const std::string& key, const ObjectPtr<Object>& object) {
    ObjectPtr<Object> replaced;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = attachments_.find(key);
    if (it != attachments_.end()) {
        replaced = std::move(it->second);
        if (object.isNull()) attachments_.erase(it);
        else it->second = object;
    } else if (!object.isNull()) {
        attachments_.emplace(key, object);
    }
}

Session::ExecutionLockSP Session::getExecutionLock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return executionLock_;
}

// A scope already open keeps its own reference to the previous lock and unlocks that one; the new
// lock applies from the next execution on.
void Session::setExecutionLock(const ExecutionLockSP& executionLock) {
    std::lock_guard<std::mutex> lock(mutex_);
    executionLock_ = executionLock;
}

// As with the lock, a scope already open goes on with the observer it started with.
void Session::setExecutionObserver(const ExecutionObserverSP& observer) {
    ExecutionObserverSP replaced;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = executionObserver_;
    executionObserver_ = observer;
}

namespace {
// One pointer for each thread, so sessions running on different threads don't see each other's
// mark.
thread_local const Session* runningSession = nullptr;
}  // namespace

const Session* Session::runningOnThisThread() { return runningSession; }

// Remembers the session that was running on this thread, so that nested executions can restore it:
// when A runs B, the mark goes from A to B and back to A.
Session::ExecutionScope::ExecutionScope(const Session& session) : outer_(runningSession) {
    {
        std::lock_guard<std::mutex> lock(session.mutex_);
        lock_ = session.executionLock_;
        observer_ = session.executionObserver_;
    }
    // Taken after mutex_ is released. Waiting for a long execution while holding mutex_ would
    // block every getter and setter of the session.
    if (!lock_.isNull()) lock_->lock();
    runningSession = &session;
    if (observer_.isNull()) return;
    try {
        observer_->started();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the mark and the lock must be
        // undone by hand.
        runningSession = outer_;
        if (!lock_.isNull()) lock_->unlock();
        throw;
    }
}

void Session::ExecutionScope::succeeded() {
    if (told_ || observer_.isNull()) return;
    // Set before the call, so that if the observer throws, the destructor doesn't report a second
    // outcome.
    told_ = true;
    observer_->finished(true);
}

void Session::ExecutionScope::failed() {
    if (told_ || observer_.isNull()) return;
    told_ = true;
    observer_->finished(false);
}

// An outcome not yet told means the execution was left by an exception or an early return, so it
// is reported as failed.
Session::ExecutionScope::~ExecutionScope() {
    if (!told_ && !observer_.isNull()) {
        try {
            observer_->finished(false);
        } catch (...) {
            // A failure is already on its way to the caller.
        }
    }
    // The mark is restored before the lock is released, the reverse of the order in the
    // constructor.
    runningSession = outer_;
    if (!lock_.isNull()) lock_->unlock();
}

}  // namespace hcx
