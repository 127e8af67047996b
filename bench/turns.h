#pragma once
// What the handler benchmarks share: a frame of random bytes, and timing a handler against
// its baseline in turns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<unsigned char> randomFrame(size_t bytes) {
  std::vector<unsigned char> frame(bytes);
  std::mt19937 random(1);
  for (unsigned char& byte : frame) byte = static_cast<unsigned char>(random());
  return frame;
}

struct TurnTimes {
  double handlerNs = 0, baselineNs = 0;
};

// Runs `handler` and `baseline` on the same frame one after the other, the handler first
// on even turns, so that neither always meets the caches the other has just left.
template <class Handler, class Baseline>
TurnTimes timeInTurn(int64_t turn, Handler handler, Baseline baseline) {
  typedef std::chrono::steady_clock Clock;
  const bool handlerFirst = turn % 2 == 0;
  const Clock::time_point t0 = Clock::now();
  if (handlerFirst)
    handler();
  else
    baseline();
  const Clock::time_point t1 = Clock::now();
  if (handlerFirst)
    baseline();
  else
    handler();
  const Clock::time_point t2 = Clock::now();
  const double first = std::chrono::duration<double, std::nano>(t1 - t0).count();
  const double second = std::chrono::duration<double, std::nano>(t2 - t1).count();
  return handlerFirst ? TurnTimes{first, second} : TurnTimes{second, first};
}

// The counters of a handler timed in turns against its baseline: each one's time per
// frame (the baseline's under `baselineName`) and their ratio.
inline void reportTurns(benchmark::State& state, double handlerNs, double baselineNs, int64_t turns, size_t bytes,
                        const char* baselineName) {
  state.counters["handler_us"] = handlerNs / turns / 1000;
  state.counters[baselineName] = baselineNs / turns / 1000;
  state.counters["ratio"] = handlerNs / baselineNs;
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * turns);
}
