// Subscriptions from Python: the entry points that check the table and the handler, the
// SubscriptionHelper builder and its submit; Topic, TopicInfo and SubscriptionStat.
#include <cmath>
#include <type_traits>

#include "converter/Converter.h"
#include "converter/NameText.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "errors/BindExceptions.h"
#include "functions/CorvaneFunctionDef.h"
#include "hcx/FunctionDef.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Subscriptions.h"
#include "hcx/Table.h"
#include "hcx/TextUtil.h"
#include "runtime/RuntimeState.h"
#include "runtime/WithoutGil.h"
#include "session/ContextStack.h"
#include "streaming/StreamingRegistration.h"
#include "wrappers/WrapperSupport.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

// Turns a Python subscribe call into an engine subscription in two stages. The entry points check
// the table and handler, fill a helper from the keywords and hand it to Python, where chained
// setters may still change it; nothing reaches the engine until submit packs the helper into one
// positional argument list. Submit gives back a topic, three strings parsed from the engine's
// answer. Later calls on that topic rebuild a name or argument list from those strings, so a topic
// made from text or from its parts works like one that submit returned. Engine work that may wait
// on delivery threads runs without the interpreter lock.
struct CorvaneTopic {
    std::string node_alias;
    std::string table_name;
    std::string action_name;
};

// A copy taken when a topic's info is read, after the default alias was filled in. Later changes
// to the topic do not reach it.
struct CorvaneTopicInfo {
    std::string node_alias;
    std::string table_name;
    std::string action_name;
};

// Holds one row of the engine's worker statistics as it was fetched. Its properties read from this
// row without asking the engine again, so fresh numbers need a new read of the topic's stat.
struct CorvaneSubscribeStat {
    hcx::ConstantSP row;
};

// The settings collected before submit. Each default here equals the default argument of the
// setter with that name, so calling a setter without a value puts the setting back; a change to
// one must be made to the other.
struct CorvaneSubscribeHelper {
    hcx::ConstantSP server;
    // Set when subscribing through a table and left null when subscribing through a connection,
    // where table_name is filled instead. Submit needs one of the two.
    hcx::ConstantSP table;
    std::string table_name;
    std::string action_name;
    hcx::ConstantSP handler;
    long long offset = -1;
    bool msg_as_table = false;
    long long batch_size = 0;
    double throttle = 1;
    long long hash = -1;
    bool reconnect = false;
    hcx::ConstantSP filter;
    bool persist_offset = false;
    bool time_trigger = false;
    bool handler_need_msg_id = false;
    // The user, the password and udp have no subscribe keyword; only the helper's setters change
    // them.
    std::string user_id;
    std::string password;
    bool udp = false;
};

// Looks up the current session anew at each call, so the result belongs to whichever session is
// current then.
hcx::Heap* heap() { return ContextStack::currentHeap(); }
hcx::ConstantSP text(const std::string& value) { return new hcx::String(value); }
hcx::ConstantSP flag(bool value) { return new hcx::Bool(value ? 1 : 0); }

// Seconds are kept as given: the engine waits fractions of a second, as a script's throttle does.
double throttleSeconds(double value) {
    // This catches nan and both infinities, which are valid Python floats and so pass
    // keywordValue. The error is a ValueError, while a value of the wrong kind is a TypeError.
    if (!std::isfinite(value)) throw py::value_error("throttle must be a finite number of seconds.");
    return value;
}

// Accepts three kinds of handler: a wrapped engine function or table, whose engine value is passed
// on as it is, or any other Python callable, which gets wrapped as an engine function. Anything
// else is a TypeError naming the object's type.
hcx::ConstantSP resolveSubscribeHandler(const py::object& handler) {
    if (py::isinstance<CorvaneFunctionDef>(handler)) return handler.cast<const CorvaneFunctionDef&>().getConstant();
    if (py::isinstance<CorvaneTable>(handler)) return handler.cast<const CorvaneTable&>().getConstant();
    if (!PyCallable_Check(handler.ptr()))
        throw py::type_error(std::string("Object of type '") + Py_TYPE(handler.ptr())->tp_name + "' is not an instance of 'function'");
    // reinterpret_borrow does no type check of its own, so the callable test above must stay ahead
    // of this line.
    CorvaneFunctionDef wrapper(py::reinterpret_borrow<py::function>(handler), "<lambda>", 0);
    return wrapper.getConstant();
}

// Stores the filter as an engine value. None becomes the engine's void, a wrapped engine value is
// passed through, and a Python str becomes an engine string. Other Python objects, a list for
// example, are refused rather than converted, so a caller must wrap them first.
void applySubscribeFilter(CorvaneSubscribeHelper& helper, const py::object& value) {
    if (value.is_none()) {
        helper.filter = converter::Converter::getVoid();
        return;
    }
    if (py::isinstance<CorvaneConstant>(value)) {
        hcx::ConstantSP filter = value.cast<const CorvaneConstant&>().getConstant();
        // A function stays a function whichever door subscribes: every subscription is served in
        // this process, and on a table with a filter column a text is read as a value, not a name.
        helper.filter = filter;
        return;
    }
    if (py::isinstance<py::str>(value)) {
        helper.filter = text(value.cast<std::string>());
        return;
    }
    throw BindProgrammingException("Invalid filter.");
}

// These phrases complete the sentence "subscribe: <key> takes ..., not ...", so they must read
// well in that place.
constexpr const char* kWhole = "a whole number";
constexpr const char* kTruth = "True or False (or 0 or 1)";
constexpr const char* kSeconds = "a number of seconds";

// A keyword's value as the setting takes it; another kind is refused naming the keyword, on the
// keywords and the helper's methods alike. A truth value is a bool (Python's or NumPy's) or the number
// 0 or 1, never another number read for its truth; a whole number beyond 64 bits is refused as such.
template <class T>
T keywordValue(const py::object& value, const std::string& key, const char* takes) {
    // Always throws, so the code after a call to it may rely on the condition that was just
    // tested.
    const auto refuse = [&](const std::string& what) {
        throw py::type_error("subscribe: " + key + " takes " + takes + ", not " + what + ".");
    };
    const std::string kind = py::str(py::type::of(value).attr("__name__"));
    const py::object& numpy = converter::pyObjs().numpy;
    // NumPy counts a timedelta64 among its integers: a duration is no count of rows nor a truth value.
    const bool integral = (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) ||
                          (converter::isInstance(value, numpy.attr("integer")) &&
                           !converter::isInstance(value, numpy.attr("timedelta64")));
    if constexpr (std::is_same_v<T, bool>) {
        if (PyBool_Check(value.ptr()) || converter::isInstance(value, numpy.attr("bool_"))) return value.cast<bool>();
        // Floats are let in as well, so 1.0 counts as True and 0.0 as False, while 0.5 is refused
        // below.
        const bool real = PyFloat_Check(value.ptr()) || converter::isInstance(value, numpy.attr("floating"));
        if (!integral && !real) refuse(kind);
        // The comparison uses Python's own equality, so NumPy numbers match too. With 2 both tests
        // fail and the message says "a whole number other than 0 or 1"; with nan it says "a number
        // other than 0 or 1".
        const py::object zero = py::int_(0), one = py::int_(1);
        if (value.equal(zero)) return false;
        if (value.equal(one)) return true;
        refuse(integral ? "a whole number other than 0 or 1" : "a number other than 0 or 1");
    } else {
        // A number of seconds is a Python or NumPy int or float: a duration, a time or an array would
        // be read through its __float__ in units of its own.
        if constexpr (std::is_floating_point_v<T>) {
            const bool real = PyFloat_Check(value.ptr()) || converter::isInstance(value, numpy.attr("floating"));
            // A bool is neither integral nor real here, so throttle=True is refused as "bool"
            // instead of being read as one second.
            if (!integral && !real) refuse(kind);
        }
        // A whole number is an int or a bool (Python's or NumPy's): a Decimal or a Fraction would be cut.
        if constexpr (std::is_integral_v<T>) {
            const bool truth = PyBool_Check(value.ptr()) || converter::isInstance(value, numpy.attr("bool_"));
            // A float is refused even when it has no fraction: batch_size=100.0 fails with "not
            // float".
            if (!integral && !truth) refuse(kind);
            // True becomes 1 and False 0. This is what lets handler_need_msg_id take a bool
            // although it is read as a whole number.
            if (truth) return static_cast<T>(value.cast<bool>());
        }
        try {
            return value.cast<T>();
        } catch (const py::cast_error&) {
            // The kind was accepted above, so a failed cast of an integral value means it is out
            // of range: 2**63 as an offset is "one past 64 bits", and 10**400 as a throttle is
            // "one past a double's range".
            if (integral) refuse(std::is_floating_point_v<T> ? "one past a double's range" : "one past 64 bits");
            refuse(kind);
        }
    }
    // Not reached, since each path above returns or throws. It is there because the compiler
    // cannot see that refuse never returns.
    return T();
}

// Applies the keywords one by one over the helper's defaults. A bad value throws with the earlier
// keywords already stored, which does no harm because the callers hold the helper in a unique_ptr
// and drop it. A new keyword needs a branch here, a place in the message below and a setter on
// SubscriptionHelper.
void parseSubscribeKwargs(CorvaneSubscribeHelper& helper, const py::kwargs& kwargs) {
    constexpr const char* whole = kWhole;
    constexpr const char* truth = kTruth;
    for (const auto& item : kwargs) {
        const std::string key = py::str(item.first);
        py::object value = py::reinterpret_borrow<py::object>(item.second);
        if (key == "offset") helper.offset = keywordValue<long long>(value, key, whole);
        else if (key == "msg_as_table") helper.msg_as_table = keywordValue<bool>(value, key, truth);
        else if (key == "batch_size") helper.batch_size = keywordValue<long long>(value, key, whole);
        else if (key == "throttle") helper.throttle = throttleSeconds(keywordValue<double>(value, key, kSeconds));
        else if (key == "hash") helper.hash = keywordValue<long long>(value, key, whole);
        else if (key == "reconnect") helper.reconnect = keywordValue<bool>(value, key, truth);
        else if (key == "filter") applySubscribeFilter(helper, value);
        else if (key == "persist_offset") helper.persist_offset = keywordValue<bool>(value, key, truth);
        else if (key == "time_trigger") helper.time_trigger = keywordValue<bool>(value, key, truth);
        else if (key == "handler_need_msg_id") helper.handler_need_msg_id = keywordValue<long long>(value, key, whole) != 0;
        // A misspelt keyword would otherwise lose its setting (a replay, a batch size) without a word.
        else
            throw py::type_error("subscribe: unknown keyword '" + key +
                                 "' (the keywords are offset, msg_as_table, batch_size, throttle, hash, reconnect, filter, "
                                 "persist_offset, time_trigger and handler_need_msg_id; user_id, password and udp are set "
                                 "by the methods of those names).");
    }
}

// Builds the helper for a subscription through a table object. The shared check comes first
// because submit passes the engine the table's name, not the table itself. table_name stays empty,
// which tells submit to take the name from the table.
CorvaneSubscribeHelper* helperForTable(const hcx::ConstantSP& table, const std::string& actionName, const py::object& handler,
                                       const py::kwargs& kwargs) {
    const auto* engineTable = table.getAs<hcx::Table>();
    if (engineTable == nullptr || !engineTable->isShared()) throw BindProgrammingException("Must subscribe shared streaming table.");
    // The unique_ptr frees the helper if the handler or a keyword is refused. Ownership is
    // released only on success, and the bindings pass it to Python with take_ownership.
    auto helper = std::make_unique<CorvaneSubscribeHelper>();
    helper->handler = resolveSubscribeHandler(handler);
    // Server and filter are set to the engine's void and not left as null pointers, because submit
    // puts both into the argument list unchecked.
    helper->server = converter::Converter::getVoid();
    helper->table = table;
    helper->action_name = actionName;
    // Must come before the keywords are parsed, or it would wipe out a filter given among them.
    helper->filter = converter::Converter::getVoid();
    parseSubscribeKwargs(*helper, kwargs);
    return helper.release();
}

CorvaneSubscribeHelper* subscribeWithTable(const py::object& table, const std::string& actionName, const py::object& handler,
                                           const py::kwargs& kwargs) {
    // Checked by hand so that a wrong object gives a message naming its type; the cast below
    // relies on it.
    if (!py::isinstance<CorvaneTable>(table))
        throw py::type_error(std::string("Object of type '") + Py_TYPE(table.ptr())->tp_name + "' is not a Table");
    return helperForTable(table.cast<const CorvaneTable&>().getConstant(), actionName, handler, kwargs);
}

// Builds the helper for a subscription by server and table name. No table object is held, so
// nothing here looks at whether the table exists or is shared.
CorvaneSubscribeHelper* subscribeWithConn(const py::object& server, const std::string& tableName, const std::string& actionName,
                                          const py::object& handler, const py::kwargs& kwargs) {
    // Without a table and without its name, submit would have nothing to subscribe to.
    if (tableName.empty()) throw BindProgrammingException("The table name of a subscription can't be empty.");
    auto helper = std::make_unique<CorvaneSubscribeHelper>();
    helper->handler = resolveSubscribeHandler(handler);
    // The connection or other server value is converted once, here, and the helper keeps the
    // result for submit.
    helper->server = converter::Converter::toConstant(server);
    helper->table_name = tableName;
    helper->action_name = actionName;
    helper->filter = converter::Converter::getVoid();
    parseSubscribeKwargs(*helper, kwargs);
    return helper.release();
}

// Splits "node/table/action" at the slashes. "n1/trades/act" fills all three fields, "n1/trades"
// leaves the action empty, and parts after the third are dropped. Nothing is refused, so malformed
// text shows up only when the topic is used.
CorvaneTopic topicOfText(const std::string& topicText) {
    CorvaneTopic topic;
    std::vector<std::string> parts = hcx::Util::split(topicText, '/');
    if (parts.size() > 0) topic.node_alias = parts[0];
    if (parts.size() > 1) topic.table_name = parts[1];
    if (parts.size() > 2) topic.action_name = parts[2];
    return topic;
}

// Sends the collected settings to the engine and returns the new topic, which the caller owns. The
// helper is only read, so it keeps its settings afterwards.
CorvaneTopic* submitSubscription(const CorvaneSubscribeHelper& helper) {
    std::string name = helper.table_name;
    if (name.empty()) {
        // The null test must come before getAs, since a helper built from a connection has no
        // table.
        const auto* table = helper.table.isNull() ? nullptr : helper.table.getAs<hcx::Table>();
        if (table == nullptr) throw BindProgrammingException("The subscription names no table.");
        name = table->getName();
    }
    // The engine call takes these by position, so the order must not change and the void in the
    // middle must keep its place. They are built while the interpreter lock is held; only the call
    // itself runs without it.
    std::vector<hcx::ConstantSP> args{helper.server,
                                      text(name),
                                      text(helper.action_name),
                                      new hcx::Long(helper.offset),
                                      helper.handler,
                                      flag(helper.msg_as_table),
                                      new hcx::Long(helper.batch_size),
                                      new hcx::Double(helper.throttle),
                                      new hcx::Long(helper.hash),
                                      flag(helper.reconnect),
                                      helper.filter,
                                      flag(helper.persist_offset),
                                      flag(helper.time_trigger),
                                      flag(helper.handler_need_msg_id),
                                      converter::Converter::getVoid(),
                                      text(helper.user_id),
                                      text(helper.password),
                                      flag(helper.udp)};
    // A delivery thread may be running a Python handler that needs the interpreter lock while
    // the engine's registry is busy: the engine work runs without it.
    hcx::Heap* const session = heap();
    hcx::ConstantSP topic = withoutGil([&] { return hcx::OperatorImp::subscribeTable(session, args); });
    // The engine answers with the topic's text, which is taken apart by the same function that
    // serves get_with_topic.
    return new CorvaneTopic(topicOfText(topic->getString()));
}

// ---- topics ----

void applyDefaultNodeAlias(CorvaneTopic& topic) {
    // Fills an empty alias from the process-wide default and writes it into the topic, so the
    // alias stays even if the default changes later. An alias already set is never replaced.
    if (topic.node_alias.empty() && !defaultNodeAlias.empty()) topic.node_alias = defaultNodeAlias;
}

// Builds the name under which the engine's statistics and offsets are looked up. With no alias,
// table "trades" and action "act" it gives "<local>/trades/act"; with no action it gives
// "<local>/trades" without a trailing slash. Parsing such a name back yields the alias "<local>",
// which is not empty, so the default alias no longer applies to that topic.
std::string makeTopicName(const CorvaneTopic& topic) {
    const std::string node = topic.node_alias.empty() ? std::string("<local>") : topic.node_alias;
    return topic.action_name.empty() ? node + "/" + topic.table_name : node + "/" + topic.table_name + "/" + topic.action_name;
}

void unsubscribe(CorvaneTopic& topic, bool removeOffset) {
    applyDefaultNodeAlias(topic);
    // The server argument is always empty: the subscription is cancelled here by its table and
    // action name, whatever node alias the topic carries.
    std::vector<hcx::ConstantSP> args{text(std::string()), text(topic.table_name), text(topic.action_name), flag(removeOffset)};
    hcx::Heap* const session = heap();
    withoutGil([&] { hcx::OperatorImp::unsubscribeTable(session, args); });
}

// Finds the topic's row among the subscription workers. The default alias must be filled in before
// the name is made, or the lookup would use "<local>" in place of the configured alias.
CorvaneSubscribeStat* topicStat(CorvaneTopic& topic) {
    applyDefaultNodeAlias(topic);
    const std::string name = makeTopicName(topic);
    std::vector<hcx::ConstantSP> none;
    hcx::Heap* const session = heap();
    // Fetched without the interpreter lock, as in submit. The argument list and session pointer
    // are prepared beforehand and outlive the call.
    hcx::ConstantSP stats = withoutGil([&] { return hcx::OperatorImp::getStreamingStat(session, none); });
    hcx::ConstantSP workers = stats->getMember(std::string("subWorkers"));
    hcx::ConstantSP row = workers.isNull() ? hcx::ConstantSP() : getRowByKey(workers, "topic", name);
    // A missing worker table, an absent row and a void row all end in the same error, so the
    // caller sees one message for a topic with no statistics.
    if (row.isNull() || row->isNull() || row->getType() == hcx::DT_VOID)
        throw BindProgrammingException("Subscription topic: '" + name + "' does not exist.");
    return new CorvaneSubscribeStat{row};
}

// Adds one read-only property that takes a column from the stored row and converts it with read.
// Result is named by the caller because it fixes the Python type.
template <class Result, class Read>
void statProperty(py::class_<CorvaneSubscribeStat>& cls, const char* name, const char* key, Read read) {
    // The lambda keeps the key as a bare pointer for as long as the class lives, so callers must
    // pass string literals.
    cls.def_property_readonly(name, [key, read](const CorvaneSubscribeStat& stat) -> Result {
        hcx::ConstantSP value = stat.row->getMember(std::string(key));
        if (value.isNull()) throw BindProgrammingException(std::string("The statistic ") + key + " is missing.");
        return read(value);
    });
}

std::string textOf(const hcx::ConstantSP& v) { return v->getString(); }
long long longOf(const hcx::ConstantSP& v) { return v->getLong(); }
bool boolOf(const hcx::ConstantSP& v) { return v->getBool() != 0; }

// A setter that takes what the keyword of its name takes (texts as they are).
template <class T>
void chainSetter(py::class_<CorvaneSubscribeHelper>& cls, const char* name, T CorvaneSubscribeHelper::*field, T fallback) {
    // Strings go through pybind11's own conversion; the other types arrive as plain objects so
    // that keywordValue can apply the same rules and messages as the keywords.
    if constexpr (std::is_same_v<T, std::string>) {
        cls.def(
            name,
            [field](CorvaneSubscribeHelper& helper, T val) -> CorvaneSubscribeHelper& {
                helper.*field = val;
                return helper;
            },
            py::arg("val") = fallback, py::return_value_policy::reference_internal);
    } else {
        // Copied into a std::string because the lambda outlives this call and keywordValue needs
        // the name for its message.
        const std::string key = name;
        cls.def(
            name,
            [field, key](CorvaneSubscribeHelper& helper, const py::object& val) -> CorvaneSubscribeHelper& {
                helper.*field = keywordValue<T>(val, key, std::is_same_v<T, bool> ? kTruth : kWhole);
                return helper;
            },
            py::arg("val") = py::cast(fallback), py::return_value_policy::reference_internal);
    }
}

}  // namespace

void registerSubscribeFunctions(py::module_& m) {
    // Both functions return a pointer released from a unique_ptr, so Python must take ownership or
    // the helper would leak.
    m.def("subscribe_impl_with_conn", &subscribeWithConn, py::return_value_policy::take_ownership);
    m.def("subscribe_impl_with_table", &subscribeWithTable, py::return_value_policy::take_ownership);
}

// Defined here because helperForTable is local to this file. The action name goes through
// nameText, which is given the words "action name", where the module functions above take a plain
// string.
void registerStreamTableSubscribe(StreamTableClass& table) {
    table.def(
        "subscribe",
        [](const CorvaneStreamingTable& self, py::handle actionName, const py::object& handler, const py::kwargs& kwargs) {
            return helperForTable(self.getConstant(), converter::nameText(actionName, "action name"), handler, kwargs);
        },
        py::arg("action_name"), py::arg("handler"), py::return_value_policy::take_ownership);
}

void registerSubscriptionClasses(py::module_& m) {
    // No constructor is registered, so Python gets a helper only from the subscribe functions. The
    // setters return the helper itself by reference, which allows chains such as
    // h.offset(0).batch_size(100).submit().
    py::class_<CorvaneSubscribeHelper> helper(m, "SubscriptionHelper");
    chainSetter<long long>(helper, "offset", &CorvaneSubscribeHelper::offset, -1);
    chainSetter<bool>(helper, "msg_as_table", &CorvaneSubscribeHelper::msg_as_table, false);
    chainSetter<long long>(helper, "batch_size", &CorvaneSubscribeHelper::batch_size, 0);
    helper.def(
        "throttle",
        [](CorvaneSubscribeHelper& h, const py::object& val) -> CorvaneSubscribeHelper& {
            // Not a chainSetter because the value must also pass the finite check, just as the
            // keyword does.
            h.throttle = throttleSeconds(keywordValue<double>(val, "throttle", kSeconds));
            return h;
        },
        py::arg("val") = 1.0, py::return_value_policy::reference_internal);
    chainSetter<long long>(helper, "hash", &CorvaneSubscribeHelper::hash, -1);
    chainSetter<bool>(helper, "reconnect", &CorvaneSubscribeHelper::reconnect, false);
    helper.def(
        "filter",
        [](CorvaneSubscribeHelper& h, const py::object& val) -> CorvaneSubscribeHelper& {
            // Calling filter() without a value passes None and so clears a filter set earlier.
            applySubscribeFilter(h, val);
            return h;
        },
        py::arg("val") = py::none(), py::return_value_policy::reference_internal);
    chainSetter<bool>(helper, "persist_offset", &CorvaneSubscribeHelper::persist_offset, false);
    chainSetter<bool>(helper, "time_trigger", &CorvaneSubscribeHelper::time_trigger, false);
    // As its keyword: a whole number, any but 0 asking for the ids.
    helper.def(
        "handler_need_msg_id",
        [](CorvaneSubscribeHelper& h, const py::object& val) -> CorvaneSubscribeHelper& {
            h.handler_need_msg_id = keywordValue<long long>(val, "handler_need_msg_id", kWhole) != 0;
            return h;
        },
        py::arg("val") = false, py::return_value_policy::reference_internal);
    chainSetter<std::string>(helper, "user_id", &CorvaneSubscribeHelper::user_id, "");
    chainSetter<std::string>(helper, "password", &CorvaneSubscribeHelper::password, "");
    chainSetter<bool>(helper, "udp", &CorvaneSubscribeHelper::udp, false);
    helper.def("submit", &submitSubscription, py::return_value_policy::take_ownership);

    py::class_<CorvaneTopicInfo> info(m, "TopicInfo");
    info.def_property_readonly("node_alias", [](const CorvaneTopicInfo& t) { return t.node_alias; });
    info.def_property_readonly("table_name", [](const CorvaneTopicInfo& t) { return t.table_name; });
    info.def_property_readonly("action_name", [](const CorvaneTopicInfo& t) { return t.action_name; });

    py::class_<CorvaneSubscribeStat> stat(m, "SubscriptionStat");
    statProperty<std::string>(stat, "worker_id", "workerId", textOf);
    statProperty<std::string>(stat, "type", "type", textOf);
    statProperty<long long>(stat, "queue_depth_limit", "queueDepthLimit", longOf);
    statProperty<long long>(stat, "queue_depth", "queueDepth", longOf);
    statProperty<long long>(stat, "processed_msg_count", "processedMsgCount", longOf);
    statProperty<long long>(stat, "last_msg_id", "lastMsgId", longOf);
    statProperty<long long>(stat, "failed_msg_count", "failedMsgCount", longOf);
    statProperty<long long>(stat, "last_failed_msg_id", "lastFailedMsgId", longOf);
    // Wrapped as a scalar object instead of a plain number, so the value keeps its engine type in
    // Python.
    statProperty<py::object>(stat, "last_failed_timestamp", "lastFailedTimestamp", [](const hcx::ConstantSP& v) { return CorvaneScalar::wrap(v); });
    statProperty<std::string>(stat, "last_err_msg", "lastErrMsg", textOf);
    statProperty<bool>(stat, "msg_as_table", "msgAsTable", boolOf);
    statProperty<long long>(stat, "batch_size", "batchSize", longOf);
    statProperty<double>(stat, "throttle", "throttle", [](const hcx::ConstantSP& v) { return v->getDouble(); });
    statProperty<long long>(stat, "hash", "hash", longOf);
    statProperty<std::string>(stat, "filter", "filter", textOf);
    statProperty<bool>(stat, "persist_offset", "persistOffset", boolOf);
    statProperty<bool>(stat, "time_trigger", "timeTrigger", boolOf);
    statProperty<bool>(stat, "handler_need_msg_id", "handlerNeedMsgId", boolOf);

    py::class_<CorvaneTopic> topic(m, "Topic");
    // Takes the topic by non-const reference because reading the info may store the default alias
    // in it.
    topic.def_property_readonly("info", [](CorvaneTopic& t) {
        applyDefaultNodeAlias(t);
        return CorvaneTopicInfo{t.node_alias, t.table_name, t.action_name};
    });
    topic.def_property_readonly("stat", &topicStat, py::return_value_policy::take_ownership);
    topic.def("unsubscribe", &unsubscribe, py::arg("remove_offset") = true);
    topic.def("remove_offset", [](CorvaneTopic& t) {
        applyDefaultNodeAlias(t);
        // Offsets are keyed by the full topic name, so the alias must be settled first, as it is
        // for the statistics.
        std::vector<hcx::ConstantSP> args{text(makeTopicName(t))};
        hcx::OperatorImp::removeTopicOffset(heap(), args);
    });
    topic.def_property_readonly("processed_offset", [](CorvaneTopic& t) {
        applyDefaultNodeAlias(t);
        std::vector<hcx::ConstantSP> args{text(makeTopicName(t))};
        return hcx::OperatorImp::getTopicProcessedOffset(heap(), args)->getLong();
    });
    topic.def("__str__", [](CorvaneTopic& t) {
        applyDefaultNodeAlias(t);
        return makeTopicName(t);
    });
    topic.def_static(
        "get_with_detail",
        [](const std::string& table, const std::string& action, const std::string& node) { return CorvaneTopic{node, table, action}; },
        py::arg("table_name"), py::arg("action_name"), py::arg("node_alias") = "");
    topic.def_static("get_with_topic", &topicOfText, py::arg("topic"));
}

}  // namespace pybind_halcyra
