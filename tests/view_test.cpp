// brenvik_view's decisions that need no window, and the view run as a user runs it
// against the simulated camera, off-screen.
#include "view/view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "e2e_support.h"
#include "pixels/pixels.h"
#include "png_support.h"

namespace {

const fs::path kView = BRENVIK_VIEW;

// A frame the camera hands out, as the view gets it.
BrenvikFrame handed(const unsigned char* data, int32_t a, int32_t b, int32_t c, uint64_t number) {
  BrenvikFrame frame = {};
  frame.data = data;
  frame.a = a, frame.b = b, frame.c = c;
  frame.number = number;
  return frame;
}

// The window keeps its own copy of the frame it shows, whole, with its number: the camera
// may reuse the frame's slot once the view waits again.
TEST(ViewFrames, TheWindowKeepsACopyOfTheFrameItShows) {
  ViewFrame shown;
  unsigned char first[24], second[24];
  std::memset(first, 1, sizeof first);
  std::memset(second, 2, sizeof second);
  ASSERT_TRUE(takeFrame(handed(first, 4, 2, 3, 0), &shown));
  ASSERT_TRUE(takeFrame(handed(second, 2, 4, 3, 6), &shown));
  std::memset(second, 9, sizeof second);  // the slot written over
  EXPECT_EQ(shown.number, 6);
  EXPECT_EQ(shown.a, 2);
  EXPECT_EQ(shown.b, 4);
  EXPECT_EQ(std::string(shown.bytes.begin(), shown.bytes.end()), std::string(24, '\2'));
}

struct Grey16 {
  const char* name;
  std::vector<unsigned char> frame;  // little-endian 16-bit samples
  std::vector<unsigned char> grey;   // as shown
};
void PrintTo(const Grey16& c, std::ostream* os) { *os << c.name; }

class Pixels16BitGrey : public ::testing::TestWithParam<Grey16> {};

// Two bytes a pixel are one little-endian sample, shown from the frame's least sample
// (black) to its greatest (white), on the screen and in a PNG alike.
TEST_P(Pixels16BitGrey, StretchedFromTheFramesLeastToItsGreatest) {
  const Grey16& c = GetParam();
  const int32_t width = static_cast<int32_t>(c.grey.size());
  std::vector<unsigned char> rgba(c.grey.size() * 4);
  toRgba(c.frame.data(), width, 1, 2, rgba.data());
  for (size_t i = 0; i < c.grey.size(); ++i) {
    EXPECT_EQ(rgba[4 * i], c.grey[i]) << i;
    EXPECT_EQ(rgba[4 * i + 1], c.grey[i]) << i;
    EXPECT_EQ(rgba[4 * i + 2], c.grey[i]) << i;
    EXPECT_EQ(rgba[4 * i + 3], 255) << i;
  }
  TempDir dir;
  ASSERT_TRUE(writePng((dir.path() / "grey.png").string(), c.frame.data(), width, 1, 2));
  const Picture png = decodePng(dir.path() / "grey.png");
  EXPECT_EQ(png.channels, 1);
  EXPECT_EQ(png.pixels, std::string(c.grey.begin(), c.grey.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pixels16BitGrey,
    ::testing::Values(Grey16{"ramp", {0x2c, 0x01, 0x2d, 0x01, 0x2e, 0x01, 0x2f, 0x01}, {0, 85, 170, 255}},
                      // Read big-endian, these would be 1 and 65280: white, then black.
                      Grey16{"little_endian", {0x00, 0x01, 0xff, 0x00}, {255, 0}},
                      Grey16{"full_range", {0x00, 0x00, 0xff, 0xff, 0x00, 0x80}, {0, 255, 128}},
                      Grey16{"one_value", {0x88, 0x13, 0x88, 0x13}, {128, 128}}),
    RowName());

struct Undrawable {
  const char* name;
  int32_t a, b, c;
};
void PrintTo(const Undrawable& c, std::ostream* os) { *os << c.name; }

class ViewSkips : public ::testing::TestWithParam<Undrawable> {};

// Frames that make no picture are skipped and leave the frame shown as it was.
TEST_P(ViewSkips, FramesThatMakeNoPicture) {
  const Undrawable& c = GetParam();
  static unsigned char bytes[64] = {};
  ViewFrame shown;
  ASSERT_TRUE(takeFrame(handed(bytes, 4, 2, 3, 0), &shown));
  EXPECT_FALSE(drawable(handed(bytes, c.a, c.b, c.c, 1)));
  EXPECT_FALSE(takeFrame(handed(bytes, c.a, c.b, c.c, 1), &shown));
  EXPECT_EQ(shown.number, 0);
  EXPECT_EQ(shown.bytes.size(), 24u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewSkips,
                         ::testing::Values(Undrawable{"five_bytes_a_pixel", 4, 2, 5}, Undrawable{"no_bytes", 4, 2, 0},
                                           Undrawable{"no_rows", 4, 0, 3}, Undrawable{"negative", -4, 2, 3},
                                           // More than the window's buffers take: 8192 x 8192 x 4.
                                           Undrawable{"too_large", 8192, 8192, 4}),
                         RowName());

TEST(ViewScale, LargestWholeScaleThatFitsTheScreen) {
  EXPECT_EQ(fitScale(160, 120, 1920, 1080), 8);  // 1280 x 960 within 1728 x 972
  EXPECT_EQ(fitScale(640, 512, 1920, 1080), 1);
  EXPECT_EQ(fitScale(4000, 3000, 1920, 1080), 1);
  EXPECT_EQ(fitScale(10, 10, 10000, 10000), 16);
  EXPECT_EQ(fitScale(160, 120, 0, 0), 1);
}

TEST(ViewClick, WindowPointToFramePixel) {
  int32_t x = -1, y = -1;
  EXPECT_TRUE(framePixelAt(0, 0, 3, 160, 120, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_TRUE(framePixelAt(479, 359, 3, 160, 120, &x, &y));
  EXPECT_EQ(x, 159);
  EXPECT_EQ(y, 119);
  EXPECT_FALSE(framePixelAt(480, 10, 3, 160, 120, &x, &y));
  EXPECT_FALSE(framePixelAt(-1, 10, 3, 160, 120, &x, &y));
}

TEST(ViewSave, NeverOverwritesAFile) {
  TempDir dir;
  InDirectory in(dir.path());
  EXPECT_EQ(freePictureName(), "brenvik_view_001.png");
  writeFile(dir.path() / "brenvik_view_001.png", "x");
  writeFile(dir.path() / "brenvik_view_002.png", "x");
  EXPECT_EQ(freePictureName(), "brenvik_view_003.png");
}

struct RateCase {
  const char* name;
  uint32_t startMs;
  int64_t perHalfSecond[8];  // frames received in each half second
  double expected;           // the rate shown after the last
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class ViewRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ViewRate, OverTheLastTwoSeconds) {
  const RateCase& c = GetParam();
  FrameRate rate;
  EXPECT_TRUE(sampleFrameRate(&rate, c.startMs, 0));
  int64_t received = 0;
  uint32_t now = c.startMs;
  for (int64_t frames : c.perHalfSecond) {
    received += frames;
    EXPECT_FALSE(sampleFrameRate(&rate, now + 499, received));  // not yet half a second
    now += 500;
    EXPECT_TRUE(sampleFrameRate(&rate, now, received));
  }
  EXPECT_DOUBLE_EQ(rate.perSecond, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewRate,
                         ::testing::Values(
                             // Nine a second come as 4 or 5 in a half second; two seconds hold 18.
                             RateCase{"steady_nine_a_second", 1000, {5, 4, 5, 4, 4, 5, 4, 5}, 9.0},
                             // Only the last two seconds count: the camera stopped two seconds ago.
                             RateCase{"stopped", 1000, {30, 30, 30, 30, 0, 0, 0, 0}, 0.0},
                             RateCase{"across_the_counter_wrap", 0xFFFFF000u, {10, 10, 10, 10, 10, 10, 10, 10}, 20.0}),
                         RowName());

TEST(ViewTitle, SaysFrameRateSizeAndSkipped) {
  ViewFrame frame;
  frame.a = 160, frame.b = 120, frame.c = 3, frame.number = 41;
  EXPECT_EQ(viewTitle(&frame, 9.04, 2, ""), "brenvik_view: frame 41, 9.0 fps, 160 x 120 x 3, 2 skipped");
  EXPECT_EQ(viewTitle(nullptr, 0, 0, ""), "brenvik_view: waiting for frames, 0 skipped");
  EXPECT_EQ(viewTitle(&frame, 9, 0, "temp(1,2): 00"),
            "brenvik_view: frame 41, 9.0 fps, 160 x 120 x 3, 0 skipped, temp(1,2): 00");
}

// The view's console: "shown N frames of M received, K skipped".
void counts(const std::string& out, long long* shown, long long* received, long long* skipped) {
  const size_t at = out.find("shown ");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(sscanf(out.c_str() + at, "shown %lld frames of %lld received, %lld skipped", shown, received, skipped), 3)
      << out;
}

struct ViewCase {
  const char* name;
  Environment env;
  std::vector<std::string> args;
  int32_t width, height, channels;  // of the snapshot: the last frame shown
  int scale;                        // of the screenshot
  bool skips;                       // some frames are skipped
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class View : public ::testing::TestWithParam<ViewCase> {};

// Every frame of the simulator shows one picture (frame 0's), so the snapshot can be
// compared byte for byte whichever frame was shown last.
TEST_P(View, ShowsFramesAndWritesWhatWasShown) {
  const ViewCase& c = GetParam();
  Layout at;
  Environment env = {{"SDL_VIDEODRIVER", "offscreen"}, {"BRENVIK_SIM_REPEAT", "100000"}, {"BRENVIK_SIM_FPS", "30"}};
  env.insert(env.end(), c.env.begin(), c.env.end());
  std::vector<std::string> args = {"--seconds",    "1",
                                   "--snapshot",   (at.work.path() / "snap.png").string(),
                                   "--screenshot", (at.work.path() / "shot.png").string()};
  args.insert(args.end(), c.args.begin(), c.args.end());

  ProcessResult r = runProgram(kView, at.work.path(), env, args);

  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  long long shown = 0, received = 0, skipped = 0;
  counts(r.out, &shown, &received, &skipped);
  EXPECT_GE(shown, 5);
  EXPECT_GE(received, shown);
  EXPECT_EQ(skipped > 0, c.skips) << skipped;
  const Picture snap = decodePng(at.work.path() / "snap.png");
  EXPECT_EQ(snap.width, c.width);
  EXPECT_EQ(snap.height, c.height);
  const std::string frame = rendered(c.width, c.height, c.channels, 0);
  EXPECT_EQ(snap.channels, c.channels == 2 ? 1 : c.channels);
  EXPECT_TRUE(snap.pixels == (c.channels == 2 ? stretchedGrey(frame) : frame)) << "the snapshot is not the frame";
  const Picture shot = decodePng(at.work.path() / "shot.png");
  EXPECT_EQ(shot.width, c.width * c.scale);
  EXPECT_EQ(shot.height, c.height * c.scale);
}

INSTANTIATE_TEST_SUITE_P(Cases, View,
                         ::testing::Values(ViewCase{.name = "rgb",
                                                    .env = {},
                                                    .args = {"--scale", "2"},
                                                    .width = 160,
                                                    .height = 120,
                                                    .channels = 3,
                                                    .scale = 2,
                                                    .skips = false},
                                           ViewCase{.name = "grey",
                                                    .env = {{"BRENVIK_SIM_CHANNELS", "1"}},
                                                    .args = {"--scale", "3"},
                                                    .width = 160,
                                                    .height = 120,
                                                    .channels = 1,
                                                    .scale = 3,
                                                    .skips = false},
                                           ViewCase{.name = "grey16",
                                                    .env = {{"BRENVIK_SIM_CHANNELS", "2"}},
                                                    .args = {"--scale", "2"},
                                                    .width = 160,
                                                    .height = 120,
                                                    .channels = 2,
                                                    .scale = 2,
                                                    .skips = false},
                                           ViewCase{.name = "rgba",
                                                    .env = {{"BRENVIK_SIM_CHANNELS", "4"},
                                                            {"BRENVIK_SIM_WIDTH", "64"},
                                                            {"BRENVIK_SIM_HEIGHT", "48"}},
                                                    .args = {"--scale", "5"},
                                                    .width = 64,
                                                    .height = 48,
                                                    .channels = 4,
                                                    .scale = 5,
                                                    .skips = false},
                                           ViewCase{.name = "null_frames_skipped",
                                                    .env = {{"BRENVIK_SIM_NULL_EVERY", "2"}},
                                                    .args = {"--scale", "1"},
                                                    .width = 160,
                                                    .height = 120,
                                                    .channels = 3,
                                                    .scale = 1,
                                                    .skips = true},
                                           ViewCase{.name = "resized",
                                                    .env = {{"BRENVIK_SIM_RESIZE_AT", "3"},
                                                            {"BRENVIK_SIM_RESIZE_WIDTH", "80"},
                                                            {"BRENVIK_SIM_RESIZE_HEIGHT", "60"}},
                                                    .args = {"--scale", "4"},
                                                    .width = 80,
                                                    .height = 60,
                                                    .channels = 3,
                                                    .scale = 4,
                                                    .skips = false}),
                         RowName());

// The files asked for, in a folder of any language: on Windows beyond its ANSI code page.
// A frame delivered by Start waits for the view's loop, whatever the machine's load.
TEST(View, WritesItsFilesIntoAFolderOfAnyName) {
  Layout at;
  fs::create_directory(at.work.path() / u8Path("東京"));
  ProcessResult r = runProgram(
      kView, at.work.path(),
      {{"SDL_VIDEODRIVER", "offscreen"}, {"BRENVIK_SIM_REPEAT", "100000"}, {"BRENVIK_SIM_FRAMES_IN_START", "1"}},
      {"--seconds", "1", "--snapshot", "東京/März.png", "--screenshot", "東京/Jörg.png"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(decodePng(at.work.path() / u8Path("東京/März.png")).pixels, rendered(160, 120, 3, 0));
  EXPECT_GT(decodePng(at.work.path() / u8Path("東京/Jörg.png")).width, 0);
}

struct OtherKind {
  const char* name;
  const char* framesInStart;  // delivered by Start: waiting in the queue when the view's loop begins
  const char* framesInStop;   // delivered by Stop before it returns
};
void PrintTo(const OtherKind& c, std::ostream* os) { *os << c.name; }

class ViewOfAnotherKind : public ::testing::TestWithParam<OtherKind> {};

// Two frames of five bytes a pixel, which the view's queue of two holds: none is lost, so
// each is counted as skipped, whether the view's loop takes them or they come while the
// camera stops. Both come inside the SDK's calls, never on the clock, so that a loaded
// machine can't move them out of the view's second.
TEST_P(ViewOfAnotherKind, FramesAreSkippedAndNothingIsShown) {
  const OtherKind& c = GetParam();
  Layout at;
  ProcessResult r = runProgram(kView, at.work.path(),
                               {{"SDL_VIDEODRIVER", "offscreen"},
                                {"BRENVIK_SIM_CHANNELS", "5"},
                                {"BRENVIK_SIM_FRAMES", "0"},
                                {"BRENVIK_SIM_FRAMES_IN_START", c.framesInStart},
                                {"BRENVIK_SIM_FRAMES_IN_STOP", c.framesInStop}},
                               {"--seconds", "1", "--snapshot", (at.work.path() / "snap.png").string()});
  EXPECT_EQ(r.exitCode, 1) << "the snapshot asked for can't be written";
  long long shown = -1, received = -1, skipped = 0;
  counts(r.out, &shown, &received, &skipped);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(skipped, 2);
  EXPECT_NE(r.err.find("snap.png not written: no frame was shown"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewOfAnotherKind,
                         ::testing::Values(OtherKind{"while_running", "2", "0"}, OtherKind{"while_stopping", "0", "2"}),
                         RowName());

// The click comes once a frame is shown: one delivered by Start is, whatever the load.
TEST(View, AClickReadsTheRecordAtThatFramePixel) {
  Layout at;
  ProcessResult r =
      runProgram(kView, at.work.path(), {{"SDL_VIDEODRIVER", "offscreen"}, {"BRENVIK_SIM_FRAMES_IN_START", "1"}},
                 {"--seconds", "1", "--click", "10,20"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The simulator's record holds x and y after the temperature, little-endian.
  EXPECT_NE(r.out.find(asText("temp(10,20): ")), std::string::npos) << r.out;
  const size_t at24 = r.out.find("temp(10,20): ");
  ASSERT_NE(at24, std::string::npos);
  EXPECT_EQ(r.out.substr(at24 + 13 + 12, 24), "0a 00 00 00 14 00 00 00 ") << r.out;
}

TEST(View, HungStopEndsTheViewWithinItsLimit) {
  Layout at;
  const auto begin = std::chrono::steady_clock::now();
  ProcessResult r = runProgram(kView, at.work.path(), {{"SDL_VIDEODRIVER", "offscreen"}, {"BRENVIK_SIM_STOP_MS", "-1"}},
                               {"--seconds", "1"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("brenvik_view: Stop did not return within 10 s"), std::string::npos) << r.err;
  EXPECT_LT(seconds, 20.0);
  EXPECT_GE(seconds, 10.0);
}

TEST(View, HungStartEndsTheViewWithinItsLimit) {
  Layout at;
  const auto begin = std::chrono::steady_clock::now();
  ProcessResult r =
      runProgram(kView, at.work.path(), {{"SDL_VIDEODRIVER", "offscreen"}, {"BRENVIK_SIM_START_MS", "-1"}},
                 {"--seconds", "1", "--start-timeout", "2"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, asText("brenvik_view: Start did not return within 2 s; ending without waiting for the SDK\n"))
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_LT(seconds, 8.0);
  EXPECT_GE(seconds, 2.0);
}

struct Refusal {
  const char* name;
  const char* library;  // as placeLibrary puts it
  bool sameCause;       // false: nothing is found, and the view names its own ways to name a file
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ViewRefusal : public ::testing::TestWithParam<Refusal> {};

// A library the capture tool refuses, the view refuses the same way, on its own line of
// standard error.
TEST_P(ViewRefusal, SameAsTheTool) {
  Layout at;
  fs::copy_file(kTool, at.bin.path() / kTool.filename());
  fs::copy_file(kView, at.bin.path() / kView.filename());
  const Environment env = placeLibrary(GetParam().library, at);
  ProcessResult tool = runProgram(at.bin.path() / kTool.filename(), at.work.path(), env);
  ProcessResult view = runProgram(at.bin.path() / kView.filename(), at.work.path(), env);
  EXPECT_NE(tool.exitCode, 0);
  EXPECT_EQ(view.exitCode, tool.exitCode);
  EXPECT_EQ(view.out, tool.out);
  if (GetParam().sameCause) {
    EXPECT_EQ(view.err, "brenvik_view" + tool.err.substr(std::string("brenvik_capture").size()));
  } else {
    EXPECT_NE(view.err.find("give --sdk PATH or set BRENVIK_SDK to the SDK library's absolute path"), std::string::npos)
        << view.err;
  }
  EXPECT_TRUE(listDirectory(at.work.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewRefusal,
                         ::testing::Values(Refusal{"no_library", "none", false}, Refusal{"not_a_library", "text", true},
                                           Refusal{"without_Start", "without_Start", true},
                                           Refusal{"without_ReadTemperatureAtPoint", "without_ReadTemperatureAtPoint",
                                                   true}),
                         RowName());

TEST(View, AnswersVersion) { expectVersion(kView, "brenvik_view"); }

struct DisplayCase {
  const char* name;
  Environment env;
  std::vector<std::string> args;
  int exitCode;
  const char* errPart;  // "": nothing on standard error
};
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class ViewDisplay : public ::testing::TestWithParam<DisplayCase> {};

// Without a display the view draws off-screen only when asked to; otherwise it ends
// saying so, instead of showing a window nobody sees.
TEST_P(ViewDisplay, OffScreenOnlyWhenAsked) {
  const DisplayCase& c = GetParam();
  if (kWindows && c.exitCode != 0) GTEST_SKIP() << "Windows always has a display to draw on";
  Layout at;
  Environment env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
  for (auto& kv : env)
    for (const auto& set : c.env)
      if (set.first == kv.first) kv.second = set.second;
  std::vector<std::string> args = {"--seconds", "1"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ProcessResult r = runProgram(kView, at.work.path(), env, args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("shown ") == 0, c.exitCode == 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewDisplay,
    ::testing::Values(
        DisplayCase{
            "no_display", {}, {}, 1, "brenvik_view: no display to show the window on; --offscreen draws without one"},
        DisplayCase{"offscreen_option", {}, {"--offscreen"}, 0, ""},
        DisplayCase{"offscreen_variable", {{"SDL_VIDEODRIVER", "offscreen"}}, {}, 0, ""}),
    RowName());

// The SDK library named by --sdk or BRENVIK_SDK, with none beside the view.
class ViewSdk : public ::testing::TestWithParam<const char*> {};

TEST_P(ViewSdk, TakesTheNamedLibrary) {
  Layout at;
  fs::copy_file(kView, at.bin.path() / kView.filename());
  Environment env = {{"SDL_VIDEODRIVER", "offscreen"}};
  std::vector<std::string> args = {"--seconds", "1"};
  const std::string sim = fs::path(BRENVIK_SIM).string();
  if (std::string(GetParam()) == "option")
    args.insert(args.end(), {"--sdk", sim});
  else
    env.push_back({"BRENVIK_SDK", sim});
  ProcessResult r = runProgram(at.bin.path() / kView.filename(), at.work.path(), env, args);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("shown ", 0), 0u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Ways, ViewSdk, ::testing::Values("option", "variable"));

}  // namespace
