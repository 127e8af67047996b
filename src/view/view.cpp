#include "view/view.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "pixels/pixels.h"
#include "sdk/sdk.h"

namespace {

// Three buffers: the handler fills `s_back`, swaps it with the middle one and marks that
// fresh; the window swaps the middle one, when fresh, with its own. So each side always
// has a buffer to itself and the window gets the newest complete frame.
const int kFresh = 4;
ViewFrame s_frames[3];
int64_t s_capacity = 0;
int s_back = 0;                // the handler's; guarded by s_handlerLock
int s_front = 2;               // the window's
std::atomic<int> s_middle{1};  // the buffer in between, plus kFresh when it holds a new frame
std::mutex s_handlerLock;      // between SDK threads only; the window never takes it
std::atomic<int64_t> s_received{0}, s_skipped{0};

}  // namespace

void prepareViewFrames(int64_t capacity) {
  s_capacity = capacity;
  for (ViewFrame& f : s_frames) {
    // Left uninitialised, so that memory is only touched as frames need it.
    f.bytes.reset(new unsigned char[static_cast<size_t>(capacity)]);
    f.a = f.b = f.c = 0;
    f.number = -1;
  }
  s_back = 0;
  s_middle = 1;
  s_front = 2;
  s_received = 0;
  s_skipped = 0;
}

// Runs on the SDK's thread (or threads), once per frame, while the window shows another
// buffer. Must be quick: it checks the dimensions, copies the bytes into the handler's
// buffer and swaps it into the middle; no allocation, drawing, I/O or waiting on the
// window. s_handlerLock keeps two SDK threads out of one buffer.
void onViewFrame(unsigned char* data, int32_t a, int32_t b, int32_t c) {
  const int64_t bytes = frameBytes(a, b, c);
  if (data == nullptr || !pictureFits(a, b, c) || bytes > s_capacity) {
    s_skipped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::lock_guard<std::mutex> hold(s_handlerLock);
  ViewFrame& f = s_frames[s_back];
  std::memcpy(f.bytes.get(), data, static_cast<size_t>(bytes));
  f.a = a, f.b = b, f.c = c;
  f.number = s_received.fetch_add(1, std::memory_order_relaxed);
  s_back = s_middle.exchange(s_back | kFresh, std::memory_order_acq_rel) & 3;
}

const ViewFrame* takeNewestFrame() {
  if ((s_middle.load(std::memory_order_acquire) & kFresh) == 0) return nullptr;
  s_front = s_middle.exchange(s_front, std::memory_order_acq_rel) & 3;
  return &s_frames[s_front];
}

int64_t viewFramesReceived() { return s_received; }
int64_t viewFramesSkipped() { return s_skipped; }

bool sampleFrameRate(FrameRate* rate, uint32_t nowMs, int64_t received) {
  const int n = rate->count;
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
  for (int n = 1; n < 100000; ++n) {
    snprintf(name, sizeof name, "brenvik_view_%03d.png", n);
    std::error_code error;
    if (!std::filesystem::exists(name, error)) return name;
  }
  return name;
}
