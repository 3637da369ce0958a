// The type table's text parse of the temporal rows: the temporal text parsers by type.
#include "hcx/TemporalText.h"
#include "hcx/TypeTraits.h"

namespace hcx {

#define HCX_TEMPORAL_PARSE(TYPE, PARSE)                                                                   \
    std::optional<TypeTraits<TYPE>::type> TypeTraits<TYPE>::parse(std::string_view text) { return text::PARSE(text); }

HCX_TEMPORAL_PARSE(DT_DATE, parseDate)
HCX_TEMPORAL_PARSE(DT_MONTH, parseMonth)
HCX_TEMPORAL_PARSE(DT_TIME, parseTime)
HCX_TEMPORAL_PARSE(DT_MINUTE, parseMinute)
HCX_TEMPORAL_PARSE(DT_SECOND, parseSecond)
HCX_TEMPORAL_PARSE(DT_DATETIME, parseDateTime)
HCX_TEMPORAL_PARSE(DT_DATEHOUR, parseDateHour)
HCX_TEMPORAL_PARSE(DT_TIMESTAMP, parseTimestamp)
HCX_TEMPORAL_PARSE(DT_NANOTIME, parseNanoTime)
HCX_TEMPORAL_PARSE(DT_NANOTIMESTAMP, parseNanoTimestamp)

#undef HCX_TEMPORAL_PARSE

}  // namespace hcx
