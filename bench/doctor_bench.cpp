// The doctor's frame handler, measured beside the recorder's when the doctor is built.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "doctor/live.h"
#include "turns.h"

namespace {

typedef std::chrono::steady_clock Clock;

// The doctor's frame handler: the time, a slot, the dimensions and a hash of the bytes.
// Its cost is given as a share of the 16.7 ms between frames at 60 Hz.
void BM_DoctorFrame(benchmark::State& state) {
  const int32_t a = static_cast<int32_t>(state.range(0)), b = static_cast<int32_t>(state.range(1)), c = 3;
  std::vector<unsigned char> frame = randomFrame(static_cast<size_t>(a) * b * c);
  const int64_t kSlots = 100000;
  prepareFrameLog(kSlots, kSteadyClock);
  int64_t used = 0;
  double handlerNs = 0;
  for (auto _ : state) {
    if (used++ == kSlots) {  // a frame past the slots would only be counted: start anew
      state.PauseTiming();
      prepareFrameLog(kSlots, kSteadyClock);
      used = 1;
      state.ResumeTiming();
    }
    const Clock::time_point t0 = Clock::now();
    onDoctorFrame(frame.data(), a, b, c);
    handlerNs += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(frame.size()) * state.iterations());
  const double perFrameNs = handlerNs / static_cast<double>(state.iterations());
  state.counters["handler_us"] = perFrameNs / 1000;
  state.counters["percent_of_60Hz"] = perFrameNs / (1e9 / 60) * 100;
}
BENCHMARK(BM_DoctorFrame)->ArgNames({"A", "B"})->Args({160, 120})->Args({1280, 1024})->Unit(benchmark::kMicrosecond);

}  // namespace
