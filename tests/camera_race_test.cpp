// The camera session where the SDK's threads, the caller's threads and the SDK's calls
// meet at the worst moment: each race is made to happen the same way every time, through
// the session's test hook, which holds a thread at a chosen point until the test lets it
// go. And the SDK hanging: after a hang the process refuses every camera, so those tests
// need a process of their own each (ctest gives them one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "camera/session.h"
#include "camera_support.h"

namespace {

using std::chrono::milliseconds;

// The hook's state: which call to hold, and what has been seen.
struct Hold {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;  // the next call at `point` with `number` is held
  CameraHookPoint point = CameraHookPoint::BeforeCopy;
  uint64_t number = 0;
  milliseconds limit{60000};  // how long a held thread waits to be let go, at most
  bool reached = false, released = false, finished = false;
  std::thread::id held;
  std::set<uint64_t> published;
  int sleepers = 0;
} g;

void onHook(CameraHookPoint point, uint64_t number) {
  std::unique_lock<std::mutex> hold(g.lock);
  if (point == CameraHookPoint::Published) g.published.insert(number);
  if (point == CameraHookPoint::BeforeSleep) ++g.sleepers;
  if (point == CameraHookPoint::Finished && g.reached && std::this_thread::get_id() == g.held) g.finished = true;
  if (g.armed && point == g.point && number == g.number) {
    g.armed = false;
    g.reached = true;
    g.held = std::this_thread::get_id();
    g.changed.notify_all();
    g.changed.wait_for(hold, g.limit, [] { return g.released; });
  }
  g.changed.notify_all();
}

// Sets the hook for one test, holding the first call at `point` for frame `number`;
// lets it go and takes the hook away at the end.
class Hooked {
 public:
  Hooked(CameraHookPoint point, uint64_t number, milliseconds limit = milliseconds(60000)) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.armed = true;
    g.point = point;
    g.number = number;
    g.limit = limit;
    g.reached = g.released = g.finished = false;
    g.published.clear();
    g.sleepers = 0;
    setCameraTestHook(onHook);
  }
  ~Hooked() {
    release();
    setCameraTestHook(nullptr);
  }
  template <class Condition>
  bool await(Condition condition) {
    std::unique_lock<std::mutex> hold(g.lock);
    return g.changed.wait_for(hold, std::chrono::seconds(10), condition);
  }
  bool reached() {
    return await([] { return g.reached; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(g.lock);
    g.released = true;
    g.armed = false;
    g.changed.notify_all();
  }
};

// Hangs poison the process for every camera after them: a test that needs a camera of
// its own is skipped once one has hung here (run alone, as ctest runs each, it never is).
bool s_hungHere = false;
#define SKIP_AFTER_A_HANG() \
  if (s_hungHere) GTEST_SKIP() << "the SDK hung earlier in this process; run this test alone"

// Frames of this size from one delivery thread, as fast as it can, whose Stop returns at
// once and leaves its delivery thread to end after the frame in hand.
Environment earlyStop(const char* framesPerStart, const char* threads = "1") {
  return {{"BRENVIK_SIM_FPS", "0"},
          {"BRENVIK_SIM_FRAMES", framesPerStart},
          {"BRENVIK_SIM_THREADS", threads},
          {"BRENVIK_SIM_WIDTH", "64"},
          {"BRENVIK_SIM_HEIGHT", "48"},
          {"BRENVIK_SIM_STOP_RETURNS_EARLY", "1"},
          {"BRENVIK_SIM_FRAMES_IN_START", "0"}};
}

// Starts the camera, holds the SDK's thread in the copy of frame 0 (as `hook` says), and
// stops the camera while it is held there.
void stopWhileFrameZeroIsCopied(BrenvikCamera* camera, Hooked& hook) {
  ASSERT_EQ(brenvik_camera_start(camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_TRUE(hook.reached());
  ASSERT_EQ(brenvik_camera_stop(camera, 5000), BRENVIK_OK);
}

struct RestartCase {
  const char* name;
  uint32_t queue;  // for the second start; the first has 16
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class CameraRestart : public ::testing::TestWithParam<RestartCase> {};

// Stop returns while the SDK's thread still copies frame 0; the camera is started again
// (with the same queue or another) before that copy ends. The copy neither lands in freed
// memory nor counts in the new run: the new run has its three frames, numbered from 0,
// each once.
TEST_P(CameraRestart, AFrameStillBeingCopiedStaysInItsOwnRun) {
  SKIP_AFTER_A_HANG();
  const RestartCase& c = GetParam();
  Settings s(earlyStop("3"));
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  Hooked hook(CameraHookPoint::BeforeCopy, 0);
  ASSERT_NO_FATAL_FAILURE(stopWhileFrameZeroIsCopied(open.camera, hook));
  ASSERT_EQ(brenvik_camera_set_queue(open.camera, c.queue, 0), BRENVIK_OK);
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_TRUE(receivedAtLeast(open.camera, 3));
  hook.release();
  ASSERT_TRUE(hook.await([] { return g.finished; }));
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);

  int status;
  const std::vector<BrenvikFrame> frames = drain(open.camera, &status);
  EXPECT_EQ(status, BRENVIK_STOPPED);
  ASSERT_EQ(frames.size(), 3u);
  for (uint64_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k].number, k);
    EXPECT_EQ(frames[k].lost_before, 0u);
  }
  const BrenvikCounts counts = countsOf(open.camera);
  EXPECT_EQ(counts.received, 3u);
  EXPECT_EQ(counts.handed_out, 3u);
  EXPECT_EQ(counts.lost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraRestart,
                         ::testing::Values(RestartCase{"same_queue", 16}, RestartCase{"smaller_queue", 4},
                                           RestartCase{"larger_queue", 256}),
                         RowName());

// The SDK's thread enters the handler with a frame of the last run, but takes the queue
// only once the camera has been started again: that frame is not one of the new run's,
// neither handed out (as its frame 0) nor counted.
TEST(CameraRace, AFrameEnteredBeforeARestartIsNotOneOfTheNewRun) {
  SKIP_AFTER_A_HANG();
  Settings s({{"BRENVIK_SIM_FRAMES", "0"}, {"BRENVIK_SIM_FRAMES_IN_START", "0"}});  // the simulator sends nothing
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  Hooked hook(CameraHookPoint::Entered, 0);
  std::thread late([] {
    unsigned char bytes[8 * 4 * 3] = {};
    onCameraFrame(bytes, 8, 4, 3);  // as the SDK's thread would
  });
  ASSERT_TRUE(hook.reached());
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  hook.release();
  late.join();
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  int status;
  EXPECT_EQ(drain(open.camera, &status).size(), 0u);
  EXPECT_EQ(status, BRENVIK_STOPPED);
  const BrenvikCounts counts = countsOf(open.camera);
  EXPECT_EQ(counts.received, 0u);
  EXPECT_EQ(counts.lost, 0u);
}

// A frame that came before Stop returned and is still being copied is handed out before
// wait_frame says STOPPED: a waiter gets it once the copy ends, and until then a call
// that does not wait hears TIMEOUT, not STOPPED.
TEST(CameraRace, StoppedOnlyOnceEveryFrameBeforeStopIsHandedOut) {
  SKIP_AFTER_A_HANG();
  Settings s(earlyStop("1"));
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  Hooked hook(CameraHookPoint::BeforeCopy, 0);
  ASSERT_NO_FATAL_FAILURE(stopWhileFrameZeroIsCopied(open.camera, hook));
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_TIMEOUT);
  int waited = -1;
  BrenvikFrame got{};
  std::thread waiter([&] { waited = brenvik_camera_wait_frame(open.camera, 10000, &got); });
  hook.release();
  waiter.join();
  EXPECT_EQ(waited, BRENVIK_OK);
  EXPECT_EQ(got.number, 0u);
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_STOPPED);
  const BrenvikCounts counts = countsOf(open.camera);
  EXPECT_EQ(counts.received, 1u);
  EXPECT_EQ(counts.handed_out, 1u);
}

// What a command that stops the camera takes after Stop: the frame that came before Stop
// returned is still being copied when the first wait times out, and is taken all the
// same; only STOPPED ends the taking.
TEST(CameraRace, TakingFramesUntilStoppedOutwaitsACopyThatOutlastsAWait) {
  SKIP_AFTER_A_HANG();
  Settings s(earlyStop("1"));
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  Hooked hook(CameraHookPoint::BeforeCopy, 0);
  ASSERT_NO_FATAL_FAILURE(stopWhileFrameZeroIsCopied(open.camera, hook));
  std::vector<uint64_t> taken;
  int waits = 0;
  const int ended = takeFramesUntilStopped(
      open.camera, 10, [&](const BrenvikFrame& frame) { taken.push_back(frame.number); },
      [&] {
        // The first wait has timed out with frame 0 held in its copy: let the copy end.
        if (++waits == 1) {
          EXPECT_TRUE(taken.empty());
          hook.release();
        }
        return waits < 100000;
      });
  EXPECT_EQ(ended, BRENVIK_STOPPED);
  EXPECT_EQ(taken, std::vector<uint64_t>{0});
}

// Frame 1 waits while frame 0, from another SDK thread, is still being copied: a call
// that does not wait returns at once instead of spinning until the copy ends (which,
// held here, would be never: the hold gives up after ten seconds), and frames still go
// out in order.
TEST(CameraRace, ZeroTimeoutDoesNotWaitForAnEarlierFrame) {
  SKIP_AFTER_A_HANG();
  Settings s(earlyStop("1", "2"));
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  Hooked hook(CameraHookPoint::BeforeCopy, 0, milliseconds(10000));
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_TRUE(hook.reached());
  ASSERT_TRUE(hook.await([] { return g.published.count(1) == 1; }));
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_TIMEOUT);
  hook.release();
  ASSERT_EQ(brenvik_camera_wait_frame(open.camera, 5000, &frame), BRENVIK_OK);
  EXPECT_EQ(frame.number, 0u);
  ASSERT_EQ(brenvik_camera_wait_frame(open.camera, 5000, &frame), BRENVIK_OK);
  EXPECT_EQ(frame.number, 1u);
}

struct CloseCase {
  const char* name;
  bool stopUnderWay;  // a third thread is inside a slow Stop when close is called
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CameraClose : public ::testing::TestWithParam<CloseCase> {};

// Close while two threads wait for frames (and maybe a third is inside a slow Stop): the
// waiters are woken with STOPPED, the stop ends, and only then is the camera freed. One
// waiter is held for a while just after it wakes, still inside wait_frame.
TEST_P(CameraClose, WakesWaitersAndWaitsForCallsUnderWay) {
  SKIP_AFTER_A_HANG();
  const CloseCase& c = GetParam();
  TempDir scratch;
  const fs::path trace = scratch.path() / "trace.txt";
  Settings s({{"BRENVIK_SIM_FRAMES", "0"}, {"BRENVIK_SIM_STOP_MS", "300"}, {"BRENVIK_SIM_TRACE", trace.string()}});
  BrenvikCamera* camera = nullptr;
  char message[256];
  ASSERT_EQ(brenvik_camera_open(kSim.c_str(), &camera, message, sizeof message), BRENVIK_OK) << message;
  ASSERT_EQ(brenvik_camera_start(camera, 5000, nullptr), BRENVIK_OK);
  Hooked hook(CameraHookPoint::Woken, 0, milliseconds(300));
  int waited[2] = {-1, -1};
  std::vector<std::thread> threads;
  for (int& status : waited)
    threads.emplace_back([camera, &status] {
      BrenvikFrame frame;
      status = brenvik_camera_wait_frame(camera, 30000, &frame);
    });
  ASSERT_TRUE(hook.await([] { return g.sleepers >= 2; }));
  int stopped = BRENVIK_OK;
  if (c.stopUnderWay) {
    threads.emplace_back([camera, &stopped] { stopped = brenvik_camera_stop(camera, 5000); });
    for (int i = 0; i < 10000 && readFile(trace).find("Stop") == std::string::npos; ++i)
      std::this_thread::sleep_for(milliseconds(1));
  }
  brenvik_camera_close(camera);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(waited[0], BRENVIK_STOPPED);
  EXPECT_EQ(waited[1], BRENVIK_STOPPED);
  EXPECT_EQ(stopped, BRENVIK_OK);
  // Another camera may be opened once it is closed.
  Open again;
  EXPECT_EQ(again.status, BRENVIK_OK) << again.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraClose,
                         ::testing::Values(CloseCase{"waiters", false}, CloseCase{"waiters_and_a_stop", true}),
                         RowName());

// --- The SDK hangs -------------------------------------------------------------------

struct HungCase {
  const char* name;
  const char* variable;  // the simulator's setting that makes the call hang
  bool hangsInStart;
};
void PrintTo(const HungCase& c, std::ostream* os) { *os << c.name; }

class CameraHung : public ::testing::TestWithParam<HungCase> {
 protected:
  void SetUp() override { SKIP_AFTER_A_HANG(); }
  // Starts (and, unless Start is the one to hang, stops) the open camera until the call
  // hangs; its status.
  int hang(const HungCase& c, BrenvikCamera* camera) {
    s_hungHere = true;
    int status = brenvik_camera_start(camera, 500, nullptr);
    if (!c.hangsInStart && status == BRENVIK_OK) status = brenvik_camera_stop(camera, 500);
    return status;
  }
};

TEST_P(CameraHung, TimesOutWithinItsLimitAndRefusesEverythingAfter) {
  const HungCase& c = GetParam();
  Settings s({{c.variable, "-1"}, {"BRENVIK_SIM_FPS", "50"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  const auto begin = std::chrono::steady_clock::now();
  const int status = hang(c, open.camera);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(status, BRENVIK_TIMEOUT);
  EXPECT_GE(seconds, 0.5);
  EXPECT_LT(seconds, 1.5);
  int drained;
  drain(open.camera, &drained);
  unsigned char record[64];
  EXPECT_EQ(drained, BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_read_temperature(open.camera, 1, 1, record), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_stop(open.camera, 500), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_start(open.camera, 500, nullptr), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_set_queue(open.camera, 4, 0), BRENVIK_WRONG_STATE);
}

// After a hang the SDK is stuck: closing that camera does not make the process's SDK
// usable again. Every later open is refused, and nothing calls the SDK any more.
TEST_P(CameraHung, LaterOpensAreRefusedAndTheSdkIsNeverCalledAgain) {
  const HungCase& c = GetParam();
  TempDir scratch;
  const fs::path trace = scratch.path() / "trace.txt";
  Settings s({{c.variable, "-1"}, {"BRENVIK_SIM_FPS", "50"}, {"BRENVIK_SIM_TRACE", trace.string()}});
  BrenvikCamera* camera = nullptr;
  char message[256];
  ASSERT_EQ(brenvik_camera_open(kSim.c_str(), &camera, message, sizeof message), BRENVIK_OK) << message;
  ASSERT_EQ(hang(c, camera), BRENVIK_TIMEOUT);
  brenvik_camera_close(camera);
  const std::string calls = readFile(trace);

  BrenvikCamera* again = nullptr;
  EXPECT_EQ(brenvik_camera_open(kSim.c_str(), &again, message, sizeof message), BRENVIK_WRONG_STATE);
  EXPECT_EQ(again, nullptr);
  EXPECT_NE(std::string(message).find(c.hangsInStart ? "hung in Start" : "hung in Stop"), std::string::npos) << message;
  EXPECT_NE(std::string(message).find("restart the process"), std::string::npos) << message;
  SdkEntryPoints sdk{};
  SdkBinding binding;
  ASSERT_EQ(bindSdkFile(kSim, &sdk, &binding), 0);
  EXPECT_EQ(openCameraOnSdk(sdk, &again), BRENVIK_WRONG_STATE);
  brenvik_camera_close(again);
  EXPECT_EQ(readFile(trace), calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraHung,
                         ::testing::Values(HungCase{"start", "BRENVIK_SIM_START_MS", true},
                                           HungCase{"stop", "BRENVIK_SIM_STOP_MS", false}),
                         RowName());

// A thread that is about to sleep in wait_frame when Stop hangs is woken by the hang
// (WRONG_STATE), however the two meet. Here the SDK's Stop is under way before the waiter
// comes; the waiter is then held at the brink of its sleep (under the queue's lock) for
// longer than Stop's limit, so that the hang is declared while it is held there. (On a
// loaded machine the hang may come before the waiter does: it must say WRONG_STATE then
// too.)
TEST(CameraHangs, AWaiterAboutToSleepIsWokenByAHungStop) {
  SKIP_AFTER_A_HANG();
  TempDir scratch;
  const fs::path trace = scratch.path() / "trace.txt";
  Settings s({{"BRENVIK_SIM_FRAMES", "0"}, {"BRENVIK_SIM_STOP_MS", "-1"}, {"BRENVIK_SIM_TRACE", trace.string()}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  s_hungHere = true;
  int stopped = -1;
  std::thread stopper([&] { stopped = brenvik_camera_stop(open.camera, 100); });
  for (int i = 0; i < 10000 && readFile(trace).find("Stop") == std::string::npos; ++i)
    std::this_thread::sleep_for(milliseconds(1));
  Hooked hook(CameraHookPoint::BeforeSleep, 0, milliseconds(1000));
  int waited = -1;
  const auto begin = std::chrono::steady_clock::now();
  std::thread waiter([&] {
    BrenvikFrame frame;
    waited = brenvik_camera_wait_frame(open.camera, 30000, &frame);
  });
  waiter.join();
  const auto took = std::chrono::steady_clock::now() - begin;
  stopper.join();
  EXPECT_EQ(stopped, BRENVIK_TIMEOUT);
  EXPECT_EQ(waited, BRENVIK_WRONG_STATE);
  EXPECT_LT(took, std::chrono::seconds(20));  // woken by the hang, not by the end of its 30 s
}

// Stop hangs with three frames waiting: they are handed out, then WRONG_STATE; a frame
// the stuck SDK sends after the hang is counted as lost.
TEST(CameraHangs, FramesWholeBeforeAHungStopAreHandedOut) {
  SKIP_AFTER_A_HANG();
  Settings s({{"BRENVIK_SIM_FPS", "0"},
              {"BRENVIK_SIM_FRAMES", "3"},
              {"BRENVIK_SIM_WIDTH", "8"},
              {"BRENVIK_SIM_HEIGHT", "4"},
              {"BRENVIK_SIM_STOP_MS", "-1"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_TRUE(receivedAtLeast(open.camera, 3));
  s_hungHere = true;
  ASSERT_EQ(brenvik_camera_stop(open.camera, 100), BRENVIK_TIMEOUT);
  unsigned char late[8 * 4 * 3] = {};
  onCameraFrame(late, 8, 4, 3);  // as the SDK's thread would, stuck in Stop or not
  int status;
  const std::vector<BrenvikFrame> frames = drain(open.camera, &status);
  EXPECT_EQ(status, BRENVIK_WRONG_STATE);
  ASSERT_EQ(frames.size(), 3u);
  for (uint64_t k = 0; k < 3; ++k) EXPECT_EQ(frames[k].number, k);
  const BrenvikCounts counts = countsOf(open.camera);
  EXPECT_EQ(counts.received, 4u);
  EXPECT_EQ(counts.handed_out, 3u);
  EXPECT_EQ(counts.lost, 1u);
}

}  // namespace
