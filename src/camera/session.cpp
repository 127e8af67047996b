// The camera session: the SDK loaded and bound as the capture tool binds it, started and
// stopped under time limits, and its frames handed from the SDK's threads to the
// caller's through a queue of slots. This is the brenvik_camera library's interface
// (brenvik_camera.h), and the view drives the camera through it too.
#include "camera/session.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "platform/clock.h"
#include "probe/probe.h"
#include "sdk/frame_caps.h"
#include "sdk/sdk.h"
#include "watchdog/watchdog.h"

namespace {

const uint32_t kDefaultQueue = 16;
const uint32_t kMaxQueue = 4096;
// Slots beyond the queue's, for the frames that callers' threads hold; with more holders
// than this an arriving frame may find no slot and is lost (and counted).
const uint32_t kHeldSlots = 8;
const uint32_t kCloseStopMs = 10000;

enum class State { Opened, Running, Stopped, Hung };

struct Slot {
  std::unique_ptr<unsigned char[]> bytes;
  int64_t capacity = 0;
  enum { Free, Filling, Waiting, Held } use = Free;
  int32_t a = 0, b = 0, c = 0;
  uint64_t number = 0;
  int64_t enteredNs = 0;
  std::thread::id holder;  // the thread a Held slot's frame was handed to
};

}  // namespace

struct BrenvikCamera {
  SdkEntryPoints sdk;
  HMODULE library = nullptr;
  std::mutex control;  // one start, stop or setting at a time; never taken by the handlers
  std::atomic<State> state{State::Opened};
  bool everStarted = false;
  uint32_t queueFrames = kDefaultQueue;
  bool keepNewest = false;
  int32_t unitMode = 0;
  double boundary[3] = {30.0, 44.0, 37.0};

  // The queue. `lock` is held only to pick, publish or take a slot, never while bytes are
  // copied or while the caller works with a frame.
  std::mutex lock;
  std::condition_variable arrived;  // a frame is waiting, a copy finished, or the camera stopped
  std::vector<Slot> slots;
  std::vector<size_t> waiting;  // slots in number order
  uint64_t nextNumber = 0;
  int64_t lastHanded = -1;  // the number of the frame handed out last
  int64_t startReturnedNs = 0;
  bool startReturned = false;
  BrenvikCounts counts = {};  // guarded by `lock`
  std::atomic<uint64_t> nullFrames{0}, refused{0}, distanceEvents{0}, distanceErrors{0};
  bool accepting = false;  // frames are taken from Start's call until Stop returns
};

namespace {

// The SDK calls the handlers below on its own threads for the whole process, so they
// reach the open camera through this pointer. `s_inHandlers` lets close wait until no
// handler still uses a camera it is about to free.
std::atomic<BrenvikCamera*> s_camera{nullptr};
std::atomic<int> s_inHandlers{0};
std::mutex s_openLock;  // guards s_open
bool s_open = false;

struct HandlerScope {
  HandlerScope() { s_inHandlers.fetch_add(1, std::memory_order_seq_cst); }
  ~HandlerScope() { s_inHandlers.fetch_sub(1, std::memory_order_seq_cst); }
};

// Puts the slot with the lowest number waiting into place among the waiting ones.
void publish(BrenvikCamera* cam, size_t slot) {
  auto at = std::upper_bound(cam->waiting.begin(), cam->waiting.end(), slot,
                             [cam](size_t x, size_t y) { return cam->slots[x].number < cam->slots[y].number; });
  cam->waiting.insert(at, slot);
}

// Run on the SDK's thread; they count and return.
void onCameraDistance(float) {
  HandlerScope scope;
  if (BrenvikCamera* cam = s_camera.load(std::memory_order_seq_cst))
    cam->distanceEvents.fetch_add(1, std::memory_order_relaxed);
}
void onCameraDistanceError(int32_t) {
  HandlerScope scope;
  if (BrenvikCamera* cam = s_camera.load(std::memory_order_seq_cst))
    cam->distanceErrors.fetch_add(1, std::memory_order_relaxed);
}

void copyMessage(const std::string& text, char* message, size_t size) {
  if (message == nullptr || size == 0) return;
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(message, text.data(), length);
  message[length] = '\0';
}

// Empties the queue and the frames held, before a start: the slots stay for reuse.
void resetQueue(BrenvikCamera* cam) {
  std::lock_guard<std::mutex> hold(cam->lock);
  if (cam->slots.size() != cam->queueFrames + kHeldSlots) {
    cam->slots.clear();
    cam->slots.resize(cam->queueFrames + kHeldSlots);
  }
  for (Slot& s : cam->slots) s.use = Slot::Free;
  cam->waiting.clear();
  cam->nextNumber = 0;
  cam->lastHanded = -1;
  cam->counts = BrenvikCounts{};
  cam->startReturned = false;
  cam->accepting = true;
  cam->nullFrames = cam->refused = cam->distanceEvents = cam->distanceErrors = 0;
}

bool settable(BrenvikCamera* cam) {
  const State state = cam->state;
  return state == State::Opened || state == State::Stopped;
}

}  // namespace

// Runs on the SDK's thread (or threads), once per frame, while callers may be waiting for
// frames or working with one they hold. Must be quick and never wait for them: under
// `lock` it only numbers the frame and claims a free slot (or, when the queue is full,
// loses a frame as the queue's mode says); the copy is made outside the lock, into the
// slot that is this call's alone; then the slot is published under the lock. It
// allocates only when a frame outgrows its slot, and does no I/O.
void onCameraFrame(unsigned char* data, int32_t a, int32_t b, int32_t c) {
  const int64_t entered = steadyNowNs();
  HandlerScope scope;
  BrenvikCamera* cam = s_camera.load(std::memory_order_seq_cst);
  if (cam == nullptr) return;
  if (data == nullptr) {
    cam->nullFrames.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const int64_t bytes = frameBytes(a, b, c);
  if (bytes < 0 || bytes > kQueuedFrameBytes) {
    cam->refused.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  size_t slot = SIZE_MAX;
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    const uint64_t number = cam->nextNumber++;
    ++cam->counts.received;
    if (!cam->accepting) {  // after Stop returned: the caller was told it stopped
      ++cam->counts.lost;
      return;
    }
    const bool full = cam->waiting.size() >= cam->queueFrames;
    if (!full) {
      for (size_t i = 0; i < cam->slots.size() && slot == SIZE_MAX; ++i)
        if (cam->slots[i].use == Slot::Free) slot = i;
    }
    if (slot == SIZE_MAX && cam->keepNewest && !cam->waiting.empty()) {
      slot = cam->waiting.front();  // the oldest waiting frame makes room
      cam->waiting.erase(cam->waiting.begin());
      ++cam->counts.lost;
    }
    if (slot == SIZE_MAX) {
      ++cam->counts.lost;
      return;
    }
    Slot& s = cam->slots[slot];
    s.use = Slot::Filling;
    s.number = number;
  }
  Slot& s = cam->slots[slot];
  bool copied = true;
  if (bytes > s.capacity) {
    s.bytes.reset(new (std::nothrow) unsigned char[static_cast<size_t>(std::max<int64_t>(bytes, 1))]);
    s.capacity = s.bytes ? bytes : 0;
    copied = s.bytes != nullptr;
  }
  if (copied) std::memcpy(s.bytes.get(), data, static_cast<size_t>(bytes));
  s.a = a, s.b = b, s.c = c;
  s.enteredNs = entered;
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    if (copied) {
      s.use = Slot::Waiting;
      publish(cam, slot);
    } else {
      s.use = Slot::Free;
      ++cam->counts.lost;
    }
  }
  cam->arrived.notify_all();
}

std::string cameraLibraryPath(const BrenvikCamera* camera) {
  char path[4096];
  const DWORD length = camera->library ? GetModuleFileNameA(camera->library, path, sizeof path) : 0;
  return std::string(path, length);
}

int openCameraOnSdk(const SdkEntryPoints& sdk, BrenvikCamera** camera) {
  std::lock_guard<std::mutex> hold(s_openLock);
  if (s_open) return BRENVIK_WRONG_STATE;
  *camera = new BrenvikCamera;
  (*camera)->sdk = sdk;
  s_open = true;
  return BRENVIK_OK;
}

extern "C" {

int brenvik_camera_open(const char* sdk_path, BrenvikCamera** camera, char* message, size_t message_size) {
  copyMessage("", message, message_size);
  if (camera == nullptr) return BRENVIK_BAD_ARGUMENT;
  *camera = nullptr;
  std::error_code error;
  if (sdk_path != nullptr && (*sdk_path == '\0' || !std::filesystem::path(sdk_path).is_absolute())) {
    copyMessage("the SDK's path must be absolute", message, message_size);
    return BRENVIK_BAD_ARGUMENT;
  }
  std::lock_guard<std::mutex> hold(s_openLock);
  if (s_open) {
    copyMessage("a camera is open in this process already", message, message_size);
    return BRENVIK_WRONG_STATE;
  }
  std::unique_ptr<BrenvikCamera> cam(new BrenvikCamera);
  const SdkChoice choice = chooseSdk(sdk_path ? sdk_path : "");
  if (!choice.refused.empty()) {
    copyMessage(choice.refused, message, message_size);
    return BRENVIK_BAD_ARGUMENT;
  }
  SdkBinding binding;
  const int refused = bindChosenSdk(choice, &cam->sdk, &binding);
  if (refused != 0) {
    copyMessage(refusalMessage(refused, binding, sdk_path ? sdk_path : ""), message, message_size);
    return refused == 1 ? BRENVIK_LOAD_FAILED : BRENVIK_MISSING_EXPORTS;
  }
  cam->library = binding.library;
  s_open = true;
  *camera = cam.release();
  return BRENVIK_OK;
}

int brenvik_camera_set_queue(BrenvikCamera* camera, uint32_t frames, int keep_newest) {
  if (camera == nullptr || frames < 1 || frames > kMaxQueue || (keep_newest != 0 && keep_newest != 1))
    return BRENVIK_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(camera->control);
  if (!settable(camera)) return BRENVIK_WRONG_STATE;
  camera->queueFrames = frames;
  camera->keepNewest = keep_newest == 1;
  return BRENVIK_OK;
}

int brenvik_camera_set_unit_mode(BrenvikCamera* camera, int32_t mode) {
  if (camera == nullptr) return BRENVIK_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(camera->control);
  if (!settable(camera)) return BRENVIK_WRONG_STATE;
  camera->unitMode = mode;
  return BRENVIK_OK;
}

int brenvik_camera_set_temp_boundary(BrenvikCamera* camera, double low, double high, double reference) {
  if (camera == nullptr) return BRENVIK_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(camera->control);
  if (!settable(camera)) return BRENVIK_WRONG_STATE;
  camera->boundary[0] = low, camera->boundary[1] = high, camera->boundary[2] = reference;
  return BRENVIK_OK;
}

int brenvik_camera_start(BrenvikCamera* camera, uint32_t timeout_ms, uint8_t* start_result) {
  if (camera == nullptr || timeout_ms == 0) return BRENVIK_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(camera->control);
  if (!settable(camera)) return BRENVIK_WRONG_STATE;
  resetQueue(camera);
  camera->everStarted = true;
  camera->state = State::Running;
  s_camera.store(camera, std::memory_order_seq_cst);
  const SdkEntryPoints& sdk = camera->sdk;
  sdk.SetUnitMode(camera->unitMode);
  sdk.SetTempBoundary(camera->boundary[0], camera->boundary[1], camera->boundary[2]);
  registerHandlers(sdk, onCameraFrame, onCameraDistance, onCameraDistanceError);

  CallOutcome call;
  int64_t waited;
  if (!startWithin(sdk, timeout_ms, kSteadyClock, &call, &waited)) {
    camera->state = State::Hung;
    camera->arrived.notify_all();
    return BRENVIK_TIMEOUT;
  }
  {
    std::lock_guard<std::mutex> queue(camera->lock);
    camera->startReturnedNs = call.endedAt;
    camera->startReturned = true;
  }
  if (start_result != nullptr) *start_result = static_cast<uint8_t>(call.result);
  return BRENVIK_OK;
}

int brenvik_camera_wait_frame(BrenvikCamera* camera, uint32_t timeout_ms, BrenvikFrame* frame) {
  if (camera == nullptr || frame == nullptr) return BRENVIK_BAD_ARGUMENT;
  if (camera->state == State::Hung) return BRENVIK_WRONG_STATE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> hold(camera->lock);
  if (!camera->everStarted) return BRENVIK_WRONG_STATE;
  for (;;) {
    if (camera->state == State::Hung) return BRENVIK_WRONG_STATE;
    if (!camera->waiting.empty()) {
      // Frames go out in number order: wait while an earlier one is still being copied.
      const Slot& first = camera->slots[camera->waiting.front()];
      bool earlierFilling = false;
      for (const Slot& s : camera->slots)
        earlierFilling = earlierFilling || (s.use == Slot::Filling && s.number < first.number);
      if (!earlierFilling) break;
    } else if (!camera->accepting) {
      return BRENVIK_STOPPED;
    }
    if (camera->arrived.wait_until(hold, deadline) == std::cv_status::timeout && camera->waiting.empty())
      return camera->accepting ? BRENVIK_TIMEOUT : BRENVIK_STOPPED;
  }
  // This thread's previous frame goes back to the free slots; one that came to nothing
  // leaves it, so that a viewer can go on showing it.
  const std::thread::id me = std::this_thread::get_id();
  for (Slot& held : camera->slots)
    if (held.use == Slot::Held && held.holder == me) held.use = Slot::Free;
  const size_t slot = camera->waiting.front();
  camera->waiting.erase(camera->waiting.begin());
  Slot& s = camera->slots[slot];
  s.use = Slot::Held;
  s.holder = me;
  frame->data = s.bytes.get();
  frame->a = s.a, frame->b = s.b, frame->c = s.c;
  frame->number = s.number;
  // Frames that came while Start ran are timed from its return once it has returned.
  frame->time_ns = s.enteredNs - (camera->startReturned ? camera->startReturnedNs : steadyNowNs());
  frame->lost_before = static_cast<uint64_t>(static_cast<int64_t>(s.number) - camera->lastHanded - 1);
  camera->lastHanded = static_cast<int64_t>(s.number);
  ++camera->counts.handed_out;
  return BRENVIK_OK;
}

int brenvik_camera_read_temperature(BrenvikCamera* camera, int32_t x, int32_t y, unsigned char record[64]) {
  if (camera == nullptr || record == nullptr) return BRENVIK_BAD_ARGUMENT;
  if (camera->state == State::Hung) return BRENVIK_WRONG_STATE;
  readTemperatureRecord(camera->sdk, x, y, record);
  return BRENVIK_OK;
}

int brenvik_camera_stop(BrenvikCamera* camera, uint32_t timeout_ms) {
  if (camera == nullptr || timeout_ms == 0) return BRENVIK_BAD_ARGUMENT;
  std::lock_guard<std::mutex> hold(camera->control);
  if (camera->state != State::Running) return BRENVIK_WRONG_STATE;
  CallOutcome call;
  int64_t waited;
  if (!stopWithin(camera->sdk, timeout_ms, kSteadyClock, &call, &waited)) {
    camera->state = State::Hung;
    camera->arrived.notify_all();
    return BRENVIK_TIMEOUT;
  }
  {
    std::lock_guard<std::mutex> queue(camera->lock);
    camera->accepting = false;
    // Frames handed out stay readable until close: nothing writes into a slot any more.
  }
  camera->state = State::Stopped;
  camera->arrived.notify_all();
  return BRENVIK_OK;
}

void brenvik_camera_counts(const BrenvikCamera* camera, BrenvikCounts* counts) {
  if (camera == nullptr || counts == nullptr) return;
  BrenvikCamera* cam = const_cast<BrenvikCamera*>(camera);
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    *counts = cam->counts;
  }
  counts->null_frames = cam->nullFrames;
  counts->refused = cam->refused;
  counts->distance_events = cam->distanceEvents;
  counts->distance_errors = cam->distanceErrors;
}

void brenvik_camera_close(BrenvikCamera* camera) {
  if (camera == nullptr) return;
  if (camera->state == State::Running) brenvik_camera_stop(camera, kCloseStopMs);
  // No handler may still use the camera once it is freed: detach it, then wait for the
  // handlers already inside (each only copies a frame) to leave.
  s_camera.store(nullptr, std::memory_order_seq_cst);
  while (s_inHandlers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  delete camera;
  std::lock_guard<std::mutex> hold(s_openLock);
  s_open = false;
}

const char* brenvik_camera_status_text(int status) {
  switch (status) {
    case BRENVIK_OK:
      return "ok";
    case BRENVIK_LOAD_FAILED:
      return "the SDK library can't be loaded";
    case BRENVIK_MISSING_EXPORTS:
      return "the SDK library lacks a required entry point";
    case BRENVIK_TIMEOUT:
      return "timed out";
    case BRENVIK_STOPPED:
      return "the camera is stopped";
    case BRENVIK_BAD_ARGUMENT:
      return "bad argument";
    case BRENVIK_WRONG_STATE:
      return "not in this state of the camera";
    default:
      return "unknown status";
  }
}

int brenvik_camera_version(void) { return BRENVIK_CAMERA_VERSION_MAJOR * 100 + BRENVIK_CAMERA_VERSION_MINOR; }

}  // extern "C"
