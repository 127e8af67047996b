// The viewer's frame handler, measured beside the recorder's when the viewer is built.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "turns.h"
#include "view/view.h"

namespace {

// The viewer's frame handler against a plain memcpy of the same bytes, taking turns as the
// recorder's benchmark does. The memcpy's destination is `state.range(2)` buffers in turn:
// 1 keeps it in the cache, 3 is what the handler's copy meets, one of its three buffers in
// turn. Target: at most 1.2 x the copy.
void BM_ViewFrame(benchmark::State& state) {
  const int32_t a = static_cast<int32_t>(state.range(0)), b = static_cast<int32_t>(state.range(1)), c = 3;
  const size_t bytes = static_cast<size_t>(a) * b * c;
  const int targets = static_cast<int>(state.range(2));
  std::vector<unsigned char> frame = randomFrame(bytes);
  std::vector<std::vector<unsigned char>> copies(targets, std::vector<unsigned char>(bytes, 1));
  prepareViewFrames(static_cast<int64_t>(bytes));
  // Every buffer touched once, as a running view's are after its first frames.
  for (int k = 0; k < 3; ++k) {
    onViewFrame(frame.data(), a, b, c);
    takeNewestFrame();
  }
  double handlerNs = 0, copyNs = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    unsigned char* copy = copies[turn % targets].data();
    const TurnTimes t = timeInTurn(
        turn, [&] { onViewFrame(frame.data(), a, b, c); },
        [&] {
          std::memcpy(copy, frame.data(), bytes);
          benchmark::DoNotOptimize(copy);
          benchmark::ClobberMemory();
        });
    handlerNs += t.handlerNs;
    copyNs += t.baselineNs;
    state.SetIterationTime(t.handlerNs * 1e-9);
    if (turn++ % 2 == 1) takeNewestFrame();  // the window takes every other frame
  }
  if (viewFramesReceived() != turn + 3) state.SkipWithError("the handler refused frames");
  state.counters["handler_us"] = handlerNs / turn / 1000;
  state.counters["memcpy_us"] = copyNs / turn / 1000;
  state.counters["ratio"] = handlerNs / copyNs;
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * turn);
}
BENCHMARK(BM_ViewFrame)
    ->ArgNames({"A", "B", "memcpy_buffers"})
    ->Args({160, 120, 1})
    ->Args({160, 120, 3})
    ->Args({640, 512, 1})
    ->Args({640, 512, 3})
    ->Args({1280, 1024, 1})
    ->Args({1280, 1024, 3})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
