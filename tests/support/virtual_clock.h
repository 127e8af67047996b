#pragma once
// The wait of a virtual LiveClock whose time moves only through `Sleep`.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

// The other thread gets a millisecond of real time to notify; otherwise the virtual time
// moves on by the whole wait. So a call that returns at once is seen before the time
// moves, and one that hangs lets it run.
template <void (*Sleep)(DWORD)>
void virtualWaitMs(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, DWORD milliseconds) {
  if (woken.wait_for(lock, std::chrono::milliseconds(1)) == std::cv_status::no_timeout) return;
  lock.unlock();
  Sleep(milliseconds);
  lock.lock();
}
