// The viewer's frame handler, measured beside the recorder's when the viewer is built.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "view/view.h"

namespace {

typedef std::chrono::steady_clock Clock;

// The viewer's frame handler against a plain memcpy of the same bytes into a buffer of
// its own, taking turns as the recorder's benchmark does. Target: at most 1.2 x the copy.
void BM_ViewFrame(benchmark::State& state) {
  const int32_t a = static_cast<int32_t>(state.range(0)), b = static_cast<int32_t>(state.range(1)), c = 3;
  const size_t bytes = static_cast<size_t>(a) * b * c;
  std::vector<unsigned char> frame(bytes), copy(bytes);
  std::mt19937 random(1);
  for (unsigned char& byte : frame) byte = static_cast<unsigned char>(random());
  prepareViewFrames(static_cast<int64_t>(bytes));
  // Every buffer touched once, as a running view's are after its first frames.
  for (int k = 0; k < 3; ++k) {
    onViewFrame(frame.data(), a, b, c);
    takeNewestFrame();
  }
  double handlerNs = 0, copyNs = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    const bool handlerFirst = turn % 2 == 0;
    const Clock::time_point t0 = Clock::now();
    if (handlerFirst)
      onViewFrame(frame.data(), a, b, c);
    else
      std::memcpy(copy.data(), frame.data(), bytes);
    const Clock::time_point t1 = Clock::now();
    if (handlerFirst)
      std::memcpy(copy.data(), frame.data(), bytes);
    else
      onViewFrame(frame.data(), a, b, c);
    const Clock::time_point t2 = Clock::now();
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const double first = std::chrono::duration<double, std::nano>(t1 - t0).count();
    const double second = std::chrono::duration<double, std::nano>(t2 - t1).count();
    const double handler = handlerFirst ? first : second;
    handlerNs += handler;
    copyNs += handlerFirst ? second : first;
    state.SetIterationTime(handler * 1e-9);
    if (turn++ % 2 == 1) takeNewestFrame();  // the window takes every other frame
  }
  if (viewFramesReceived() != turn + 3) state.SkipWithError("the handler refused frames");
  state.counters["handler_us"] = handlerNs / turn / 1000;
  state.counters["memcpy_us"] = copyNs / turn / 1000;
  state.counters["ratio"] = handlerNs / copyNs;
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * turn);
}
BENCHMARK(BM_ViewFrame)
    ->ArgNames({"A", "B"})
    ->Args({160, 120})
    ->Args({640, 512})
    ->Args({1280, 1024})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
