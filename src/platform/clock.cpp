/*
 * Gives RunClock the system's wrapping millisecond tick and Sleep, and LiveClock the std::chrono
 * steady clock in nanoseconds, with condition-variable waits bounded by milliseconds.
 */
#include "platform/clock.h"

#include <chrono>

static DWORD systemTick(void) { return GetTickCount(); }
static void systemSleep(DWORD milliseconds) { Sleep(milliseconds); }

const RunClock kSystemClock = {systemTick, systemSleep};

int64_t steadyNowNs(void) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

static void steadyWait(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, DWORD milliseconds) {
  woken.wait_for(lock, std::chrono::milliseconds(milliseconds));
}

const LiveClock kSteadyClock = {steadyNowNs, systemSleep, steadyWait};
