#include "watchdog/watchdog.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const int64_t kNsPerMs = 1000000;
const int64_t kPollMs = 5;

// Shared with the call's thread, which may outlive the caller's wait.
struct PendingCall {
  std::mutex lock;  // guards the fields below
  std::condition_variable finished;
  bool done = false;
  CallOutcome outcome;
};

}  // namespace

bool callWithin(std::function<unsigned()> call, int64_t timeoutMs, const LiveClock& clock, CallOutcome* outcome,
                int64_t* waitedNs) {
  auto pending = std::make_shared<PendingCall>();
  const LiveClock own = clock;
  std::thread worker([pending, call, own] {
    const int64_t begin = own.nowNs();
    const unsigned result = call();
    const int64_t end = own.nowNs();
    {
      std::lock_guard<std::mutex> hold(pending->lock);
      pending->outcome.result = result;
      pending->outcome.endedAt = end;
      pending->outcome.tookNs = end - begin;
      pending->done = true;
    }
    pending->finished.notify_all();
  });
  // The call's thread wakes the wait the moment the call returns. The clock is looked at
  // every kPollMs at least: a virtual one moves on in such steps while nothing wakes it.
  const int64_t begin = clock.nowNs(), limitNs = timeoutMs * kNsPerMs;
  std::unique_lock<std::mutex> hold(pending->lock);
  for (int64_t left; !pending->done && (left = limitNs - (clock.nowNs() - begin)) > 0;)
    clock.waitMs(pending->finished, hold,
                 static_cast<DWORD>(std::min<int64_t>(kPollMs, (left + kNsPerMs - 1) / kNsPerMs)));
  *waitedNs = clock.nowNs() - begin;
  if (!pending->done) {
    hold.unlock();
    worker.detach();
    return false;
  }
  *outcome = pending->outcome;
  hold.unlock();
  worker.join();
  return true;
}

bool startWithin(const SdkEntryPoints& sdk, int64_t timeoutMs, const LiveClock& clock, CallOutcome* outcome,
                 int64_t* waitedNs) {
  auto start = sdk.Start;
  return callWithin([start] { return static_cast<unsigned>(start()); }, timeoutMs, clock, outcome, waitedNs);
}

bool stopWithin(const SdkEntryPoints& sdk, int64_t timeoutMs, const LiveClock& clock, CallOutcome* outcome,
                int64_t* waitedNs) {
  auto stop = sdk.Stop;
  return callWithin(
      [stop] {
        stop();
        return 0u;
      },
      timeoutMs, clock, outcome, waitedNs);
}
