// How many of a key's latest rows a metric reads to give its value for the newest row, so a
// reactive state engine need keep no more of a key's history than its metrics look back.
#pragma once

#include "hcx/Constant.h"

namespace hcx {
namespace streaming {

// The rows a metric reads back from the newest row (1: the row alone), or -1 when it reads the
// whole history (cumulative and aggregate functions, anything not known to be bounded).
int metricLookback(const ConstantSP& metric);

}  // namespace streaming
}  // namespace hcx
