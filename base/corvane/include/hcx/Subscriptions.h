// Subscriptions to shared stream tables. Each subscription has its own delivery thread and its own
// session: the thread waits for rows appended to the table and hands them to the handler (a
// function or a table) in order, each row exactly once. Handler errors are counted in the
// subscription's statistics, never raised to the appender.
//
// Lock order: a table's lock, then a subscription's signal. A delivery thread holds no lock while
// it runs the handler, so a handler may take any lock (the Python interpreter's included) and may
// append to, subscribe to or unsubscribe from any table.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class Heap;

class Subscriptions {
public:
    // Stops every delivery thread. Each first delivers the rows appended before the call, until
    // drainSeconds have passed; rows it could not deliver are counted in undeliveredRows(). Waits
    // for the threads to end (but not for the calling thread when it is one of them). Run by
    // finalizeRuntime; a caller that holds a lock a handler needs (the Python interpreter's) must
    // release it first.
    static void stopAll(double drainSeconds = 5.0);
    // Rows that stopped or cancelled subscriptions never delivered, since the process started.
    static long long undeliveredRows();
    // Delivery threads still running (cancelled ones finish their current batch first).
    static int liveWorkers();
    // The node alias of topics: the runtime's -alias, or "<local>".
    static std::string localAlias();
    // The topic of one live subscription, "" when there is none.
    static std::string anyTopic();
};

namespace OperatorImp {
// [server, tableName, actionName, offset, handler, msgAsTable, batchSize, throttle, hash, reconnect,
//  filter, persistOffset, timeTrigger, handlerNeedMsgId, reserved, userId, password, udp]; from the
// fourth on each may be left out or void. server void (or "") means this process. Returns the
// topic "alias/table/action".
ConstantSP subscribeTable(Heap* heap, std::vector<ConstantSP>& args);
// [server, tableName, actionName, removeOffset]: cancels the subscription. Its delivery thread
// finishes the batch in hand and ends without waiting for the caller.
ConstantSP unsubscribeTable(Heap* heap, std::vector<ConstantSP>& args);
// [topic] -> LONG, the offset of the last row handled; -1 before any.
ConstantSP getTopicProcessedOffset(Heap* heap, std::vector<ConstantSP>& args);
// [topic]: forgets the offset kept for a cancelled topic.
ConstantSP removeTopicOffset(Heap* heap, std::vector<ConstantSP>& args);
// [] -> dictionary: "subWorkers" (one row per subscription), "pubTables" (one row per subscribed
// table and topic).
ConstantSP getStreamingStat(Heap* heap, std::vector<ConstantSP>& args);
}  // namespace OperatorImp

}  // namespace hcx
