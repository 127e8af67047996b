#include "watchdog/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const int64_t kNsPerS = 1000000000;
const DWORD kPollMs = 5;

int64_t steadyNow(void) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
void steadySleep(DWORD milliseconds) { Sleep(milliseconds); }

// Shared with the call's thread, which may outlive the caller's wait.
struct PendingCall {
  std::mutex lock;  // guards the fields below
  std::condition_variable finished;
  bool done = false;
  CallOutcome outcome;
};

}  // namespace

const LiveClock kSteadyClock = {steadyNow, steadySleep};

bool callWithin(std::function<unsigned()> call, int timeoutS, const LiveClock& clock, CallOutcome* outcome,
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
  const int64_t begin = clock.nowNs();
  std::unique_lock<std::mutex> hold(pending->lock);
  while (!pending->done && clock.nowNs() - begin < timeoutS * kNsPerS) {
    // A call that returns at once is seen at once, before the clock moves on.
    if (pending->finished.wait_for(hold, std::chrono::milliseconds(1), [&] { return pending->done; })) break;
    hold.unlock();
    clock.sleepMs(kPollMs);
    hold.lock();
  }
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
