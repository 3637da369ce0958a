// Columns of a table's own to_pandas() frame that their dtype alone reads as another kind of value
// than the table's column holds: times of day (written as moments of 1970-01-01) and UUID, IPADDR
// and INT128 values (written as texts), plain or as rows.
#pragma once

#include <optional>

#include <pybind11/pybind11.h>

#include "converter/Converter.h"
#include "hcx/Types.h"

namespace pybind_halcyra {

namespace py = pybind11;

// The type `column` (a Series) is read at for a table column of `type`, when it holds such values:
// moments all within 1970-01-01 bound for a time of day (or rows of them for its array), at the
// time of day of their own unit, so the table's append judges the unit as for any time of day (a
// fraction of a second into SECOND refused); texts bound for UUID, IPADDR or INT128 (or rows of
// them for their arrays), at that type, a text that is no such value refused, naming it. None for
// any other column, whose plain reading stands.
std::optional<converter::Type> ownFrameReading(hcx::DATA_TYPE type, py::handle column);

}  // namespace pybind_halcyra
