// Moved to the public headers: the backtest builds these records.
#pragma once
#include "mes/HqTickOrderInfo.h"
