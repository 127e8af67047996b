#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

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

// Where such code reads the time, sleeps, and waits for another thread. Tests hand in a
// virtual one.
struct LiveClock {
  int64_t (*nowNs)(void);
  void (*sleepMs)(DWORD milliseconds);
  // Waits on `woken`, `lock` held by the caller, until it is notified or `milliseconds`
  // have passed on this clock; it may end early (the caller looks again at what it waits
  // for and at the time). On the steady clock the notification ends it at once; a virtual
  // clock moves its time on instead, as its tests decide.
  void (*waitMs)(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, DWORD milliseconds);
};
extern const LiveClock kSteadyClock;
