#pragma once
#include <cstdint>

#include "platform/platform.h"

// Where the capture run reads the time and sleeps: a 32-bit millisecond tick that wraps,
// as the run's timing is defined on it. The tool uses the system's clock; tests hand in
// a virtual one that advances only when the code sleeps.
struct RunClock {
  DWORD (*tick)(void);
  void (*sleep)(DWORD milliseconds);
};

extern const RunClock kSystemClock;

// A steady clock in nanoseconds, for everything that measures or limits time apart from
// the capture run: the doctor, the view, calls with a time limit, the camera library.
int64_t steadyNowNs(void);

// Where such code reads the time and sleeps. Tests hand in a virtual one.
struct LiveClock {
  int64_t (*nowNs)(void);
  void (*sleepMs)(DWORD milliseconds);
};
extern const LiveClock kSteadyClock;
