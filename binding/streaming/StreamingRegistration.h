// The pieces of the streaming registration (block 14), each defined beside what it registers;
// registerStreaming in StreamingRegistration.cpp calls them in the published order.
#pragma once

#include <pybind11/pybind11.h>

#include "wrappers/Containers.h"

namespace pybind_halcyra {

using StreamTableClass = pybind11::class_<CorvaneStreamingTable, CorvaneTable>;

void registerStreamTableFunctions(pybind11::module_& m);        // convert_stream_table, create_stream_table
void registerSubscribeFunctions(pybind11::module_& m);          // subscribe_impl_with_conn, subscribe_impl_with_table
void registerStreamTableClasses(pybind11::module_& m);          // StreamTableInfo, PersistenceMetaInfo, StreamTable
void registerStreamTableSubscribe(StreamTableClass& table);     // StreamTable.subscribe
void registerSubscriptionClasses(pybind11::module_& m);         // SubscriptionHelper, TopicInfo, SubscriptionStat, Topic

}  // namespace pybind_halcyra
