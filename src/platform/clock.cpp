#include "platform/clock.h"

#include <chrono>

static DWORD systemTick(void) { return GetTickCount(); }
static void systemSleep(DWORD milliseconds) { Sleep(milliseconds); }

const RunClock kSystemClock = {systemTick, systemSleep};

int64_t steadyNowNs(void) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const LiveClock kSteadyClock = {steadyNowNs, systemSleep};
