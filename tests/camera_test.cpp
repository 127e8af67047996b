// The camera library's whole interface, against the simulated SDK loaded in this process
// as an integrator's program loads it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "camera_support.h"

namespace {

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
    ASSERT_EQ(brenvik_camera_wait_frame(open.camera, 5000, &frame), BRENVIK_OK) << n;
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
    ASSERT_EQ(brenvik_camera_wait_frame(open.camera, 5000, &frame), BRENVIK_OK);
    EXPECT_EQ(frame.number, c.firstNumber + k);
    EXPECT_EQ(frame.lost_before, k == 0 ? c.lostBefore : 0u);
    EXPECT_EQ(bytesOf(frame), rendered(8, 4, 3, static_cast<int64_t>(frame.number)));
  }
  BrenvikFrame frame;
  EXPECT_EQ(brenvik_camera_wait_frame(open.camera, 5000, &frame), BRENVIK_STOPPED);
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

// Frames the SDK sends after Stop returned, from two threads, are never handed out, and
// are counted as lost. They wait for a file that this test writes once stop has returned.
TEST(Camera, FramesAfterStopAreCountedAsLost) {
  TempDir scratch;
  const fs::path gate = scratch.path() / "gate";
  Settings s({{"BRENVIK_SIM_FRAMES", "0"},
              {"BRENVIK_SIM_FRAMES_IN_START", "2"},
              {"BRENVIK_SIM_FRAMES_AFTER_STOP", "5"},
              {"BRENVIK_SIM_AFTER_STOP_THREADS", "2"},
              {"BRENVIK_SIM_AFTER_STOP_GATE", gate.string()}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  writeFile(gate, "");
  ASSERT_TRUE(receivedAtLeast(open.camera, 12));
  int status;
  EXPECT_EQ(drain(open.camera, &status).size(), 2u);
  EXPECT_EQ(status, BRENVIK_STOPPED);
  const BrenvikCounts c = countsOf(open.camera);
  EXPECT_EQ(c.received, 12u);
  EXPECT_EQ(c.handed_out, 2u);
  EXPECT_EQ(c.lost, 10u);
}

struct EmptyCase {
  const char* name;
  const char *width, *height, *channels;
};
void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class CameraEmptyFrames : public ::testing::TestWithParam<EmptyCase> {};

// A frame of no bytes is still a frame the SDK sent: handed out with its dimensions, its
// data an empty buffer, never a null pointer.
TEST_P(CameraEmptyFrames, AreHandedOutWithValidData) {
  const EmptyCase& c = GetParam();
  Settings s({{"BRENVIK_SIM_FPS", "0"},
              {"BRENVIK_SIM_FRAMES", "3"},
              {"BRENVIK_SIM_WIDTH", c.width},
              {"BRENVIK_SIM_HEIGHT", c.height},
              {"BRENVIK_SIM_CHANNELS", c.channels}});
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  ASSERT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
  ASSERT_TRUE(receivedAtLeast(open.camera, 3));
  ASSERT_EQ(brenvik_camera_stop(open.camera, 5000), BRENVIK_OK);
  int status;
  const std::vector<BrenvikFrame> frames = drain(open.camera, &status);
  EXPECT_EQ(status, BRENVIK_STOPPED);
  ASSERT_EQ(frames.size(), 3u);
  for (const BrenvikFrame& f : frames) {
    EXPECT_NE(f.data, nullptr) << f.number;
    EXPECT_EQ(f.a, std::atoi(c.width));
    EXPECT_EQ(f.b, std::atoi(c.height));
    EXPECT_EQ(f.c, std::atoi(c.channels));
  }
  const BrenvikCounts counts = countsOf(open.camera);
  EXPECT_EQ(counts.received, 3u);
  EXPECT_EQ(counts.handed_out, 3u);
  EXPECT_EQ(counts.refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraEmptyFrames,
                         ::testing::Values(EmptyCase{"no_width", "0", "4", "3"}, EmptyCase{"no_height", "8", "0", "3"},
                                           EmptyCase{"no_channels", "8", "4", "0"}),
                         RowName());

// A thread that polls for frames while the first start runs, during which three frames
// come: under ThreadSanitizer, no race between what start sets up and what wait_frame
// reads. Between them, the poller and this thread take the three frames. A few cameras in
// turn, since a race shows only when the two meet.
TEST(Camera, PollingDuringTheFirstStartIsSafe) {
  Settings s({{"BRENVIK_SIM_FPS", "0"},
              {"BRENVIK_SIM_FRAMES", "0"},
              {"BRENVIK_SIM_FRAMES_IN_START", "3"},
              {"BRENVIK_SIM_START_MS", "5"}});
  for (int camera = 0; camera < 10; ++camera) {
    Open open;
    ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
    std::atomic<bool> started{false};
    std::vector<uint64_t> numbers;
    std::thread poller([&] {
      BrenvikFrame frame;
      while (!started)
        if (brenvik_camera_wait_frame(open.camera, 0, &frame) == BRENVIK_OK) numbers.push_back(frame.number);
    });
    EXPECT_EQ(brenvik_camera_start(open.camera, 5000, nullptr), BRENVIK_OK);
    started = true;
    poller.join();
    int status;
    for (const BrenvikFrame& f : drain(open.camera, &status, 0)) numbers.push_back(f.number);
    EXPECT_EQ(status, BRENVIK_TIMEOUT);
    EXPECT_EQ(numbers, (std::vector<uint64_t>{0, 1, 2}));
  }
}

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

struct VariableCase {
  const char* name;
  std::string variable;  // BRENVIK_SDK
  bool pathGiven;        // the simulator's path given to open as well
  int status;
  const char* message;  // the start of the message
};
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.name; }

class CameraSdkVariable : public ::testing::TestWithParam<VariableCase> {};

// Without a path, the library named by BRENVIK_SDK comes before the simulator beside this
// program; a path given comes before both.
TEST_P(CameraSdkVariable, NamesTheLibraryWhenNoPathIsGiven) {
  const VariableCase& c = GetParam();
  Settings variable({{"BRENVIK_SDK", c.variable}});
  BrenvikCamera* camera = nullptr;
  char message[512] = "";
  const int status = brenvik_camera_open(c.pathGiven ? kSim.c_str() : nullptr, &camera, message, sizeof message);
  char loaded[4096] = "";
  if (status == BRENVIK_OK) {
    EXPECT_EQ(brenvik_camera_sdk_path(camera, loaded, sizeof loaded), BRENVIK_OK);
  }
  brenvik_camera_close(camera);
  EXPECT_EQ(status, c.status) << message;
  EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
  // The file loaded is the one given, not the one the variable names.
  if (status == BRENVIK_OK) {
    EXPECT_TRUE(fs::equivalent(loaded, kSim)) << loaded;
  }
}

// Which file was loaded, whole or not at all.
TEST(Camera, SaysWhichSdkLibraryItLoaded) {
  EXPECT_EQ(brenvik_camera_version(), 101);
  Open open;
  ASSERT_EQ(open.status, BRENVIK_OK) << open.message;
  char path[4096];
  ASSERT_EQ(brenvik_camera_sdk_path(open.camera, path, sizeof path), BRENVIK_OK);
  EXPECT_TRUE(fs::equivalent(path, kSim)) << path;
  const size_t length = std::strlen(path);
  // A buffer one byte short gets no path cut short, which would name another file.
  std::string small(length, 'x');
  EXPECT_EQ(brenvik_camera_sdk_path(open.camera, &small[0], length), BRENVIK_BAD_ARGUMENT);
  EXPECT_EQ(small[0], '\0');
  std::string exact(length + 1, 'x');
  EXPECT_EQ(brenvik_camera_sdk_path(open.camera, &exact[0], length + 1), BRENVIK_OK);
  EXPECT_EQ(std::string(exact.c_str()), std::string(path));
  EXPECT_EQ(brenvik_camera_sdk_path(nullptr, path, sizeof path), BRENVIK_BAD_ARGUMENT);
  EXPECT_EQ(brenvik_camera_sdk_path(open.camera, nullptr, sizeof path), BRENVIK_BAD_ARGUMENT);
  EXPECT_EQ(brenvik_camera_sdk_path(open.camera, path, 0), BRENVIK_BAD_ARGUMENT);
}

// A Linux file name is bytes, not always UTF-8: the path told is the file's own, which
// opens that file, and fits or is refused by its own length.
TEST(Camera, SaysWhichSdkLibraryItLoadedWhateverTheBytesOfItsName) {
  if (kWindows) GTEST_SKIP() << "Windows names are UTF-16, told in UTF-8";
  TempDir dir;
  const fs::path folder = dir.path() / "caf\xe9";  // Latin-1, no UTF-8
  fs::create_directory(folder);
  fs::copy_file(kSim, folder / "Brenvik.dll");
  Settings variable({{"BRENVIK_SDK", (folder / "Brenvik.dll").string()}});
  BrenvikCamera* camera = nullptr;
  char message[512] = "";
  ASSERT_EQ(brenvik_camera_open(nullptr, &camera, message, sizeof message), BRENVIK_OK) << message;
  char path[4096] = "";
  EXPECT_EQ(brenvik_camera_sdk_path(camera, path, sizeof path), BRENVIK_OK);
  const size_t length = std::strlen(path);
  std::string exact(length + 1, 'x'), small(length, 'x');
  EXPECT_EQ(brenvik_camera_sdk_path(camera, &exact[0], exact.size()), BRENVIK_OK);
  EXPECT_EQ(brenvik_camera_sdk_path(camera, &small[0], small.size()), BRENVIK_BAD_ARGUMENT);
  brenvik_camera_close(camera);
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(path, folder / "Brenvik.dll", error)) << path;
  EXPECT_STREQ(exact.c_str(), path);
  EXPECT_EQ(small[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraSdkVariable,
    ::testing::Values(VariableCase{"names_the_library", (kVariants / "without_Start" / "Brenvik.dll").string(), false,
                                   BRENVIK_MISSING_EXPORTS, "missing exports: "},
                      VariableCase{"a_path_given_comes_first", (kVariants / "without_Start" / "Brenvik.dll").string(),
                                   true, BRENVIK_OK, ""},
                      VariableCase{"relative", "Brenvik.dll", false, BRENVIK_BAD_ARGUMENT,
                                   "BRENVIK_SDK must be an absolute path, not \"Brenvik.dll\""},
                      VariableCase{"no_such_file", (kVariants / "nowhere" / "Brenvik.dll").string(), false,
                                   BRENVIK_LOAD_FAILED, "load fail 126: "}),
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
