#pragma once
// Calls into the SDK that may never return (Start, Stop), made on a thread of their own
// with a time limit, so that a caller can give up on them and end the process.
#include <cstdint>
#include <functional>

#include "platform/platform.h"

// Where the caller reads the time and sleeps: a monotonic clock in nanoseconds. Tests
// hand in a virtual one.
struct LiveClock {
  int64_t (*nowNs)(void);
  void (*sleepMs)(DWORD milliseconds);
};
extern const LiveClock kSteadyClock;

// What a call that returned gave back.
struct CallOutcome {
  unsigned result = 0;
  int64_t tookNs = 0;   // from the call to its return, on `clock`
  int64_t endedAt = 0;  // when it returned, on `clock`
};

// Runs `call` on a thread of its own and waits up to `timeoutS` seconds for it. True with
// `outcome` filled when it returned; false when it did not, its thread then left running
// on its own. `waitedNs` is how long the caller waited either way.
bool callWithin(std::function<unsigned()> call, int timeoutS, const LiveClock& clock, CallOutcome* outcome,
                int64_t* waitedNs);
