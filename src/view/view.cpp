/*
 * Helpers for the viewer's picture and window. They copy a camera frame into a ViewFrame when it
 * fits the view buffer and keep a frame rate over spaced samples. They also choose a whole-number
 * zoom for the screen, map a window point back to a frame pixel, and build the title and a free
 * name for saved pictures.
 */
#include "view/view.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pixels/pixels.h"
#include "sdk/frame_caps.h"

bool drawable(const BrenvikFrame& frame) {
  return frame.data != nullptr && pictureFits(frame.a, frame.b, frame.c) &&
         int64_t{frame.a} * frame.b * frame.c <= kViewBufferBytes;
}

bool takeFrame(const BrenvikFrame& frame, ViewFrame* shown) {
  if (!drawable(frame)) return false;
  const int64_t bytes = int64_t{frame.a} * frame.b * frame.c;
  shown->bytes.assign(frame.data, frame.data + bytes);
  shown->a = frame.a, shown->b = frame.b, shown->c = frame.c;
  shown->number = static_cast<int64_t>(frame.number);
  return true;
}

bool sampleFrameRate(FrameRate* rate, uint32_t nowMs, int64_t received) {
  const int n = rate->count;
  // Samples closer than 500 ms to the last one are dropped, so perSecond spans readings at least
  // half a second apart; once the array is full, the oldest is shifted out.
  if (n > 0 && static_cast<uint32_t>(nowMs - rate->at[n - 1]) < 500) return false;
  if (n == FrameRate::kSamples) {
    for (int k = 1; k < n; ++k) rate->at[k - 1] = rate->at[k], rate->received[k - 1] = rate->received[k];
  } else {
    ++rate->count;
  }
  rate->at[rate->count - 1] = nowMs;
  rate->received[rate->count - 1] = received;
  // Unsigned subtraction: right across the millisecond counter's wrap.
  const uint32_t span = rate->at[rate->count - 1] - rate->at[0];
  if (span > 0) rate->perSecond = static_cast<double>(received - rate->received[0]) * 1000.0 / span;
  return true;
}

int fitScale(int32_t a, int32_t b, int screenW, int screenH) {
  if (screenW <= 0 || screenH <= 0 || a <= 0 || b <= 0) return 1;
  int scale = 1;
  // The zoom grows while the next step still fits in 90% of the screen on both sides, up to 16.
  // For example, a 640 x 480 frame on 1920 x 1080 stops at 2, since 3 x 640 = 1920 exceeds 1728.
  while (scale < 16 && int64_t{a} * (scale + 1) * 10 <= int64_t{screenW} * 9 &&
         int64_t{b} * (scale + 1) * 10 <= int64_t{screenH} * 9)
    ++scale;
  return scale;
}

bool framePixelAt(int x, int y, int scale, int32_t a, int32_t b, int32_t* px, int32_t* py) {
  if (scale <= 0 || x < 0 || y < 0) return false;
  *px = x / scale;
  *py = y / scale;
  return *px < a && *py < b;
}

std::string viewTitle(const ViewFrame* frame, double fps, int64_t skipped, const std::string& probe) {
  char text[256];
  if (frame == nullptr || frame->number < 0)
    snprintf(text, sizeof text, "brenvik_view: waiting for frames, %lld skipped", static_cast<long long>(skipped));
  else
    snprintf(text, sizeof text, "brenvik_view: frame %lld, %.1f fps, %d x %d x %d, %lld skipped",
             static_cast<long long>(frame->number), fps, frame->a, frame->b, frame->c, static_cast<long long>(skipped));
  return probe.empty() ? std::string(text) : std::string(text) + ", " + probe;
}

std::string freePictureName() {
  char name[64] = "";
  // Names are tried from 1 upward; when every one is taken, the last name tried is returned.
  for (int n = 1; n < 100000; ++n) {
    snprintf(name, sizeof name, "brenvik_view_%03d.png", n);
    std::error_code error;
    if (!std::filesystem::exists(name, error)) return name;
  }
  return name;
}
