#pragma once
// What the camera library's tests share: the simulator's settings for one test, an open
// camera, and its counts.
#include <chrono>
#include <thread>

#include "brenvik_camera.h"
#include "e2e_support.h"

const std::string kSim = fs::path(BRENVIK_SIM).string();

// The simulator reads its settings from the environment when Start is called.
class Settings {
 public:
  explicit Settings(const Environment& env) : env_(env) {
    for (const auto& [name, value] : env_) setEnvironment(name.c_str(), value.c_str());
  }
  ~Settings() {
    for (const auto& [name, value] : env_) setEnvironment(name.c_str(), nullptr);
  }

 private:
  Environment env_;
};

// An open camera, closed at the end of the test whatever happened.
struct Open {
  BrenvikCamera* camera = nullptr;
  char message[512] = "";
  int status;
  explicit Open(const std::string& path = kSim)
      : status(brenvik_camera_open(path.c_str(), &camera, message, sizeof message)) {}
  ~Open() { brenvik_camera_close(camera); }
};

inline BrenvikCounts countsOf(BrenvikCamera* camera) {
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  return counts;
}

// Waits (on real time: the simulator delivers on its own threads) until the camera has
// received `frames`, or gives up after 10 s.
inline bool receivedAtLeast(BrenvikCamera* camera, uint64_t frames) {
  for (int i = 0; i < 10000; ++i) {
    if (countsOf(camera).received >= frames) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline std::string bytesOf(const BrenvikFrame& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data), static_cast<size_t>(frame.a) * frame.b * frame.c);
}

// Every frame left, until wait_frame gives something else: `status` then. Once the camera
// is stopped it waits only for frames still being copied, and ends at STOPPED.
inline std::vector<BrenvikFrame> drain(BrenvikCamera* camera, int* status, uint32_t timeoutMs = 5000) {
  std::vector<BrenvikFrame> frames;
  BrenvikFrame frame;
  while ((*status = brenvik_camera_wait_frame(camera, timeoutMs, &frame)) == BRENVIK_OK) frames.push_back(frame);
  return frames;
}
