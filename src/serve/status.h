#pragma once
// The status line brenvik_serve writes every so often: the camera's frames per second and
// frames lost since the last line, and the clients connected. Driven by the caller's
// clock, so that tests run it on a virtual one.
#include <cstdint>
#include <string>

// The camera as it is now: whether it runs, which run of it this is (another value once
// it has been stopped and started again), and its counts since that run began.
struct CameraReading {
  bool running;
  const void* run;
  uint64_t received, lost;
};

struct StatusMeter {
  int64_t everyNs;
  int64_t lastLineNs;  // when the last line was due, or serving began
  // The window the next line's figures cover: since the last line, or since the run began.
  const void* run;
  int64_t windowStartNs;
  uint64_t windowReceived, windowLost;
};

StatusMeter statusMeter(int64_t everyNs, int64_t nowNs);

// To be called often (every look at the camera sharpens the figures): the status line when
// one is due, "status: 9.0 fps, 0 lost, 2 clients" or "status: camera stopped, 0 clients";
// otherwise empty. Never due when everyNs is 0.
std::string statusLine(StatusMeter* meter, int64_t nowNs, const CameraReading& camera, int clients);
