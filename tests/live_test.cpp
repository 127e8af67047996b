// The doctor's live check on a virtual clock, with a fake camera that delivers scripted
// frames as the clock moves on, and its findings judged from made-up results.
#include "doctor/live.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "test_support.h"
#include "virtual_clock.h"

namespace {

const int64_t kMs = 1000000;

// A frame of the script: when it comes, its dimensions, and its picture (each byte that
// value; 0 sends a null pointer).
struct Scripted {
  int64_t atMs;
  int32_t a, b, c;
  int picture;
};

std::atomic<int64_t> g_now{0};
std::vector<Scripted> g_script;
size_t g_next = 0;
IRFrameDelegate g_onFrame = nullptr;
DistanceErrorDelegate g_onDistanceError = nullptr;
std::vector<unsigned char> g_bytes;
int32_t g_probedX = -1, g_probedY = -1;
int g_reads = 0;

// Start and Stop return at once unless told to hang, until released.
std::mutex g_hangLock;
std::condition_variable g_release;
bool g_startHangs = false, g_stopHangs = false, g_released = false;

int64_t virtualNow(void) { return g_now; }

// Moves the virtual time on, delivering each scripted frame that falls due on the way.
void virtualSleep(DWORD milliseconds) {
  const int64_t until = g_now + int64_t{milliseconds} * kMs;
  while (g_next < g_script.size() && g_script[g_next].atMs * kMs <= until) {
    const Scripted& f = g_script[g_next++];
    g_now = std::max<int64_t>(g_now, f.atMs * kMs);
    const int64_t bytes = frameBytes(f.a, f.b, f.c);
    g_bytes.assign(static_cast<size_t>(std::max<int64_t>(bytes, 1)), static_cast<unsigned char>(f.picture));
    if (g_onFrame) g_onFrame(f.picture ? g_bytes.data() : nullptr, f.a, f.b, f.c);
    if (f.picture < 0 && g_onDistanceError) g_onDistanceError(3);
  }
  g_now = until;
}

const LiveClock kVirtualClock = {virtualNow, virtualSleep, virtualWaitMs<virtualSleep>};

void waitIf(bool hangs) {
  std::unique_lock<std::mutex> hold(g_hangLock);
  g_release.wait(hold, [hangs] { return !hangs || g_released; });
}

uint8_t fakeStart() {
  waitIf(g_startHangs);
  return 7;
}
void fakeStop() { waitIf(g_stopHangs); }
void fakeSetFrame(IRFrameDelegate handler) { g_onFrame = handler; }
void fakeSetDistance(DistanceDelegate) {}
void fakeSetDistanceError(DistanceErrorDelegate handler) { g_onDistanceError = handler; }
void fakeRead(int32_t x, int32_t y, unsigned char* record) {
  g_probedX = x, g_probedY = y, ++g_reads;
  record[0] = 0xab;
}
void fakeBoundary(double, double, double) {}
void fakeUnit(int32_t) {}

const SdkEntryPoints kFakeSdk = {fakeStart, fakeStop,     fakeSetFrame, fakeSetDistance, fakeSetDistanceError,
                                 fakeRead,  fakeBoundary, fakeUnit};

class LiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000 * kMs;  // not zero: nothing may take the clock's zero for "never"
    g_script.clear();
    g_next = 0;
    g_onFrame = nullptr;
    g_onDistanceError = nullptr;
    g_probedX = g_probedY = -1;
    g_reads = 0;
    g_startHangs = g_stopHangs = g_released = false;
  }
  void TearDown() override {
    // Lets a call left hanging finish, so that no thread outlives the test's state.
    {
      std::lock_guard<std::mutex> hold(g_hangLock);
      g_released = true;
    }
    g_release.notify_all();
  }
  // Frames every `everyMs` from 1 s on (the clock's start), until `untilMs` after it.
  void frames(int64_t everyMs, int64_t untilMs, int32_t a = 4, int32_t b = 2, int32_t c = 3) {
    for (int64_t t = 0; t < untilMs; t += everyMs)
      g_script.push_back({1000 + t, a, b, c, static_cast<int>(1 + (t / everyMs) % 200)});
  }
  LiveResult run(int seconds = 2) {
    LiveOptions options;
    options.seconds = seconds;
    options.startTimeout = 1;
    options.stopTimeout = 1;
    return runLiveCheck(kFakeSdk, options, kVirtualClock);
  }
};

TEST_F(LiveRun, WatchesForTheGivenTimeAndReadsTheRecordAtTheFirstFramesCentre) {
  frames(100, 5000, 40, 30, 1);  // longer than watched: the rest comes before Stop returns or after
  const LiveResult r = run(2);
  ASSERT_TRUE(r.startReturned);
  EXPECT_EQ(r.startByte, 7u);
  ASSERT_TRUE(r.stopReturned);
  EXPECT_GE(r.watchedNs, 2000 * kMs);
  EXPECT_LT(r.watchedNs, 2010 * kMs);
  // Frames at 0, 100, ..., 2000 ms of the watch, give or take the poll that saw Start return.
  EXPECT_GE(r.frames.size(), 20u);
  EXPECT_LE(r.frames.size(), 22u);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(g_probedX, 20);
  EXPECT_EQ(g_probedY, 15);
  EXPECT_EQ(r.record[0], 0xab);
  // Frames delivered in the 300 ms after Stop returned are counted apart.
  EXPECT_GE(r.framesAfterStop, 2);
  EXPECT_LE(r.framesAfterStop, 3);
}

TEST_F(LiveRun, HungStartIsLeftBehindAtItsLimitAndNothingElseIsCalled) {
  g_startHangs = true;
  frames(100, 5000);
  const int64_t before = g_now;
  const LiveResult r = run(2);
  EXPECT_FALSE(r.startReturned);
  EXPECT_GE(g_now - before, 1000 * kMs);
  EXPECT_LT(g_now - before, 1010 * kMs);
  EXPECT_EQ(g_reads, 0);
  const std::vector<Check> checks = liveChecks(r, LiveOptions{2, 1, 1});
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].status, Status::Fail);
  EXPECT_EQ(checks[0].summary, "Start did not return within 1 s; nothing more was called in the SDK");
}

TEST_F(LiveRun, HungStopIsLeftBehindAtItsLimit) {
  g_stopHangs = true;
  frames(100, 5000);
  const LiveResult r = run(1);
  ASSERT_TRUE(r.startReturned);
  EXPECT_FALSE(r.stopReturned);
  EXPECT_GE(r.stopNs, 1000 * kMs);
  EXPECT_LT(r.stopNs, 1010 * kMs);
  const std::vector<Check> checks = liveChecks(r, LiveOptions{1, 1, 1});
  EXPECT_EQ(checks.back().name, "Stop");
  EXPECT_EQ(checks.back().status, Status::Fail);
}

TEST_F(LiveRun, NoFrameFailsAndLeavesTheRecordUnread) {
  const LiveResult r = run(1);
  EXPECT_TRUE(r.frames.empty());
  EXPECT_EQ(g_reads, 0);
  for (const Check& check : liveChecks(r, LiveOptions{1, 1, 1})) {
    if (check.name == "first frame") {
      EXPECT_EQ(check.status, Status::Fail) << check.summary;
    }
    if (check.name == "temperature") {
      EXPECT_EQ(check.status, Status::Warn) << check.summary;
    }
  }
}

// A camera of its own thread, delivering as fast as it can from Start until Stop, while
// the watch reads the frame log: every frame handed out before Stop returned is in the
// result, whole and in order. Run under ThreadSanitizer too.
std::atomic<bool> g_delivering{false};
std::atomic<int64_t> g_delivered{0};
std::thread g_camera;
std::atomic<int64_t> g_steps{0};

int64_t steppingNow(void) { return g_steps * kMs; }
void steppingSleep(DWORD milliseconds) {
  g_steps += milliseconds;
  std::this_thread::yield();
}

uint8_t threadStart() {
  g_delivering = true;
  g_camera = std::thread([] {
    std::vector<unsigned char> bytes(4 * 2 * 3);
    while (g_delivering) {
      const int64_t n = g_delivered;
      std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(n % 251));
      g_onFrame(bytes.data(), 4, 2, 3);
      ++g_delivered;
    }
  });
  // Some frames come before Start returns, however the threads are scheduled.
  while (g_delivered < 100) std::this_thread::yield();
  return 1;
}
void threadStop() {
  g_delivering = false;
  g_camera.join();
}

TEST(LiveFrameLog, FramesFromAnotherThreadWhileTheWatchReads) {
  g_delivered = 0;
  g_steps = 1000;
  SdkEntryPoints sdk = kFakeSdk;
  sdk.Start = threadStart;
  sdk.Stop = threadStop;
  LiveOptions options;
  options.seconds = 1;
  const LiveResult r = runLiveCheck(sdk, options, LiveClock{steppingNow, steppingSleep, virtualWaitMs<steppingSleep>});
  ASSERT_TRUE(r.startReturned);
  ASSERT_TRUE(r.stopReturned);
  EXPECT_EQ(static_cast<int64_t>(r.frames.size()) + r.unrecorded, g_delivered.load());
  ASSERT_FALSE(r.frames.empty());
  for (size_t i = 1; i < r.frames.size(); ++i) {
    EXPECT_TRUE(r.frames[i].hashed);
    EXPECT_GE(r.frames[i].ns, r.frames[i - 1].ns);
    // Frames 251 apart show the same picture; the next one never does.
    EXPECT_NE(r.frames[i].hash, r.frames[i - 1].hash) << i;
  }
  EXPECT_TRUE(r.recordRead);
}

// A made-up result: frames `everyMs` apart from the moment Start returned, with the
// changes a row asks for.
struct Finding {
  const char* name;
  int frames;
  int64_t everyMs;
  int gapAt;  // the frame that comes late, 0 for none
  int64_t gapMs;
  int nullFrom, nullTo;      // frames [from, to) without data
  int repeatFrom, repeatTo;  // frames [from, to) show the picture before them
  int resizeAt;              // from this frame on, another size; 0 for never
  int32_t resizedA;          // the width from then on
  int64_t distanceErrors, afterStop;
  const char* check;  // the check that shows it
  Status status;
  const char* summaryPart;
};
void PrintTo(const Finding& c, std::ostream* os) { *os << c.name; }

class LiveFinding : public ::testing::TestWithParam<Finding> {};

TEST_P(LiveFinding, ShowsInItsCheck) {
  const Finding& c = GetParam();
  LiveResult r;
  r.startReturned = r.stopReturned = r.recordRead = true;
  r.startedAt = 5000 * kMs;
  r.watchedNs = 5000 * kMs;
  r.distanceErrors = c.distanceErrors;
  r.framesAfterStop = c.afterStop;
  int64_t t = r.startedAt + 20 * kMs;
  for (int i = 0; i < c.frames; ++i) {
    t += (i == c.gapAt && c.gapAt > 0 ? c.gapMs : c.everyMs) * kMs;
    FrameRecord f = {t,
                     c.resizeAt && i >= c.resizeAt ? c.resizedA : 160,
                     120,
                     3,
                     false,
                     true,
                     static_cast<uint64_t>(i),
                     std::this_thread::get_id()};
    if (i >= c.repeatFrom && i < c.repeatTo) f.hash = static_cast<uint64_t>(c.repeatFrom - 1);
    if (i >= c.nullFrom && i < c.nullTo) f.null = true, f.hashed = false;
    r.frames.push_back(f);
  }
  bool seen = false;
  for (const Check& check : liveChecks(r, LiveOptions())) {
    if (check.name != c.check) {
      EXPECT_EQ(check.status, Status::Ok) << check.name << ": " << check.summary;
      continue;
    }
    seen = true;
    EXPECT_EQ(check.status, c.status) << check.summary;
    EXPECT_NE(check.summary.find(c.summaryPart), std::string::npos) << check.summary;
  }
  EXPECT_TRUE(seen) << c.check;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveFinding,
    ::testing::Values(Finding{.name = "steady",
                              .frames = 45,
                              .everyMs = 111,
                              .check = "frame rate",
                              .status = Status::Ok,
                              .summaryPart = "45 frames, 9.0 per second; between frames: least 111 ms, median 111 ms, "
                                             "95% within 111 ms, most 111 ms"},
                      Finding{.name = "dropped_frames",
                              .frames = 45,
                              .everyMs = 111,
                              .gapAt = 20,
                              .gapMs = 600,
                              .check = "frame rate",
                              .status = Status::Warn,
                              .summaryPart = "the longest gap is 5.4 times the median: frames were dropped or held up"},
                      Finding{.name = "gap_within_bounds",
                              .frames = 45,
                              .everyMs = 111,
                              .gapAt = 20,
                              .gapMs = 300,
                              .check = "frame rate",
                              .status = Status::Ok,
                              .summaryPart = "most 300 ms"},
                      Finding{
                          .name = "null_frames",
                          .frames = 45,
                          .everyMs = 111,
                          .nullFrom = 10,
                          .nullTo = 12,
                          .check = "null frames",
                          .status = Status::Warn,
                          .summaryPart = "2 of 45 frames came without data (a null pointer); the tool ignores them"},
                      Finding{.name = "two_in_a_row",
                              .frames = 45,
                              .everyMs = 111,
                              .repeatFrom = 11,
                              .repeatTo = 12,
                              .check = "repeated frames",
                              .status = Status::Ok,
                              .summaryPart = "1 frames repeated the picture before them"},
                      Finding{.name = "frozen_picture",
                              .frames = 45,
                              .everyMs = 111,
                              .repeatFrom = 11,
                              .repeatTo = 14,
                              .check = "repeated frames",
                              .status = Status::Warn,
                              .summaryPart = "frames 10 to 13 were one picture, 4 in a row: a frozen picture"},
                      Finding{.name = "size_changes",
                              .frames = 45,
                              .everyMs = 111,
                              .resizeAt = 30,
                              .resizedA = 80,
                              .check = "dimensions",
                              .status = Status::Warn,
                              .summaryPart = "the dimensions changed at frame 30, from 160 x 120 x 3 to 80 x 120 x 3"},
                      Finding{.name = "impossible_size",
                              .frames = 45,
                              .everyMs = 111,
                              .resizeAt = 30,
                              .resizedA = -160,
                              .check = "dimensions",
                              .status = Status::Fail,
                              .summaryPart = "frame 30 came as -160 x 120 x 3 (A x B x C), which describes no buffer"},
                      Finding{.name = "distance_errors",
                              .frames = 45,
                              .everyMs = 111,
                              .distanceErrors = 2,
                              .check = "distance",
                              .status = Status::Warn,
                              .summaryPart = "0 distance events, 2 distance errors"},
                      Finding{.name = "frames_after_stop",
                              .frames = 45,
                              .everyMs = 111,
                              .afterStop = 3,
                              .check = "Stop",
                              .status = Status::Warn,
                              .summaryPart = "but 3 frames came after it had returned"}),
    RowName());

}  // namespace
