// The temporal scalars: counts of a fixed unit over the integer scalars, with their field
// constructors, their text (TemporalText.h) and their parsers.
//
//   32-bit (TemporalScalar : Int): Date (days since 1970-01-01), Month (year * 12 + month - 1),
//     DateHour (hours), DateTime (seconds since the epoch), Time (ms of the day),
//     Minute (minutes of the day), Second (seconds of the day)
//   64-bit (Long): Timestamp (ms since the epoch), NanoTimestamp (ns), NanoTime (ns of the day)
//
// Field constructors compute in wide integers: a result outside the type's range, or an impossible
// date, is the type's null rather than a wrapped value. Parsers return an empty pointer for text
// they refuse.
#pragma once

#include <string>

#include "hcx/Scalar.h"

namespace hcx {

class TemporalScalar : public Int {
protected:
    TemporalScalar(DATA_TYPE type, int value) : Int(type, TEMPORAL, value) {}
};

#define HCX_TEMPORAL_COMMON(Class, Base)                                              \
    DATA_TYPE getRawType() const override { return Base::getRawType(); }             \
    ConstantSP getInstance() const override { return new Class(); }                  \
    ConstantSP getValue() const override { return new Class(val_); }                 \
    std::string getString() const override { return toString(val_); }               \
    using Base::getString;

class Date : public TemporalScalar {
public:
    Date() : TemporalScalar(DT_DATE, 0) {}
    explicit Date(int days) : TemporalScalar(DT_DATE, days) {}
    Date(int year, int month, int day);
    static std::string toString(int days);
    static ConstantSP parseDate(const std::string& text);
    HCX_TEMPORAL_COMMON(Date, TemporalScalar)
};

class Month : public TemporalScalar {
public:
    Month() : TemporalScalar(DT_MONTH, 23999) {}  // December 1999
    explicit Month(int months) : TemporalScalar(DT_MONTH, months) {}
    Month(int year, int month);
    static std::string toString(int months);
    static ConstantSP parseMonth(const std::string& text);
    HCX_TEMPORAL_COMMON(Month, TemporalScalar)
};

class DateHour : public TemporalScalar {
public:
    DateHour() : TemporalScalar(DT_DATEHOUR, 0) {}
    explicit DateHour(int hours) : TemporalScalar(DT_DATEHOUR, hours) {}
    DateHour(int year, int month, int day, int hour);
    static std::string toString(int hours);
    static ConstantSP parseDateHour(const std::string& text);
    HCX_TEMPORAL_COMMON(DateHour, TemporalScalar)
};

class DateTime : public TemporalScalar {
public:
    DateTime() : TemporalScalar(DT_DATETIME, 0) {}
    explicit DateTime(int seconds) : TemporalScalar(DT_DATETIME, seconds) {}
    DateTime(int year, int month, int day, int hour, int minute, int second);
    static std::string toString(int seconds);
    static ConstantSP parseDateTime(const std::string& text);
    HCX_TEMPORAL_COMMON(DateTime, TemporalScalar)
};

class Time : public TemporalScalar {
public:
    Time() : TemporalScalar(DT_TIME, 0) {}
    explicit Time(int millis) : TemporalScalar(DT_TIME, millis) {}
    Time(int hour, int minute, int second, int millisecond);
    static std::string toString(int millis);
    static ConstantSP parseTime(const std::string& text);
    HCX_TEMPORAL_COMMON(Time, TemporalScalar)
};

class Minute : public TemporalScalar {
public:
    Minute() : TemporalScalar(DT_MINUTE, 0) {}
    explicit Minute(int minutes) : TemporalScalar(DT_MINUTE, minutes) {}
    Minute(int hour, int minute);
    static std::string toString(int minutes);
    static ConstantSP parseMinute(const std::string& text);
    HCX_TEMPORAL_COMMON(Minute, TemporalScalar)
};

class Second : public TemporalScalar {
public:
    Second() : TemporalScalar(DT_SECOND, 0) {}
    explicit Second(int seconds) : TemporalScalar(DT_SECOND, seconds) {}
    Second(int hour, int minute, int second);
    static std::string toString(int seconds);
    static ConstantSP parseSecond(const std::string& text);
    HCX_TEMPORAL_COMMON(Second, TemporalScalar)
};

class Timestamp : public Long {
public:
    Timestamp() : Long(DT_TIMESTAMP, TEMPORAL, 0) {}
    explicit Timestamp(long long millis) : Long(DT_TIMESTAMP, TEMPORAL, millis) {}
    Timestamp(int year, int month, int day, int hour, int minute, int second, int millisecond);
    static std::string toString(long long millis);
    static ConstantSP parseTimestamp(const std::string& text);
    HCX_TEMPORAL_COMMON(Timestamp, Long)
};

class NanoTimestamp : public Long {
public:
    NanoTimestamp() : Long(DT_NANOTIMESTAMP, TEMPORAL, 0) {}
    explicit NanoTimestamp(long long nanos) : Long(DT_NANOTIMESTAMP, TEMPORAL, nanos) {}
    NanoTimestamp(int year, int month, int day, int hour, int minute, int second, int nanosecond);
    static std::string toString(long long nanos);
    static ConstantSP parseNanoTimestamp(const std::string& text);
    HCX_TEMPORAL_COMMON(NanoTimestamp, Long)
};

class NanoTime : public Long {
public:
    NanoTime() : Long(DT_NANOTIME, TEMPORAL, 0) {}
    explicit NanoTime(long long nanos) : Long(DT_NANOTIME, TEMPORAL, nanos) {}
    NanoTime(int hour, int minute, int second, int nanosecond);
    static std::string toString(long long nanos);
    static ConstantSP parseNanoTime(const std::string& text);
    HCX_TEMPORAL_COMMON(NanoTime, Long)
};

#undef HCX_TEMPORAL_COMMON

}  // namespace hcx
