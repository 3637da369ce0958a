// A configuration fixture and a count of heap allocations for the result builders' suites.
// Include it in one file per test binary only: it replaces the global operator new.
#pragma once

#include <cstdlib>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "hcx/Table.h"

namespace bttest {

struct ConfigOptions {
    ConfigOptions(hcx::BacktestPlugin::Strategy group = hcx::BacktestPlugin::Strategy::stock, bool subEngine = false,
                  bool asDict = false, std::string benchmark = "", bool initialPosition = false)
        : group(group), subEngine(subEngine), asDict(asDict), benchmark(std::move(benchmark)),
          initialPosition(initialPosition) {}

    hcx::BacktestPlugin::Strategy group;
    bool subEngine;
    bool asDict;  // created through createBacktester
    std::string benchmark;
    bool initialPosition;
};

inline hcx::TableSP asTable(const hcx::ConstantSP& value) { return hcx::TableSP(value.getAs<hcx::Table>()); }

inline hcx::BacktestPlugin::BacktestConfig configOf(const ConfigOptions& options) {
    hcx::BacktestPlugin::BacktestConfig config;
    config.strategyGroup = options.group;
    config.isMultiAssetSubEngine = options.subEngine;
    config.fromCreateBacktester = options.asDict;
    config.benchmark = options.benchmark;
    config.hasInitialPosition = options.initialPosition;
    return config;
}

inline std::vector<std::string> columnNames(const hcx::TableSP& table) {
    std::vector<std::string> names;
    for (int c = 0; c < table->columns(); ++c) names.push_back(table->getColumnName(c));
    return names;
}

// Heap allocations made on this thread while counting.
thread_local bool countAllocations = false;
thread_local long allocations = 0;

template <class F>
long allocationsOf(F&& f) {
    allocations = 0;
    countAllocations = true;
    f();
    countAllocations = false;
    return allocations;
}

}  // namespace bttest

__attribute__((noinline)) void* operator new(std::size_t size) {
    if (bttest::countAllocations) ++bttest::allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
