// Calls with a time limit, on a virtual clock: one that returns in time, one that takes
// too long and is left behind, what the caller gets either way, and that a return ends
// the wait at once.
#include "watchdog/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "virtual_clock.h"

namespace {

const int64_t kMs = 1000000;

std::atomic<int64_t> g_now{0};
int64_t virtualNow(void) { return g_now; }
// Each sleep moves the time on, and yields so that the call's thread gets to run.
void virtualSleep(DWORD milliseconds) {
  g_now += int64_t{milliseconds} * kMs;
  std::this_thread::yield();
}
const LiveClock kVirtualClock = {virtualNow, virtualSleep, virtualWaitMs<virtualSleep>};

// A call that blocks until released, then says it ran.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock);
      open = true;
    }
    opened.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(lock);
    opened.wait(hold, [this] { return open; });
  }
};

TEST(CallWithin, ACallThatReturnsInTimeGivesItsResult) {
  g_now = 5000 * kMs;
  CallOutcome outcome;
  int64_t waited = -1;
  ASSERT_TRUE(callWithin([] { return 42u; }, 1000, kVirtualClock, &outcome, &waited));
  EXPECT_EQ(outcome.result, 42u);
  EXPECT_GE(outcome.endedAt, 5000 * kMs);
  EXPECT_LT(waited, 1000 * kMs);
}

TEST(CallWithin, ACallThatDoesNotReturnIsLeftBehindAtTheLimit) {
  g_now = 0;
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  CallOutcome outcome;
  outcome.result = 99;
  int64_t waited = -1;
  EXPECT_FALSE(callWithin(
      [gate, finished] {
        gate->wait();
        *finished = true;
        return 7u;
      },
      300, kVirtualClock, &outcome, &waited));
  // Given up after the limit and one poll at most, the outcome untouched.
  EXPECT_GE(waited, 300 * kMs);
  EXPECT_LE(waited, 310 * kMs);
  EXPECT_EQ(outcome.result, 99u);
  EXPECT_FALSE(*finished);

  // The call left behind still owns what it needs: released, it finishes on its own.
  gate->release();
  for (int i = 0; i < 5000 && !*finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(*finished);
}

// A clock on which the call's gate opens as soon as the caller waits or sleeps, and whose
// wait ends only when the call's thread wakes it: the time moves on only if the caller
// sleeps instead of waiting to be woken.
std::shared_ptr<Gate> g_gate;
void sleepOpeningTheGate(DWORD milliseconds) {
  g_gate->release();
  virtualSleep(milliseconds);
}
void waitOpeningTheGate(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, DWORD) {
  g_gate->release();
  woken.wait(lock);  // the call's thread can't finish without `lock`: its wake-up can't be missed
}
const LiveClock kGateClock = {virtualNow, sleepOpeningTheGate, waitOpeningTheGate};

// The caller learns of the return when it happens, not after a sleep: a caller of the
// camera's Start takes that moment as its frames' time zero.
TEST(CallWithin, AReturnEndsTheWaitAtOnce) {
  g_now = 7000 * kMs;
  g_gate = std::make_shared<Gate>();
  auto gate = g_gate;
  CallOutcome outcome;
  int64_t waited = -1;
  ASSERT_TRUE(callWithin(
      [gate] {
        gate->wait();
        return 3u;
      },
      1000, kGateClock, &outcome, &waited));
  EXPECT_EQ(outcome.result, 3u);
  EXPECT_EQ(waited, 0);
  EXPECT_EQ(outcome.endedAt, 7000 * kMs);
  g_gate.reset();
}

TEST(CallWithin, SdkStartAndStopGoThroughIt) {
  static std::atomic<int> stops{0};
  SdkEntryPoints sdk = {};
  sdk.Start = [] { return uint8_t{200}; };
  sdk.Stop = [] { ++stops; };
  CallOutcome outcome;
  int64_t waited;
  ASSERT_TRUE(startWithin(sdk, 1000, kVirtualClock, &outcome, &waited));
  EXPECT_EQ(outcome.result, 200u);
  ASSERT_TRUE(stopWithin(sdk, 1000, kVirtualClock, &outcome, &waited));
  EXPECT_EQ(stops, 1);
}

}  // namespace
