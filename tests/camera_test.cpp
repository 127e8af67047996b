// The camera library's whole interface, against the simulated SDK loaded in this process
// as an integrator's program loads it.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <set>
#include <thread>

#include "brenvik_camera.h"
#include "e2e_support.h"

namespace {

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

BrenvikCounts countsOf(BrenvikCamera* camera) {
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  return counts;
}

// Waits (on real time: the simulator delivers on its own threads) until the camera has
// received `frames`, or gives up after 10 s.
bool receivedAtLeast(BrenvikCamera* camera, uint64_t frames) {
  for (int i = 0; i < 10000; ++i) {
    if (countsOf(camera).received >= frames) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string bytesOf(const BrenvikFrame& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data), static_cast<size_t>(frame.a) * frame.b * frame.c);
}

TEST(Camera, FramesAreTheSdksBytesInOrder) {
  Settings s({{"BRENVIK_SIM_FPS", "0"},
              {"BRENVIK_SIM_FRAMES", "300"},
              {"BRENVIK_SIM_WIDTH", "40"},
              {"BRENVIK_SIM_HEIGHT", "30"},
              {"BRENVIK_SIM_FRAMES_IN_START", "2"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_set_queue(open.camera, 512, 0), BRENVIK_OK);
  uint8_t started = 0;
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, &started), BRENVIK_OK);
  EXPECT_EQ(started, 1);
  ASSERT_TRUE(receivedAtLeast(open.camera, 302));
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  int64_t lastTime = INT64_MIN;
  for (uint64_t n = 0; n < 302; ++n) {
    BrenvikFrame frame;
    ASSERT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_OK) << n;
    EXPECT_EQ(frame.number, n);
    EXPECT_EQ(frame.lost_before, 0u);
    ASSERT_EQ(frame.a, 40);
    ASSERT_EQ(frame.b, 30);
    ASSERT_EQ(frame.c, 3);
    ASSERT_EQ(bytesOf(frame), rendered(40, 30, 3, static_cast<int64_t>(n))) << n;
    // The two frames delivered while Start ran came before it returned; the others come
    // from threads that Start sets going, some maybe before it returns, in order.
    if (n < 2) {
      EXPECT_LT(frame.time_ns, 0) << n;
    }
    EXPECT_GE(frame.time_ns, lastTime) << n;
    lastTime = frame.time_ns;
  }
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 1000, &frame), BRENVIK_STOPPED);
  const BrenvikCounts c = countsOf(open.camera);
  EXPECT_EQ(c.received, 302u);
  EXPECT_EQ(c.handed_out, 302u);
  EXPECT_EQ(c.lost, 0u);
  EXPECT_GT(c.distance_events, 0u);
}

struct QueueCase {
  const char* name;
  int keepNewest;
  uint64_t firstNumber, lostBefore;  // of the first frame handed out
};
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class CameraQueue : public ::testing::TestWithParam<QueueCase> {};

// 50 frames into a queue of 4 that nobody reads: 46 are lost, the first four or the last.
TEST_P(CameraQueue, AFullQueueLosesWhatItsModeSays) {
  const QueueCase& c = GetParam();
  Settings s({{"BRENVIK_SIM_FPS", "0"},
              {"BRENVIK_SIM_FRAMES", "50"},
              {"BRENVIK_SIM_WIDTH", "8"},
              {"BRENVIK_SIM_HEIGHT", "4"},
              {"BRENVIK_SIM_NULL_EVERY", "0"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_set_queue(open.camera, 4, c.keepNewest), BRENVIK_OK);
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_TRUE(receivedAtLeast(open.camera, 50));
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  BrenvikCounts counts = countsOf(open.camera);
  EXPECT_EQ(counts.received, 50u);
  EXPECT_EQ(counts.lost, 46u);
  EXPECT_EQ(counts.received, counts.handed_out + counts.lost + 4);
  for (uint64_t k = 0; k < 4; ++k) {
    BrenvikFrame frame;
    ASSERT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_OK);
    EXPECT_EQ(frame.number, c.firstNumber + k);
    EXPECT_EQ(frame.lost_before, k == 0 ? c.lostBefore : 0u);
    EXPECT_EQ(bytesOf(frame), rendered(8, 4, 3, static_cast<int64_t>(frame.number)));
  }
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_STOPPED);
  counts = countsOf(open.camera);
  EXPECT_EQ(counts.received, counts.handed_out + counts.lost);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraQueue,
                         ::testing::Values(QueueCase{"keep_what_it_has", 0, 0, 0}, QueueCase{"keep_newest", 1, 46, 46}),
                         RowName());

// Four SDK threads at full speed, two readers: every frame is handed out once or counted
// as lost, and each reader sees numbers rise with the losses between them accounted for.
TEST(Camera, ManyDeliveryThreadsAndReadersLoseNothingUncounted) {
  Settings s({{"BRENVIK_SIM_FPS", "0"},
              {"BRENVIK_SIM_FRAMES", "3000"},
              {"BRENVIK_SIM_THREADS", "4"},
              {"BRENVIK_SIM_WIDTH", "16"},
              {"BRENVIK_SIM_HEIGHT", "8"},
              {"BRENVIK_SIM_NULL_EVERY", "7"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_set_queue(open.camera, 32, 0), BRENVIK_OK);
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  struct Reader {
    std::vector<uint64_t> numbers;
    uint64_t lostBefore = 0;
    bool wholeFrames = true;
    int ended = -1;
  } readers[2];
  std::vector<std::thread> threads;
  for (Reader& r : readers) {
    threads.emplace_back([&open, &r] {
      BrenvikFrame frame;
      for (;;) {
        const int status = brenvik_camera_wait_frame(open.camera, 10000, &frame);
        if (status != BRENVIK_OK) {
          r.ended = status;
          return;
        }
        r.numbers.push_back(frame.number);
        r.lostBefore += frame.lost_before;
        r.wholeFrames = r.wholeFrames && frame.a == 16 && frame.b == 8 && frame.c == 3 && frame.data != nullptr;
      }
    });
  }
  const uint64_t delivered = 4 * 3000 - 4 * 3000 / 7;  // every seventh comes without data
  ASSERT_TRUE(receivedAtLeast(open.camera, delivered));
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  for (std::thread& t : threads) t.join();

  const BrenvikCounts c = countsOf(open.camera);
  EXPECT_EQ(c.received, delivered);
  EXPECT_EQ(c.null_frames, 4u * 3000 - delivered);
  EXPECT_EQ(c.received, c.handed_out + c.lost);
  std::set<uint64_t> all;
  for (const Reader& r : readers) {
    EXPECT_EQ(r.ended, BRENVIK_STOPPED);
    EXPECT_TRUE(r.wholeFrames);
    for (size_t i = 1; i < r.numbers.size(); ++i) EXPECT_LT(r.numbers[i - 1], r.numbers[i]);
    all.insert(r.numbers.begin(), r.numbers.end());
  }
  EXPECT_EQ(all.size(), c.handed_out);  // no frame went to both readers
  // The losses the frames report are those before the last frame handed out.
  const uint64_t reported = readers[0].lostBefore + readers[1].lostBefore;
  EXPECT_EQ(reported, all.empty() ? 0 : *all.rbegin() + 1 - all.size());
  EXPECT_LE(reported, c.lost);
}

// A frame a thread holds is not written over, however many frames come, until that
// thread waits again. One frame comes while Start runs, 200 more while Stop runs.
TEST(Camera, AFrameStaysValidUntilItsThreadWaitsAgain) {
  Settings s({{"BRENVIK_SIM_FRAMES", "0"},
              {"BRENVIK_SIM_FRAMES_IN_START", "1"},
              {"BRENVIK_SIM_FRAMES_IN_STOP", "200"},
              {"BRENVIK_SIM_WIDTH", "8"},
              {"BRENVIK_SIM_HEIGHT", "4"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_set_queue(open.camera, 1, 1), BRENVIK_OK);
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  BrenvikFrame first;
  ASSERT_EQ(brenvik_camera_wait_frame(open.camera, 5000, &first), BRENVIK_OK);
  EXPECT_EQ(first.number, 0u);
  const std::string before = bytesOf(first);
  ASSERT_EQ(before, rendered(8, 4, 3, 0));
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  EXPECT_EQ(countsOf(open.camera).received, 201u);
  EXPECT_EQ(bytesOf(first), before);
  // Another thread's frame is another slot: the newest, as a queue of one keeps it.
  std::thread other([&open] {
    BrenvikFrame frame;
    EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_OK);
    EXPECT_EQ(frame.number, 200u);
    EXPECT_EQ(frame.lost_before, 199u);
    EXPECT_EQ(bytesOf(frame), rendered(8, 4, 3, 200));
  });
  other.join();
  EXPECT_EQ(bytesOf(first), before);
  BrenvikFrame next;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &next), BRENVIK_STOPPED);
}

// Frames the SDK sends after Stop returned are never handed out, and counted as lost.
TEST(Camera, FramesAfterStopAreCountedAsLost) {
  Settings s(
      {{"BRENVIK_SIM_FRAMES", "0"}, {"BRENVIK_SIM_FRAMES_IN_START", "2"}, {"BRENVIK_SIM_FRAMES_AFTER_STOP", "5"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  ASSERT_TRUE(receivedAtLeast(open.camera, 7));
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_OK);
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_OK);
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_STOPPED);
  const BrenvikCounts c = countsOf(open.camera);
  EXPECT_EQ(c.received, 7u);
  EXPECT_EQ(c.handed_out, 2u);
  EXPECT_EQ(c.lost, 5u);
}

struct HungCase {
  const char* name;
  const char* variable;  // the simulator's setting that makes the call hang
  bool hangsInStart;
};
void PrintTo(const HungCase& c, std::ostream* os) { *os << c.name; }

class CameraHung : public ::testing::TestWithParam<HungCase> {};

TEST_P(CameraHung, TimesOutWithinItsLimitAndRefusesEverythingAfter) {
  const HungCase& c = GetParam();
  Settings s({{c.variable, "-1"}, {"BRENVIK_SIM_FPS", "50"}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  const auto begin = std::chrono::steady_clock::now();
  int status = brenvik_camera_start(open.camera, 500, nullptr);
  if (!c.hangsInStart) {
    ASSERT_EQ(status, BRENVIK_OK);
    status = brenvik_camera_stop(open.camera, 500);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(status, BRENVIK_TIMEOUT);
  EXPECT_GE(seconds, 0.5);
  EXPECT_LT(seconds, 1.5);
  BrenvikFrame frame;
  unsigned char record[64];
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_read_temperature(open.camera, 1, 1, record), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_stop(open.camera, 500), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_start(open.camera, 500, nullptr), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_set_queue(open.camera, 4, 0), BRENVIK_WRONG_STATE);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraHung,
                         ::testing::Values(HungCase{"start", "BRENVIK_SIM_START_MS", true},
                                           HungCase{"stop", "BRENVIK_SIM_STOP_MS", false}),
                         RowName());

struct OpenCase {
  const char* name;
  std::string path;  // "" for NULL: the tool's search
  int status;
  const char* message;  // the start of the message
  const char* part;     // and a part of it
  bool linuxOnly = false;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class CameraOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CameraOpen, RefusesWithTheCause) {
  const OpenCase& c = GetParam();
  if (c.linuxOnly && kWindows) GTEST_SKIP() << "the fixture is a Linux shared object";
  Open open(c.path);
  EXPECT_EQ(open.status, c.status) << open.message;
  EXPECT_EQ(std::string(open.message).rfind(c.message, 0), 0u) << open.message;
  EXPECT_NE(std::string(open.message).find(c.part), std::string::npos) << open.message;
  EXPECT_EQ(open.camera, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraOpen,
                         ::testing::Values(OpenCase{.name = "relative_path",
                                                    .path = "Brenvik.dll",
                                                    .status = BRENVIK_BAD_ARGUMENT,
                                                    .message = "the SDK's path must be absolute",
                                                    .part = ""},
                                           OpenCase{.name = "no_such_file",
                                                    .path = (kVariants / "nowhere" / "Brenvik.dll").string(),
                                                    .status = BRENVIK_LOAD_FAILED,
                                                    .message = "load fail 126: ",
                                                    .part = "Brenvik.dll: no such file"},
                                           OpenCase{.name = "without_Start",
                                                    .path = (kVariants / "without_Start" / "Brenvik.dll").string(),
                                                    .status = BRENVIK_MISSING_EXPORTS,
                                                    .message = "missing exports: ",
                                                    .part = "lacks Start, which the tool requires"},
                                           OpenCase{.name = "needs_a_missing_library",
                                                    .path = fs::path(BRENVIK_NEEDS_DEPENDENCY).string(),
                                                    .status = BRENVIK_LOAD_FAILED,
                                                    .message = "load fail 126: ",
                                                    .part = "which is not found where the system looks for it"},
                                           // The library beside it is there; what it needs is not.
                                           OpenCase{.name = "needs_a_library_that_needs_a_missing_one",
                                                    .path = (kVariants / "needs_deeper" / "Brenvik.dll").string(),
                                                    .status = BRENVIK_LOAD_FAILED,
                                                    .message = "load fail 126: ",
                                                    .part = "load fail 126: Brenvik.dll -> libfixture_middle.so -> "
                                                            "libfixture_leaf.so, which is not found where the system "
                                                            "looks for it",
                                                    .linuxOnly = true}),
                         RowName());

TEST(Camera, RefusesCallsOutOfTurn) {
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  BrenvikCamera* second = nullptr;
  char message[128];
  EXPECT_EQ(brenvik_camera_open(kSim.c_str(), &second, message, sizeof message), BRENVIK_WRONG_STATE);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(brenvik_camera_open(kSim.c_str(), nullptr, message, sizeof message), BRENVIK_BAD_ARGUMENT);
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 0, &frame), BRENVIK_WRONG_STATE);  // not started
  EXPECT_EQ(brenvik_camera_stop(open.camera, 1000), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_set_queue(open.camera, 0, 0), BRENVIK_BAD_ARGUMENT);
  EXPECT_EQ(brenvik_camera_set_queue(open.camera, 4097, 0), BRENVIK_BAD_ARGUMENT);
  EXPECT_EQ(brenvik_camera_set_queue(open.camera, 4, 2), BRENVIK_BAD_ARGUMENT);
  EXPECT_EQ(brenvik_camera_start(open.camera, 0, nullptr), BRENVIK_BAD_ARGUMENT);
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  EXPECT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_set_queue(open.camera, 4, 0), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_set_unit_mode(open.camera, 1), BRENVIK_WRONG_STATE);
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 5000, &frame), BRENVIK_OK);
  // The record is cleared, then filled by the SDK: the simulator writes x and y at 4 and 8.
  unsigned char record[64];
  std::memset(record, 0xee, sizeof record);
  ASSERT_EQ(brenvik_camera_read_temperature(open.camera, 10, 20, record), BRENVIK_OK);
  EXPECT_EQ(record[4], 10);
  EXPECT_EQ(record[8], 20);
  EXPECT_EQ(record[63], 0);
  EXPECT_STREQ(brenvik_camera_status_text(BRENVIK_TIMEOUT), "timed out");
  EXPECT_EQ(brenvik_camera_version(), BRENVIK_CAMERA_VERSION_MAJOR * 100 + BRENVIK_CAMERA_VERSION_MINOR);
}

TEST(Camera, AMessageIsCutToItsSize) {
  BrenvikCamera* camera = nullptr;
  char message[8];
  std::memset(message, 'x', sizeof message);
  EXPECT_EQ(brenvik_camera_open((kVariants / "without_Start" / "Brenvik.dll").string().c_str(), &camera, message,
                                sizeof message),
            BRENVIK_MISSING_EXPORTS);
  EXPECT_EQ(std::string(message), "missing");
}

}  // namespace
