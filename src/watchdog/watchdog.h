#pragma once
// Calls into the SDK that may never return (Start, Stop), made on a thread of their own
// with a time limit, so that a caller can give up on them and end the process.
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "sdk/sdk.h"

// What a call that returned gave back.
struct CallOutcome {
  unsigned result = 0;
  int64_t tookNs = 0;   // from the call to its return, on `clock`
  int64_t endedAt = 0;  // when it returned, on `clock`
};

// Runs `call` on a thread of its own and waits up to `timeoutMs` for it, on `clock`; the
// wait ends as soon as the call returns (its thread wakes the caller). True with
// `outcome` filled when it returned; false when it did not, its thread then left running
// on its own (it owns what it needs, so it may finish at any later time, or never).
// `waitedNs` is how long the caller waited either way.
bool callWithin(std::function<unsigned()> call, int64_t timeoutMs, const LiveClock& clock, CallOutcome* outcome,
                int64_t* waitedNs);

// The SDK's Start and Stop through callWithin; Start's byte is the outcome's result.
bool startWithin(const SdkEntryPoints& sdk, int64_t timeoutMs, const LiveClock& clock, CallOutcome* outcome,
                 int64_t* waitedNs);
bool stopWithin(const SdkEntryPoints& sdk, int64_t timeoutMs, const LiveClock& clock, CallOutcome* outcome,
                int64_t* waitedNs);
