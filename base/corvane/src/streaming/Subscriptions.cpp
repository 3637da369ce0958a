// The subscription registry and the script operations over it: subscribe, cancel, offsets and
// the delivery statistics.
#include "hcx/Subscriptions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

#include "StatRows.h"
#include "StreamingSupport.h"
#include "Subscription.h"
#include "engines/ComputingEngine.h"
#include "hcx/Dictionary.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Logger.h"
#include "hcx/OperatorImp.h"
#include "hcx/RuntimeConfig.h"
#include "hcx/Scalar.h"
#include "hcx/SharedObjects.h"
#include "hcx/StringScalar.h"
#include "hcx/TableSnapshot.h"
#include "hcx/Temporal.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/Void.h"

namespace hcx {

namespace {

using streaming::Subscription;
using streaming::SubscriptionPtr;

struct Registry {
    std::mutex mutex;
    std::map<std::string, SubscriptionPtr> byTopic;
    // Offsets of cancelled topics, kept until removeTopicOffset (unsubscribe without removal).
    std::map<std::string, long long> keptOffsets;
    int nextWorkerId = 1;
};

// Never destroyed: finalizeRuntime may run from an exit handler.
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

using streaming::isGiven;

[[noreturn]] void refuse(const std::string& function, const std::string& message) { streaming::refuseArgument(function, message); }

std::string readString(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what) {
    if (!isGiven(args, i)) return std::string();
    if (!args[i]->isScalar() || args[i]->getCategory() != LITERAL) refuse(function, std::string(what) + " must be a string.");
    std::string name = args[i]->getString();
    // Refused before anything is made: the topic would show the name without those bytes.
    if (const std::string why = Util::notUtf8Name(name); !why.empty()) refuse(function, std::string(what) + " " + why);
    return name;
}

// A table or action name: a NUL would end it inside the topic every later call names.
std::string readName(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what) {
    std::string name = readString(args, i, function, what);
    if (const std::string nul = Util::nulInText(name, "name"); !nul.empty()) refuse(function, std::string(what) + " " + nul);
    return name;
}

long long readLong(const std::vector<ConstantSP>& args, size_t i, long long fallback, const char* what) {
    if (!isGiven(args, i)) return fallback;
    if (!args[i]->isScalar() || (args[i]->getCategory() != INTEGRAL && args[i]->getCategory() != LOGICAL))
        refuse("subscribeTable", std::string(what) + " must be an integer.");
    return args[i]->isNull() ? fallback : args[i]->getLong();
}

bool readBool(const std::vector<ConstantSP>& args, size_t i) {
    if (!isGiven(args, i) || args[i]->isNull()) return false;
    if (!args[i]->isScalar()) refuse("subscribeTable", "a flag must be a scalar.");
    return args[i]->getBool() != 0;
}

// Refuses a server other than this process: only local tables can be subscribed.
void checkLocal(const std::vector<ConstantSP>& args, const char* function) {
    if (!isGiven(args, 0)) return;
    if (!args[0]->isScalar() || args[0]->getCategory() != LITERAL)
        refuse(function, "the server must be a string, or void for this process.");
    const std::string server = args[0]->getString();
    if (!server.empty() && server != "localhost" && server != Subscriptions::localAlias())
        refuse(function, "subscribing to another server (" + server + ") is not supported.");
}

std::string topicOf(const std::string& table, const std::string& action) {
    return Subscriptions::localAlias() + "/" + table + "/" + action;
}

ObjectPtr<StreamTable> sharedStreamTable(const std::string& name) {
    ConstantSP object = SharedObjects::find(name);
    if (object.isNull() || !object->isTable() || static_cast<Table&>(*object).getTableType() != STREAMTBL)
        refuse("subscribeTable", "can't find the shared stream table " + name + ".");
    return ObjectPtr<StreamTable>(static_cast<StreamTable*>(object.get()));
}

void readFilter(streaming::SubscriptionSettings& s, const ConstantSP& filter, Heap* heap, const StreamTable& table) {
    // Only a lone null stands for no filter: a list of nulls (or no values) is a value that picks
    // the rows whose filter value is null (or none), as the stream filter reads it.
    if (filter.isNull() || (filter->isScalar() && filter->getType() == DT_VOID)) return;
    ConstantSP resolved = filter;
    const std::string filterColumnName = table.persistence().filterColumn;
    if (filter->isScalar() && filter->getCategory() == LITERAL && filter->getType() != DT_FUNCTIONDEF && filterColumnName.empty()) {
        // On a table with a filter column a text is a value of that column, as streamFilter takes
        // it: "last" or "count" must not turn into a built-in. Without one, a text names a function.
        FunctionDefSP def = Util::getFuncDefFromHeap(heap, filter->getString());
        if (!def.isNull()) resolved = def;
    }
    s.filterText = filter->getString();
    if (resolved->getType() == DT_FUNCTIONDEF) {
        s.filter = resolved;
        return;
    }
    const std::string& column = filterColumnName;
    if (column.empty()) refuse("subscribeTable", "the table " + s.tableName + " has no filter column; set one before filtering by values.");
    s.filterColumn = table.getColumnIndex(column);
    if (s.filterColumn < 0) refuse("subscribeTable", "the filter column " + column + " is not a column of " + s.tableName + ".");
    if (!(resolved->isScalar() || resolved->isVector() || resolved->isSet()))
        refuse("subscribeTable", "the filter must be a value, a vector or set of values, or a function.");
    // Compared as the stream filter compares its values, so that a row that is not one of them (a
    // 09:30 row against a date) is simply not delivered, never a failure of its whole batch; a
    // filter no row could be compared with is refused here rather than at every batch.
    TableSP noRows = table.readRows(0, 0);
    const ConstantSP columnValues = noRows->getColumn(s.filterColumn);
    const std::string columnText = "the filter column " + column;
    s.filter = streaming::valuesOfColumn(resolved, columnValues, "subscribeTable", "the filter", columnText);
    try {
        // A value the column could never hold (a number on a SYMBOL column) would never match.
        const std::string why = streaming::whyColumnTakesNo(s.filter, columnValues, column);
        if (!why.empty()) throw RuntimeException(why);
        Heap scratch;
        OperatorImp::in(&scratch, columnValues, s.filter);
    } catch (const std::exception& e) {
        // A decimal column is named with its scale, at which its values are judged.
        const int columnType = noRows->getColumnType(s.filterColumn);
        std::string typeText = Util::getDataTypeString(columnType);
        if (isDecimalType(columnType)) typeText += "(" + std::to_string(columnValues->getExtraParamForType()) + ")";
        refuse("subscribeTable", "the filter " + s.filterText + " can't be compared with " + columnText + " (" + typeText +
                                     "): " + e.what());
    }
}

// A handler table no delivery could ever write would fail every message: refused now, naming it.
std::string handlerName(const Table& table);

void refuseUnwritable(const Table& table) {
    const std::string what = handlerName(table);
    if (const std::string why = streaming::whyNeverWritten(table, what); !why.empty()) refuse("subscribeTable", why);
    // A database's table takes changes only from its connections' scripts, and every delivery runs
    // in the subscription's own session.
    if (dynamic_cast<const CommittedRows*>(&table) != nullptr)
        refuse("subscribeTable", what + " can't be written: its rows change only through a script of a connection to its "
                                        "database, and a subscription delivers in a session of its own.");
}

std::string handlerName(const Table& table) {
    const bool engine = table.getTableType() == STREAMENGINE;
    return engine || table.getName().empty() ? "the handler" : "the handler table " + table.getName();
}

void checkHandler(const ConstantSP& handler, const StreamTable& source) {
    if (handler.isNull() || handler->getType() == DT_VOID) refuse("subscribeTable", "a handler is required.");
    if (handler->getType() == DT_FUNCTIONDEF) return;
    if (!handler->isTable()) refuse("subscribeTable", "the handler must be a function or a table.");
    if (handler.get() == static_cast<const Constant*>(&source))
        refuse("subscribeTable", "a table can't be its own handler.");
    refuseUnwritable(static_cast<const Table&>(*handler));
}

// The rows reach a table handler as the stream table's columns, unless a filter function makes
// other rows of them: a table no such rows fit would fail every message, so it is refused now, as
// an engine refuses an output no row of its dummy table fits.
void checkHandlerLayout(const streaming::SubscriptionSettings& s, const StreamTable& source) {
    if (!s.handler->isTable() || (!s.filter.isNull() && s.filter->getType() == DT_FUNCTIONDEF)) return;
    const auto& table = static_cast<const Table&>(*s.handler);
    const std::string why = streaming::whyLayoutRefused(table, source, handlerName(table) + "'s", "the stream table " + s.tableName);
    if (!why.empty()) refuse("subscribeTable", why);
}

// Where rows appended to `table` go next: the handler tables of the subscriptions to it, and an
// engine's tables it feeds (its outputs, a route's handler table).
std::vector<ConstantSP> fedBy(const Registry& reg, const Constant* table) {
    std::vector<ConstantSP> next;
    for (const auto& entry : reg.byTopic) {
        const Subscription& sub = *entry.second;
        if (static_cast<const Constant*>(sub.table.get()) == table && sub.settings.handler->isTable()) next.push_back(sub.settings.handler);
    }
    if (const auto* engine = dynamic_cast<const AbstractStreamEngine*>(table))
        for (const TableSP& fed : engine->tablesFed())
            if (!fed.isNull()) next.emplace_back(fed);
    return next;
}

// The tables (and engines) through which rows delivered to `handler` reach `source` again, from
// the handler on: rows appended to any of them would go round without end. Empty when there is no
// such cycle. Called under the registry lock.
std::vector<std::string> cycleBack(const Registry& reg, const Constant* handler, const Constant* source) {
    std::vector<std::string> path;
    std::vector<const Constant*> seen;
    const std::function<bool(const Constant*)> leadsBack = [&](const Constant* table) {
        if (table == source) return true;
        if (std::find(seen.begin(), seen.end(), table) != seen.end()) return false;
        seen.push_back(table);
        path.push_back(static_cast<const Table*>(table)->getName());
        for (const ConstantSP& next : fedBy(reg, table))
            if (leadsBack(next.get())) return true;
        path.pop_back();
        return false;
    };
    return leadsBack(handler) ? path : std::vector<std::string>();
}

// The settings given that no delivery here acts on, each said as "<setting> is not read and is
// ignored: <why>", so a caller does not believe they change it. They stay in the statistics as given.
std::vector<std::string> unreadSettings(const streaming::SubscriptionSettings& s, const std::vector<ConstantSP>& args) {
    std::vector<std::string> lines;
    const auto note = [&lines](const std::string& setting, const std::string& why) {
        lines.push_back(setting + " is not read and is ignored: " + why);
    };
    if (s.hash >= 0) note("hash", "every subscription has a delivery thread of its own");
    if (s.reconnect) note("reconnect", "the table is in this process, so the subscription never loses it");
    if (s.persistOffset) note("persistOffset", "the offset delivered is kept in memory only");
    if (s.timeTrigger) note("timeTrigger", "the handler is called only when rows wait, never on the throttle's beat alone");
    // An empty user or password, or udp false, asks for nothing.
    const auto asks = [&args](size_t i) {
        if (!isGiven(args, i)) return false;
        if (i == 15 || i == 16) return !args[i]->isScalar() || !args[i]->getString().empty();
        if (i == 17) return !args[i]->isScalar() || args[i]->getBool() != 0;
        return true;
    };
    static const char* const later[] = {"the 15th argument", "userId", "password", "udp"};
    for (size_t i = 14; i < 18; ++i)
        if (asks(i)) note(later[i - 14], "the table is in this process");
    return lines;
}

ConstantSP statTimestamp(long long millis) {
    auto* value = new Timestamp(millis == LLONG_MIN ? NULL_LONG : millis);
    return value;
}

}  // namespace

std::string Subscriptions::localAlias() {
    std::string alias = RuntimeConfig::get("alias");
    return alias.empty() ? std::string("<local>") : alias;
}

std::string Subscriptions::anyTopic() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.byTopic.empty() ? std::string() : reg.byTopic.begin()->first;
}

ConstantSP OperatorImp::subscribeTable(Heap* heap, std::vector<ConstantSP>& args) {
    if (args.size() < 5) refuse("subscribeTable", "give at least the server, table name, action name, offset and handler.");
    checkLocal(args, "subscribeTable");
    streaming::SubscriptionSettings s;
    s.tableName = readName(args, 1, "subscribeTable", "the table name");
    if (s.tableName.empty()) refuse("subscribeTable", "the table name can't be empty.");
    s.actionName = readName(args, 2, "subscribeTable", "the action name");
    ObjectPtr<StreamTable> table = sharedStreamTable(s.tableName);
    s.offset = readLong(args, 3, -1, "the offset");
    s.handler = args[4];
    checkHandler(s.handler, *table);
    s.msgAsTable = readBool(args, 5);
    s.batchSize = readLong(args, 6, 0, "the batch size");
    if (s.batchSize < 0) refuse("subscribeTable", "the batch size can't be negative.");
    if (isGiven(args, 7)) {
        if (!args[7]->isScalar() || (args[7]->getCategory() != INTEGRAL && args[7]->getCategory() != FLOATING))
            refuse("subscribeTable", "the throttle must be a number of seconds.");
        s.throttle = args[7]->isNull() ? 1.0 : args[7]->getDouble();
        if (s.throttle < 0) refuse("subscribeTable", "the throttle can't be negative.");
        if (!std::isfinite(s.throttle)) refuse("subscribeTable", "the throttle must be a finite number of seconds.");
    }
    s.hash = readLong(args, 8, -1, "the hash");
    if (s.hash < -1) refuse("subscribeTable", "the hash must be -1 (none) or a thread number from 0.");
    s.reconnect = readBool(args, 9);
    if (args.size() > 10) readFilter(s, args[10], heap, *table);
    checkHandlerLayout(s, *table);
    s.persistOffset = readBool(args, 11);
    s.timeTrigger = readBool(args, 12);
    s.handlerNeedMsgId = readBool(args, 13);
    if (s.handlerNeedMsgId && s.handler->isTable()) refuse("subscribeTable", "a table handler takes no message id.");
    if (s.offset < -1) refuse("subscribeTable", "the offset must be -1 (new rows only) or a row offset from 0.");
    s.topic = topicOf(s.tableName, s.actionName);
    const std::vector<std::string> unread = unreadSettings(s, args);

    auto sub = std::make_shared<Subscription>();
    sub->table = table;
    sub->signal = std::make_shared<streaming::DeliverySignal>();
    sub->session = HalcyraLib::createSession();
    sub->session->setSelf(sub->session.get());

    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (reg.byTopic.count(s.topic) != 0) refuse("subscribeTable", "the subscription " + s.topic + " already exists.");
    if (const std::vector<std::string> cycle = s.handler->isTable() ? cycleBack(reg, s.handler.get(), table.get())
                                                                    : std::vector<std::string>();
        !cycle.empty()) {
        std::string tables = s.tableName;
        for (const auto& name : cycle) tables += " -> " + name;
        const auto& handler = static_cast<const Table&>(*s.handler);
        const std::string what = handler.getTableType() == STREAMENGINE ? "the handler " + cycle.front() : handlerName(handler);
        refuse("subscribeTable", what + " closes a cycle of subscriptions, so rows appended to " + s.tableName +
                                     " would go round without end: " + tables + " -> " + s.tableName + ".");
    }
    if (s.handler->isTable()) {
        // Delivery threads append under the table's lock; readers may take it too.
        static_cast<Table&>(*s.handler).enableLock();
    }
    sub->settings = std::move(s);
    sub->workerId = reg.nextWorkerId++;
    const INDEX rows = table->addListener(sub->signal);
    const long long offset = sub->settings.offset;
    if (offset > rows) {
        table->removeListener(sub->signal.get());
        refuse("subscribeTable", "the offset " + std::to_string(offset) + " is beyond the " + std::to_string(rows) + " rows of " +
                                     sub->settings.tableName + ".");
    }
    sub->nextOffset = offset < 0 ? rows : offset;
    {
        std::lock_guard<std::mutex> signalLock(sub->signal->mutex);
        // A later append may already have raised it.
        sub->signal->available = std::max(sub->signal->available, rows);
    }
    try {
        streaming::startWorker(sub);
    } catch (...) {
        table->removeListener(sub->signal.get());
        throw;
    }
    reg.byTopic[sub->settings.topic] = sub;
    reg.keptOffsets.erase(sub->settings.topic);
    for (const auto& line : unread)
        if (log_inst.wants(severity_type::info)) log_inst.print<severity_type::info>("subscribeTable ", sub->settings.topic, ": ", line, ".");
    return new String(sub->settings.topic);
}

namespace {

// Unregisters and stops one subscription; false when the topic is unknown.
bool cancel(const std::string& topic, bool removeOffset) {
    SubscriptionPtr sub;
    Registry& reg = registry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto it = reg.byTopic.find(topic);
        if (it == reg.byTopic.end()) return false;
        sub = it->second;
        reg.byTopic.erase(it);
        if (removeOffset) reg.keptOffsets.erase(topic);
        else reg.keptOffsets[topic] = sub->nextOffset.load() - 1;
    }
    sub->table->removeListener(sub->signal.get());
    streaming::stopWorker(*sub, false, std::chrono::steady_clock::now());
    return true;
}

std::string readTopic(const std::vector<ConstantSP>& args, const char* function) {
    if (args.size() != 1 || !isGiven(args, 0) || !args[0]->isScalar() || args[0]->getCategory() != LITERAL)
        refuse(function, "the topic must be a string.");
    return args[0]->getString();
}

[[noreturn]] void unknownTopic(const std::string& topic) {
    throw RuntimeException("The subscription topic " + Util::nulShown(topic) + " doesn't exist.");
}

}  // namespace

ConstantSP OperatorImp::unsubscribeTable(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() < 2 || args.size() > 4) refuse("unsubscribeTable", "give the server, table name, action name and removeOffset.");
    checkLocal(args, "unsubscribeTable");
    const std::string table = readString(args, 1, "unsubscribeTable", "the table name");
    const std::string action = readString(args, 2, "unsubscribeTable", "the action name");
    const bool removeOffset = args.size() < 4 || !isGiven(args, 3) || readBool(args, 3);
    const std::string topic = topicOf(table, action);
    if (!cancel(topic, removeOffset)) unknownTopic(topic);
    return new Void();
}

ConstantSP OperatorImp::getTopicProcessedOffset(Heap*, std::vector<ConstantSP>& args) {
    const std::string topic = readTopic(args, "getTopicProcessedOffset");
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.byTopic.find(topic);
    if (it != reg.byTopic.end()) {
        const long long last = it->second->stats.lastMsgId.load();
        return new Long(last);
    }
    auto kept = reg.keptOffsets.find(topic);
    if (kept != reg.keptOffsets.end()) return new Long(kept->second);
    unknownTopic(topic);
}

ConstantSP OperatorImp::removeTopicOffset(Heap*, std::vector<ConstantSP>& args) {
    const std::string topic = readTopic(args, "removeTopicOffset");
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // A running subscription's offset is where its next row comes from: it can't be forgotten.
    if (reg.byTopic.count(topic) != 0)
        refuse("removeTopicOffset",
               "the subscription " + topic + " is still active; only the offset of a cancelled subscription can be removed.");
    if (reg.keptOffsets.erase(topic) == 0) unknownTopic(topic);
    return new Void();
}

ConstantSP OperatorImp::getStreamingStat(Heap*, std::vector<ConstantSP>&) {
    std::vector<SubscriptionPtr> subs;
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        for (const auto& entry : reg.byTopic) subs.push_back(entry.second);
    }
    streaming::StatRows workers({{"workerId", DT_INT},           {"topic", DT_STRING},           {"type", DT_STRING},
                                 {"queueDepthLimit", DT_LONG},   {"queueDepth", DT_LONG},        {"processedMsgCount", DT_LONG},
                                 {"lastMsgId", DT_LONG},         {"failedMsgCount", DT_LONG},    {"lastFailedMsgId", DT_LONG},
                                 {"lastFailedTimestamp", DT_TIMESTAMP}, {"lastErrMsg", DT_STRING}, {"msgAsTable", DT_BOOL},
                                 {"batchSize", DT_LONG},         {"throttle", DT_DOUBLE},        {"hash", DT_LONG},
                                 {"filter", DT_STRING},          {"persistOffset", DT_BOOL},     {"timeTrigger", DT_BOOL},
                                 {"handlerNeedMsgId", DT_BOOL}});
    streaming::StatRows tables({{"tableName", DT_STRING}, {"subscriber", DT_STRING}, {"msgOffset", DT_LONG}, {"actions", DT_STRING}});
    for (const auto& sub : subs) {
        const auto& s = sub->settings;
        std::string lastErr;
        {
            std::lock_guard<std::mutex> lock(sub->stats.errorMutex);
            lastErr = sub->stats.lastErrMsg;
        }
        long long available = 0;
        {
            std::lock_guard<std::mutex> lock(sub->signal->mutex);
            available = sub->signal->available;
        }
        const long long depth = std::max<long long>(0, available - sub->nextOffset.load());
        workers.add({new Int(sub->workerId), new String(s.topic), new String("local"), new Long(LLONG_MAX >> 1), new Long(depth),
                     new Long(sub->stats.processedMsgCount.load()), new Long(sub->stats.lastMsgId.load()),
                     new Long(sub->stats.failedMsgCount.load()), new Long(sub->stats.lastFailedMsgId.load()),
                     statTimestamp(sub->stats.lastFailedTimestamp.load()), new String(lastErr), new Bool(s.msgAsTable),
                     new Long(s.batchSize), new Double(s.throttle), new Long(s.hash), new String(s.filterText),
                     new Bool(s.persistOffset), new Bool(s.timeTrigger), new Bool(s.handlerNeedMsgId)});
        tables.add({new String(s.tableName), new String(s.topic), new Long(available), new String(s.actionName)});
    }
    ConstantSP result(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    result->set(new String("subWorkers"), workers.table());
    result->set(new String("pubTables"), tables.table());
    return result;
}

void Subscriptions::stopAll(double drainSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                  std::chrono::duration<double>(std::max(0.0, drainSeconds)));
    std::map<std::string, SubscriptionPtr> subs;
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        subs.swap(reg.byTopic);
        reg.keptOffsets.clear();
    }
    for (auto& entry : subs) {
        entry.second->table->removeListener(entry.second->signal.get());
        streaming::stopWorker(*entry.second, true, deadline);
    }
    // Cancelled subscriptions may still be finishing a batch: wait for them too. Threads that
    // outlive the wait (a handler that never returns) keep their own state and end on their own.
    streaming::waitForWorkers(deadline + std::chrono::seconds(1));
}

long long Subscriptions::undeliveredRows() { return streaming::totalUndelivered(); }

int Subscriptions::liveWorkers() { return streaming::liveWorkerCount(); }

}  // namespace hcx
