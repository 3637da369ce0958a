// The clock of the stream engines that work on system time (a time-series engine with
// useSystemTime, a cross-sectional engine firing on an interval), and the thread that lets them act
// when their time passes although no row arrives: a window closes when its end passes, an interval
// fires when it has run out. The thread ticks every few milliseconds while such an engine is
// registered.
#pragma once

#include <string>

namespace hcx {
namespace StreamEngineClock {

// Milliseconds since the epoch: the system clock, or the clock a test set.
long long now();
// A clock of the caller's (null: the system clock again); while it is set the thread does not tick,
// so that a test decides when the engines look at the time (tick()).
void setForTesting(long long (*clock)());
// Lets every engine that waits on the clock act at now(): what the thread does on each tick.
void tick();
// Ends the thread and waits for it; it starts again with the next engine that needs it. Called
// without the interpreter lock before the runtime ends and at interpreter exit: an engine's
// metrics may call Python.
void stop();
// Called by such an engine once it is registered under its name.
void watch(const std::string& engineName, const void* engine);

}  // namespace StreamEngineClock
}  // namespace hcx
