// The camera session: the SDK loaded and bound as the capture tool binds it, started and
// stopped under time limits, and its frames handed from the SDK's threads to the
// caller's through a queue of slots. This is the brenvik_camera library's interface
// (brenvik_camera.h), and the view drives the camera through it too.
//
// Three kinds of thread meet here: the callers' (any number, any function), the SDK's
// delivery threads (in the handlers, at any time, before Start returns and after Stop
// has returned too), and the thread each Start or Stop call runs on under its time limit.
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
  uint64_t run = 0;  // the start it was claimed after
  int32_t a = 0, b = 0, c = 0;
  uint64_t number = 0;
  int64_t enteredNs = 0;
  std::thread::id holder;  // the thread a Held slot's frame was handed to
};

// What an empty frame's data points at: a valid buffer of no bytes.
const unsigned char kNoBytes[1] = {0};

}  // namespace

struct BrenvikCamera {
  SdkEntryPoints sdk;
  HMODULE library = nullptr;

  // One start, stop or setting at a time; never taken by the handlers. Guards the
  // settings for the next start.
  std::mutex control;
  uint32_t queueFrames = kDefaultQueue;
  bool keepNewest = false;
  int32_t unitMode = 0;
  double boundary[3] = {30.0, 44.0, 37.0};

  // Everything below is guarded by `lock`, which is held only to decide and to pick,
  // publish or take a slot: never while bytes are copied, the SDK is called or the caller
  // works with a frame. `state` changes only with `control` held as well, so that either
  // lock is enough to read it.
  std::mutex lock;
  std::condition_variable arrived;  // a frame waits, a copy ended, the camera stopped or hung, close began
  std::condition_variable idle;     // the last call under way returned
  State state = State::Opened;
  bool accepting = false;             // frames are taken from Start's call until Stop returns
  bool closing = false;               // close has begun: waiters return, nothing new starts
  int calls = 0;                      // calls on this camera under way, close aside
  std::atomic<uint64_t> run{0};       // starts so far (changed under the lock): the run a frame belongs to
  uint32_t runQueue = kDefaultQueue;  // this run's queue, as set when it started
  bool runKeepNewest = false;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<std::unique_ptr<Slot>> leftovers;  // still being filled by a handler of an earlier run
  std::vector<Slot*> waiting;                    // in number order
  std::vector<uint64_t> filling;                 // numbers of this run's frames being copied
  uint64_t nextNumber = 0;
  int64_t lastHanded = -1;  // the number of the frame handed out last
  int64_t startReturnedNs = 0;
  bool startReturned = false;
  BrenvikCounts counts = {};
  // Counted without the lock, as each event comes; reset by start.
  std::atomic<uint64_t> nullFrames{0}, refused{0}, distanceEvents{0}, distanceErrors{0};
};

namespace {

// The SDK calls the handlers below on its own threads for the whole process, so they
// reach the open camera through this pointer. `s_inHandlers` lets close wait until no
// handler still uses a camera it is about to free.
std::atomic<BrenvikCamera*> s_camera{nullptr};
std::atomic<int> s_inHandlers{0};
std::mutex s_openLock;  // guards the two below
bool s_open = false;
// The SDK call that did not return in time, once one has not: the SDK is stuck for the
// rest of the process, and no camera is opened on it again.
const char* s_hungIn = nullptr;

std::atomic<void (*)(CameraHookPoint, uint64_t)> s_hook{nullptr};

void hook(CameraHookPoint point, uint64_t number) {
  if (auto h = s_hook.load(std::memory_order_acquire)) h(point, number);
}

struct HandlerScope {
  HandlerScope() { s_inHandlers.fetch_add(1, std::memory_order_seq_cst); }
  ~HandlerScope() { s_inHandlers.fetch_sub(1, std::memory_order_seq_cst); }
};

// Counts a call on the camera as under way, so that close waits for it to return before
// it frees the camera. The last to return wakes close, under the lock: once close holds
// the lock again, nothing of this call touches the camera any more.
void endCall(BrenvikCamera* cam) {
  if (--cam->calls == 0 && cam->closing) cam->idle.notify_all();
}
struct CallScope {
  BrenvikCamera* cam;
  explicit CallScope(const BrenvikCamera* camera) : cam(const_cast<BrenvikCamera*>(camera)) {
    std::lock_guard<std::mutex> hold(cam->lock);
    ++cam->calls;
  }
  ~CallScope() {
    std::lock_guard<std::mutex> hold(cam->lock);
    endCall(cam);
  }
};
// The same for a call that holds the lock (through `hold`) from start to end.
struct LockedCallScope {
  BrenvikCamera* cam;
  explicit LockedCallScope(BrenvikCamera* camera) : cam(camera) { ++cam->calls; }
  ~LockedCallScope() { endCall(cam); }
};

// Puts a slot into place among the waiting ones, by number.
void publish(BrenvikCamera* cam, Slot* slot) {
  auto at = std::upper_bound(cam->waiting.begin(), cam->waiting.end(), slot,
                             [](const Slot* x, const Slot* y) { return x->number < y->number; });
  cam->waiting.insert(at, slot);
}

// A slot for an arriving frame, under the lock: a free one while the queue has room;
// when it is full, the oldest waiting frame's in keep-newest mode (that frame is lost),
// otherwise none.
Slot* claimSlot(BrenvikCamera* cam) {
  if (cam->waiting.size() < cam->runQueue)
    for (const std::unique_ptr<Slot>& s : cam->slots)
      if (s->use == Slot::Free) return s.get();
  if (!cam->runKeepNewest || cam->waiting.empty()) return nullptr;
  Slot* oldest = cam->waiting.front();
  cam->waiting.erase(cam->waiting.begin());
  ++cam->counts.lost;
  return oldest;
}

// Whether the oldest waiting frame can be handed out: frames go out in number order, so
// not while an earlier one is still being copied. After a hang, frames still being copied
// will be lost, and are not waited for.
bool frameReady(const BrenvikCamera* cam) {
  if (cam->waiting.empty()) return false;
  if (cam->state == State::Hung) return true;
  const uint64_t first = cam->waiting.front()->number;
  return std::none_of(cam->filling.begin(), cam->filling.end(), [first](uint64_t n) { return n < first; });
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

// `text` in UTF-8 into `message`, cut between characters when it does not fit.
void copyMessage(const std::string& text, char* message, size_t size) {
  if (message == nullptr || size == 0) return;
  const std::string utf8 = validUtf8(text);  // a file's names and a path's bytes may be any
  size_t length = std::min(utf8.size(), size - 1);
  while (length < utf8.size() && length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  std::memcpy(message, utf8.data(), length);
  message[length] = '\0';
}

std::string hungMessage() {
  return std::string("the camera SDK hung in ") + s_hungIn +
         " earlier in this process and can't be called again: restart the process to use the camera";
}

// Empties the queue and the frames held for a new run, under the lock. The slots stay
// for reuse, except one that a handler of the last run still fills: that one is set
// aside for its handler to free, never written over or freed under it.
void resetQueue(BrenvikCamera* cam) {
  ++cam->run;
  const size_t want = cam->queueFrames + kHeldSlots;
  std::vector<std::unique_ptr<Slot>> kept;
  kept.reserve(want);
  for (std::unique_ptr<Slot>& s : cam->slots) {
    if (s->use == Slot::Filling) {
      cam->leftovers.push_back(std::move(s));
    } else if (kept.size() < want) {
      s->use = Slot::Free;
      kept.push_back(std::move(s));
    }
  }
  while (kept.size() < want) kept.push_back(std::make_unique<Slot>());
  cam->slots = std::move(kept);
  cam->runQueue = cam->queueFrames;
  cam->runKeepNewest = cam->keepNewest;
  cam->waiting.clear();
  cam->filling.clear();
  cam->nextNumber = 0;
  cam->lastHanded = -1;
  cam->counts = BrenvikCounts{};
  cam->startReturned = false;
  cam->accepting = true;
  cam->nullFrames = cam->refused = cam->distanceEvents = cam->distanceErrors = 0;
}

// Whether the settings may change now: not while the camera runs, hung or closes.
bool settable(BrenvikCamera* cam) {
  std::lock_guard<std::mutex> hold(cam->lock);
  return (cam->state == State::Opened || cam->state == State::Stopped) && !cam->closing;
}

// A Start or Stop that did not return in time: the SDK is stuck. Waiters are woken (they
// check the state under the lock, so none can miss it), frames from now on are lost, and
// the process opens no camera again.
void declareHung(BrenvikCamera* cam, const char* call) {
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    cam->state = State::Hung;
    cam->accepting = false;
    cam->arrived.notify_all();
  }
  std::lock_guard<std::mutex> hold(s_openLock);
  if (s_hungIn == nullptr) s_hungIn = call;
}

// Run on the thread that called the SDK's Stop, the moment it returned: from then on
// frames are lost, whenever the caller's thread notices. Reaches the camera as a handler
// does, since a Stop that returns after its time limit may find it closed.
void onStopReturned(const BrenvikCamera* stopped, uint64_t run) {
  HandlerScope scope;
  BrenvikCamera* cam = s_camera.load(std::memory_order_seq_cst);
  if (cam == nullptr || cam != stopped) return;
  std::lock_guard<std::mutex> hold(cam->lock);
  if (cam->run == run && cam->state == State::Running) {
    cam->accepting = false;
    cam->arrived.notify_all();
  }
}

// Calls the SDK's Stop within `timeoutMs`, with `control` held.
int stopRunning(BrenvikCamera* cam, uint32_t timeoutMs) {
  uint64_t run;
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    if (cam->state != State::Running) return BRENVIK_WRONG_STATE;
    run = cam->run;
  }
  auto stop = cam->sdk.Stop;
  CallOutcome outcome;
  int64_t waited;
  const bool returned = callWithin(
      [stop, cam, run] {
        stop();
        onStopReturned(cam, run);
        return 0u;
      },
      timeoutMs, kSteadyClock, &outcome, &waited);
  if (!returned) {
    declareHung(cam, "Stop");
    return BRENVIK_TIMEOUT;
  }
  std::lock_guard<std::mutex> hold(cam->lock);
  cam->accepting = false;
  cam->state = State::Stopped;
  cam->arrived.notify_all();
  // Frames handed out stay readable until the next start: nothing writes into them.
  return BRENVIK_OK;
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
  // The run this frame came in: the handler may take the queue only after a restart.
  const uint64_t run = cam->run.load(std::memory_order_seq_cst);
  Slot* s;
  uint64_t number;
  hook(CameraHookPoint::Entered, 0);
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    if (run != cam->run) return;  // a frame of a run that is over, whose counts are gone: none of the new run's
    number = cam->nextNumber++;
    ++cam->counts.received;
    s = cam->accepting ? claimSlot(cam) : nullptr;  // not accepting: Stop returned, or the SDK hung
    if (s == nullptr) {
      ++cam->counts.lost;
      return;
    }
    s->use = Slot::Filling;
    s->number = number;
    s->run = run;
    cam->filling.push_back(number);
  }
  hook(CameraHookPoint::BeforeCopy, number);
  bool copied = true;
  if (bytes > s->capacity) {
    s->bytes.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
    s->capacity = s->bytes ? bytes : 0;
    copied = s->bytes != nullptr;
  }
  if (copied && bytes > 0) std::memcpy(s->bytes.get(), data, static_cast<size_t>(bytes));
  s->a = a, s->b = b, s->c = c;
  s->enteredNs = entered;
  bool published = false;
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    if (s->run != cam->run) {
      // The camera was started again meanwhile: this frame's run, and its counts, are
      // over. Its slot was set aside for this call to free.
      auto leftover = std::find_if(cam->leftovers.begin(), cam->leftovers.end(),
                                   [s](const std::unique_ptr<Slot>& l) { return l.get() == s; });
      if (leftover != cam->leftovers.end()) cam->leftovers.erase(leftover);
    } else {
      cam->filling.erase(std::find(cam->filling.begin(), cam->filling.end(), number));
      published = copied && cam->state != State::Hung;  // not whole before the hang: lost
      if (published) {
        s->use = Slot::Waiting;
        publish(cam, s);
      } else {
        s->use = Slot::Free;
        ++cam->counts.lost;
      }
      cam->arrived.notify_all();
    }
  }
  if (published) hook(CameraHookPoint::Published, number);
  hook(CameraHookPoint::Finished, number);
}

std::string cameraLibraryPath(const BrenvikCamera* camera) {
  return camera->library ? modulePath(camera->library) : std::string();
}

int takeFramesUntilStopped(BrenvikCamera* camera, uint32_t waitMs, const std::function<void(const BrenvikFrame&)>& take,
                           const std::function<bool()>& goOn) {
  for (;;) {
    BrenvikFrame frame;
    const int status = brenvik_camera_wait_frame(camera, waitMs, &frame);
    if (status == BRENVIK_OK) take(frame);
    if (status != BRENVIK_OK && status != BRENVIK_TIMEOUT) return status;
    if (!goOn()) return -1;
  }
}

int openCameraOnSdk(const SdkEntryPoints& sdk, BrenvikCamera** camera) {
  std::lock_guard<std::mutex> hold(s_openLock);
  if (s_open || s_hungIn != nullptr) return BRENVIK_WRONG_STATE;
  *camera = new BrenvikCamera;
  (*camera)->sdk = sdk;
  s_open = true;
  return BRENVIK_OK;
}

void setCameraTestHook(void (*h)(CameraHookPoint, uint64_t)) { s_hook.store(h, std::memory_order_release); }

extern "C" {

int brenvik_camera_open(const char* sdk_path, BrenvikCamera** camera, char* message, size_t message_size) {
  copyMessage("", message, message_size);
  if (camera == nullptr) return BRENVIK_BAD_ARGUMENT;
  *camera = nullptr;
  if (sdk_path != nullptr && (*sdk_path == '\0' || !utf8Path(sdk_path).is_absolute())) {
    copyMessage("the SDK's path must be absolute", message, message_size);
    return BRENVIK_BAD_ARGUMENT;
  }
  std::lock_guard<std::mutex> hold(s_openLock);
  if (s_hungIn != nullptr) {
    copyMessage(hungMessage(), message, message_size);
    return BRENVIK_WRONG_STATE;
  }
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
  CallScope call(camera);
  std::lock_guard<std::mutex> hold(camera->control);
  if (!settable(camera)) return BRENVIK_WRONG_STATE;
  camera->queueFrames = frames;
  camera->keepNewest = keep_newest == 1;
  return BRENVIK_OK;
}

int brenvik_camera_set_unit_mode(BrenvikCamera* camera, int32_t mode) {
  if (camera == nullptr) return BRENVIK_BAD_ARGUMENT;
  CallScope call(camera);
  std::lock_guard<std::mutex> hold(camera->control);
  if (!settable(camera)) return BRENVIK_WRONG_STATE;
  camera->unitMode = mode;
  return BRENVIK_OK;
}

int brenvik_camera_set_temp_boundary(BrenvikCamera* camera, double low, double high, double reference) {
  if (camera == nullptr) return BRENVIK_BAD_ARGUMENT;
  CallScope call(camera);
  std::lock_guard<std::mutex> hold(camera->control);
  if (!settable(camera)) return BRENVIK_WRONG_STATE;
  camera->boundary[0] = low, camera->boundary[1] = high, camera->boundary[2] = reference;
  return BRENVIK_OK;
}

int brenvik_camera_start(BrenvikCamera* camera, uint32_t timeout_ms, uint8_t* start_result) {
  if (camera == nullptr || timeout_ms == 0) return BRENVIK_BAD_ARGUMENT;
  CallScope call(camera);
  std::lock_guard<std::mutex> hold(camera->control);
  {
    std::lock_guard<std::mutex> queue(camera->lock);
    if ((camera->state != State::Opened && camera->state != State::Stopped) || camera->closing)
      return BRENVIK_WRONG_STATE;
    resetQueue(camera);
    camera->state = State::Running;
  }
  s_camera.store(camera, std::memory_order_seq_cst);
  const SdkEntryPoints& sdk = camera->sdk;
  sdk.SetUnitMode(camera->unitMode);
  sdk.SetTempBoundary(camera->boundary[0], camera->boundary[1], camera->boundary[2]);
  registerHandlers(sdk, onCameraFrame, onCameraDistance, onCameraDistanceError);

  CallOutcome outcome;
  int64_t waited;
  if (!startWithin(sdk, timeout_ms, kSteadyClock, &outcome, &waited)) {
    declareHung(camera, "Start");
    return BRENVIK_TIMEOUT;
  }
  if (start_result != nullptr) *start_result = static_cast<uint8_t>(outcome.result);
  // Frames are timed from the moment this call returns, the last thing it does: a
  // caller's own clock read just after the return is the same moment.
  std::lock_guard<std::mutex> queue(camera->lock);
  camera->startReturnedNs = steadyNowNs();
  camera->startReturned = true;
  return BRENVIK_OK;
}

int brenvik_camera_wait_frame(BrenvikCamera* camera, uint32_t timeout_ms, BrenvikFrame* frame) {
  if (camera == nullptr || frame == nullptr) return BRENVIK_BAD_ARGUMENT;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> hold(camera->lock);
  LockedCallScope call(camera);
  if (camera->state == State::Opened) return BRENVIK_WRONG_STATE;  // never started
  for (bool timedOut = false;;) {
    if (camera->closing) return BRENVIK_STOPPED;
    if (frameReady(camera)) break;
    if (camera->state == State::Hung) return BRENVIK_WRONG_STATE;
    if (!camera->accepting && camera->filling.empty()) return BRENVIK_STOPPED;  // and none waits
    if (timedOut || timeout_ms == 0) return BRENVIK_TIMEOUT;
    hook(CameraHookPoint::BeforeSleep, 0);
    timedOut = camera->arrived.wait_until(hold, deadline) == std::cv_status::timeout;
    hook(CameraHookPoint::Woken, 0);
  }
  // This thread's previous frame goes back to the free slots; one that came to nothing
  // leaves it, so that a viewer can go on showing it.
  const std::thread::id me = std::this_thread::get_id();
  for (const std::unique_ptr<Slot>& held : camera->slots)
    if (held->use == Slot::Held && held->holder == me) held->use = Slot::Free;
  Slot& s = *camera->waiting.front();
  camera->waiting.erase(camera->waiting.begin());
  s.use = Slot::Held;
  s.holder = me;
  frame->data = s.bytes ? s.bytes.get() : kNoBytes;
  frame->a = s.a, frame->b = s.b, frame->c = s.c;
  frame->number = s.number;
  // Frames that came while Start ran are timed from its return once it has returned.
  frame->time_ns = s.enteredNs - (camera->startReturned ? camera->startReturnedNs : steadyNowNs());
  frame->lost_before = s.number - static_cast<uint64_t>(camera->lastHanded + 1);
  camera->lastHanded = static_cast<int64_t>(s.number);
  ++camera->counts.handed_out;
  return BRENVIK_OK;
}

int brenvik_camera_read_temperature(BrenvikCamera* camera, int32_t x, int32_t y, unsigned char record[64]) {
  if (camera == nullptr || record == nullptr) return BRENVIK_BAD_ARGUMENT;
  CallScope call(camera);
  {
    std::lock_guard<std::mutex> hold(camera->lock);
    if (camera->state == State::Hung || camera->closing) return BRENVIK_WRONG_STATE;
  }
  readTemperatureRecord(camera->sdk, x, y, record);
  return BRENVIK_OK;
}

int brenvik_camera_stop(BrenvikCamera* camera, uint32_t timeout_ms) {
  if (camera == nullptr || timeout_ms == 0) return BRENVIK_BAD_ARGUMENT;
  CallScope call(camera);
  std::lock_guard<std::mutex> hold(camera->control);
  return stopRunning(camera, timeout_ms);
}

void brenvik_camera_counts(const BrenvikCamera* camera, BrenvikCounts* counts) {
  if (camera == nullptr || counts == nullptr) return;
  CallScope call(camera);
  BrenvikCamera* cam = call.cam;
  {
    std::lock_guard<std::mutex> hold(cam->lock);
    *counts = cam->counts;
  }
  counts->null_frames = cam->nullFrames;
  counts->refused = cam->refused;
  counts->distance_events = cam->distanceEvents;
  counts->distance_errors = cam->distanceErrors;
}

int brenvik_camera_sdk_path(const BrenvikCamera* camera, char* buffer, size_t size) {
  if (camera == nullptr || buffer == nullptr || size == 0) return BRENVIK_BAD_ARGUMENT;
  CallScope call(camera);
  // The path as the system names the file, byte for byte: a path cut short, or with bytes
  // that are no UTF-8 replaced, would name another file.
  const std::string path = cameraLibraryPath(camera);
  const bool fits = path.size() < size;
  const size_t length = fits ? path.size() : 0;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return fits ? BRENVIK_OK : BRENVIK_BAD_ARGUMENT;
}

// Wakes the waiters, stops a running camera, waits for every call under way to return,
// then frees: in this order, so that no call under way finds the camera gone.
void brenvik_camera_close(BrenvikCamera* camera) {
  if (camera == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(camera->lock);
    camera->closing = true;
    camera->arrived.notify_all();
  }
  {
    std::lock_guard<std::mutex> hold(camera->control);  // after a start or stop under way
    stopRunning(camera, kCloseStopMs);                  // nothing to do unless it runs
  }
  {
    std::unique_lock<std::mutex> hold(camera->lock);
    camera->idle.wait(hold, [camera] { return camera->calls == 0; });
  }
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
