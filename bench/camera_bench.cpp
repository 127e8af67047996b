// The camera library's frame handler against a plain memcpy of the frame, and the time
// from the handler's entry to wait_frame's return in a waiting thread, side by side with
// a minimal mutex and condition-variable hand-over measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/session.h"
#include "platform/clock.h"
#include "turns.h"

namespace {

// A started camera on the simulator, which delivers nothing itself: the benchmark calls
// the handler as the SDK would.
struct StartedCamera {
  BrenvikCamera* camera = nullptr;
  StartedCamera(uint32_t queue, int keepNewest) {
    static char noFrames[] = "BRENVIK_SIM_FRAMES=0";
    putenv(noFrames);
    char message[256];
    if (brenvik_camera_open(BRENVIK_BENCH_SIM, &camera, message, sizeof message) != BRENVIK_OK ||
        brenvik_camera_set_queue(camera, queue, keepNewest) != BRENVIK_OK ||
        brenvik_camera_start(camera, 5000, nullptr) != BRENVIK_OK) {
      brenvik_camera_close(camera);
      camera = nullptr;
    }
  }
  ~StartedCamera() { brenvik_camera_close(camera); }
};

// The handler's cost: a queue of 16 kept full with the newest, so that every frame takes
// a slot and copies into it, against a memcpy into 16 buffers in turn. Target: 1.2 x.
void BM_CameraFrame(benchmark::State& state) {
  const int32_t a = static_cast<int32_t>(state.range(0)), b = static_cast<int32_t>(state.range(1)), c = 3;
  const size_t bytes = static_cast<size_t>(a) * b * c;
  std::vector<unsigned char> frame = randomFrame(bytes);
  std::vector<std::vector<unsigned char>> copies(16, std::vector<unsigned char>(bytes, 1));
  StartedCamera started(16, 1);
  if (started.camera == nullptr) return state.SkipWithError("the simulated camera did not start");
  for (int k = 0; k < 17; ++k) onCameraFrame(frame.data(), a, b, c);  // every slot touched once
  double handlerNs = 0, copyNs = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    unsigned char* copy = copies[turn % 16].data();
    const TurnTimes t = timeInTurn(
        turn, [&] { onCameraFrame(frame.data(), a, b, c); },
        [&] {
          std::memcpy(copy, frame.data(), bytes);
          benchmark::DoNotOptimize(copy);
          benchmark::ClobberMemory();
        });
    handlerNs += t.handlerNs;
    copyNs += t.baselineNs;
    state.SetIterationTime(t.handlerNs * 1e-9);
    ++turn;
  }
  reportTurns(state, handlerNs, copyNs, turn, bytes, "memcpy_us");
}
BENCHMARK(BM_CameraFrame)
    ->ArgNames({"A", "B"})
    ->Args({160, 120})
    ->Args({640, 512})
    ->Args({1280, 1024})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The plainest hand-over to a waiting thread: copy under a mutex, notify, the waiter
// takes it.
struct MinimalHandOver {
  std::mutex lock;
  std::condition_variable ready;
  std::vector<unsigned char> buffer;
  bool full = false;
  bool over = false;
  void give(const unsigned char* data, size_t bytes) {
    {
      std::lock_guard<std::mutex> hold(lock);
      std::memcpy(buffer.data(), data, bytes);
      full = true;
    }
    ready.notify_one();
  }
  bool take() {
    std::unique_lock<std::mutex> hold(lock);
    ready.wait(hold, [this] { return full || over; });
    if (!full) return false;
    full = false;
    return true;
  }
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// From the handler's entry to the waiting thread's return, frame after frame, each given
// once the waiter is back waiting. The library and the minimal hand-over take turns in
// blocks of 50 frames, so that both meet the same machine.
void BM_CameraLatency(benchmark::State& state) {
  const int32_t a = 160, b = 120, c = 3;
  const size_t bytes = static_cast<size_t>(a) * b * c;
  const int kFrames = 4000, kBlock = 50;
  std::vector<unsigned char> frame = randomFrame(bytes);
  StartedCamera started(16, 0);
  if (started.camera == nullptr) return state.SkipWithError("the simulated camera did not start");
  MinimalHandOver minimal;
  minimal.buffer.resize(bytes);
  std::vector<double> ours, plain;
  for (auto _ : state) {
    std::atomic<int64_t> returnedAt{0};
    std::atomic<int> taken{0};
    std::thread camera([&] {
      BrenvikFrame f;
      while (brenvik_camera_wait_frame(started.camera, 10000, &f) == BRENVIK_OK) {
        returnedAt = steadyNowNs();
        ++taken;
      }
    });
    std::thread baseline([&] {
      while (minimal.take()) {
        returnedAt = steadyNowNs();
        ++taken;
      }
    });
    for (int i = 0; i < kFrames; ++i) {
      const bool library = (i / kBlock) % 2 == 0;
      // Let the waiter get back into its wait before the next frame comes.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const int before = taken;
      const int64_t entered = steadyNowNs();
      if (library)
        onCameraFrame(frame.data(), a, b, c);
      else
        minimal.give(frame.data(), bytes);
      while (taken == before) std::this_thread::yield();
      (library ? ours : plain).push_back(static_cast<double>(returnedAt - entered) / 1000);
    }
    brenvik_camera_stop(started.camera, 5000);
    {
      std::lock_guard<std::mutex> hold(minimal.lock);
      minimal.over = true;
    }
    minimal.ready.notify_all();
    camera.join();
    baseline.join();
  }
  state.counters["library_p50_us"] = percentile(ours, 0.5);
  state.counters["library_p99_us"] = percentile(ours, 0.99);
  state.counters["minimal_p50_us"] = percentile(plain, 0.5);
  state.counters["minimal_p99_us"] = percentile(plain, 0.99);
}
BENCHMARK(BM_CameraLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
