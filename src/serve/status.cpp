/*
 * Turns periodic readings of the camera into status lines. statusMeter seeds a meter from the
 * caller's clock. Each statusLine call restarts the meter's window when the run changes or its
 * counts go backwards. Once everyNs has passed since the last line, it reports frames per second
 * and frames lost over the window and opens a new window.
 */
#include "serve/status.h"

#include <cstdio>

namespace {

const double kNsPerS = 1e9;

std::string clientsText(int clients) { return std::to_string(clients) + (clients == 1 ? " client" : " clients"); }

}  // namespace

StatusMeter statusMeter(int64_t everyNs, int64_t nowNs) { return StatusMeter{everyNs, nowNs, nullptr, nowNs, 0, 0}; }

std::string statusLine(StatusMeter* m, int64_t nowNs, const CameraReading& camera, int clients) {
  if (!camera.running) {
    m->run = nullptr;
  } else if (camera.run != m->run || camera.received < m->windowReceived || camera.lost < m->windowLost) {
    // A run that began since the last look: another camera, or the same counting from zero.
    m->run = camera.run;
    m->windowStartNs = nowNs;
    m->windowReceived = camera.received;
    m->windowLost = camera.lost;
  }
  if (m->everyNs <= 0 || nowNs - m->lastLineNs < m->everyNs) return std::string();
  m->lastLineNs = nowNs;
  if (!camera.running) return "status: camera stopped, " + clientsText(clients);
  const int64_t spanNs = nowNs - m->windowStartNs;
  // For example, 270 frames over a 30 s window gives 9.0 fps; a window of zero length gives 0
  // instead of dividing by zero.
  const double fps = spanNs > 0 ? static_cast<double>(camera.received - m->windowReceived) * kNsPerS / spanNs : 0.0;
  const uint64_t lost = camera.lost - m->windowLost;
  m->windowStartNs = nowNs;
  m->windowReceived = camera.received;
  m->windowLost = camera.lost;
  char figures[64];
  snprintf(figures, sizeof figures, "%.1f fps, %llu lost", fps, static_cast<unsigned long long>(lost));
  return "status: " + std::string(figures) + ", " + clientsText(clients);
}
