// hcx::Session: one user's working context: a heap of variables, session-defined functions, an
// output sink, the current user, the text of the last failed call and what higher layers attach.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hcx/FunctionDef.h"
#include "hcx/Heap.h"
#include "hcx/Output.h"
#include "hcx/Users.h"

namespace hcx {

// What undefine removes.
enum UNDEFINE_TYPE : int { UNDEF_VARIABLE = 0, UNDEF_FUNCTION = 1, UNDEF_SHARED = 2 };

class Session {
public:
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() = default;

    long long getSessionId() const { return sessionId_; }
    Heap* getHeap() const { return heap_.get(); }

    // Set by the module right after creation to the session's own address.
    void setSelf(Session* self) { self_ = self; }
    Session* getSelf() const { return self_; }

    // ---- variables ----
    bool contains(const std::string& name) const { return heap_->contains(name); }
    ConstantSP getVariable(const std::string& name) const { return heap_->getVariable(name); }
    void setVariable(const std::string& name, const ConstantSP& value) { heap_->setVariable(name, value); }
    // Defines every name with its value, or none: false (with the last error set) when the lists
    // differ in length or an entry is invalid.
    bool upload(const std::vector<std::string>& names, const std::vector<ConstantSP>& values);
    // objType: UNDEF_FUNCTION removes a session function, UNDEF_SHARED unshares a process-wide
    // object, anything else (a value's getObjectType()) a variable. False when nothing was there.
    bool undefine(const std::string& name, int objType, int reserved = 0);

    // ---- functions ----
    // Built-ins, then this session's functions, then plugin entries ("Module::name"); null if unknown.
    FunctionDefSP getFunctionDef(const std::string& name) const;
    // The same look-up as a plain pointer; the definition stays owned by its table.
    FunctionDef* findFunctionDef(const std::string& name) const;
    // An operator by its operator name ("+_2", "-_1", ...), or a function of that name ("pow",
    // "abs"); null if unknown.
    FunctionDefSP getOperator(const std::string& operatorName) const;
    // A function defined in this session (script `def`); replaces one of the same name.
    void defineFunction(const FunctionDefSP& def);
    // The functions defined in this session, as they are now.
    std::vector<FunctionDefSP> definedFunctions() const;

    // Calls a function by name and writes its result to the output. False on failure, with the
    // reason in getLastErrorMessage().
    bool run(const std::string& functionName, std::vector<ConstantSP>& arguments);
    std::string getLastErrorMessage() const;
    void setLastErrorMessage(const std::string& message);

    OutputSP getOutput() const;
    void setOutput(const OutputSP& output);

    // ---- users ----
    AuthenticatedUserSP getUser() const;
    void setUser(const AuthenticatedUserSP& user);
    // Switches this session to another user; RuntimeException on a wrong name or password.
    void login(const std::string& userId, const std::string& password);

    // ---- attachments ----
    // Objects that higher layers keep with a session (its default catalog, the database an OLTP
    // connection works on), by key; they go when the session goes. Null when none.
    ObjectPtr<Object> getAttachment(const std::string& key) const;
    // A null object removes the attachment.
    void setAttachment(const std::string& key, const ObjectPtr<Object>& object);

    // ---- execution lock ----
    // Sessions that work on one shared store (an OLTP database) share a lock: their scripts and
    // calls by name (HalcyraLib::execute, run) then run one at a time. Null (the default) for none.
    typedef SmartPointer<std::recursive_mutex> ExecutionLockSP;
    ExecutionLockSP getExecutionLock() const;
    void setExecutionLock(const ExecutionLockSP& lock);

    // Told when a script or call by name of the session starts (its execution lock taken) and
    // when it ends (the lock still held): an OLTP transaction learns there what each of its
    // scripts changed. Null (the default) for none.
    class ExecutionObserver : public Object {
    public:
        virtual void started() = 0;
        // After a script that succeeded it may refuse what the script did (having taken it back)
        // by throwing. After one that failed it may throw only when told through failed(), from
        // the handler of the script's error (std::current_exception() is that error): its
        // exception then replaces the script's.
        virtual void finished(bool succeeded) = 0;
    };
    typedef ObjectPtr<ExecutionObserver> ExecutionObserverSP;
    void setExecutionObserver(const ExecutionObserverSP& observer);

    // Holds the session's execution lock, when it has one, and tells its observer, for one
    // script or call.
    class ExecutionScope {
    public:
        explicit ExecutionScope(const Session& session);
        // The script or call succeeded: the observer may still refuse it (it throws then).
        void succeeded();
        // Called from the handler of the script's error: the observer may report a failure of
        // its own instead (it throws then).
        void failed();
        // Tells the observer of a failure unless succeeded() ran.
        ~ExecutionScope();
        ExecutionScope(const ExecutionScope&) = delete;
        ExecutionScope& operator=(const ExecutionScope&) = delete;

    private:
        ExecutionLockSP lock_;
        ExecutionObserverSP observer_;
        bool told_ = false;
        const Session* outer_;  // the session running on this thread before this scope
    };
    // The session whose script or call runs on this thread (the innermost one); null for none.
    static const Session* runningOnThisThread();

private:
    static std::atomic<long long> nextSessionId_;

    const long long sessionId_;
    SmartPointer<Heap> heap_;
    Session* self_;
    mutable std::mutex mutex_;  // functions_, output_, user_, lastError_
    std::map<std::string, FunctionDefSP> functions_;
    OutputSP output_;
    AuthenticatedUserSP user_;
    std::string lastError_;
    std::map<std::string, ObjectPtr<Object>> attachments_;
    ExecutionLockSP executionLock_;
    ExecutionObserverSP executionObserver_;
};

}  // namespace hcx
