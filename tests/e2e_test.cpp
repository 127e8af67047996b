// The built tool run as a user runs it, against the simulated camera, in a scratch
// directory: its console, exit code and every file it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "e2e_support.h"
#include "sdk/sdk_api.h"

namespace {

// One row of the loader table: which library arrangement placeLibrary builds, and the console,
// exit code and simulator trace the tool must then produce.
struct LoaderCase {
  const char* name;
  // What placeLibrary puts where.
  const char* library;
  const char* out;
  int exitCode;
  std::string trace;  // the simulator's calls; empty where none may happen
};
// gtest finds this overload by argument-dependent lookup and uses it wherever it prints a
// parameter, so failures show the row's name instead of a byte dump of the struct.
void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class Loader : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(Loader, AcceptsOrRefusesLibrary) {
  const LoaderCase& c = GetParam();
  Layout at;
  // The tool runs from its own copy in the layout's bin directory, so what lies beside it is only
  // what placeLibrary puts there.
  const fs::path tool = at.bin.path() / kTool.filename();
  fs::copy_file(kTool, tool);
  const std::string kind = c.library;
  // Eight 4x2 frames at 100 fps keep accepted runs short and leave exactly eight frame files plus
  // the metadata, which the directory count below relies on.
  Environment env = {{"BRENVIK_SIM_TRACE", at.trace().string()},
                     {"BRENVIK_SIM_FRAMES", "8"},
                     {"BRENVIK_SIM_FPS", "100"},
                     {"BRENVIK_SIM_WIDTH", "4"},
                     {"BRENVIK_SIM_HEIGHT", "2"}};
  if (kind == "sdk_folder_in_working_directory" && kWindows)
    GTEST_SKIP() << "the SDK's directory is an absolute path on Windows";
  // placeLibrary may also return environment entries, such as a search path; they are appended
  // after the simulator's settings rather than replacing them.
  const Environment placed = placeLibrary(kind, at);
  env.insert(env.end(), placed.begin(), placed.end());
  // A snapshot of the working directory as placed, taken before the run: a refused or failed load
  // must leave it exactly like this, with nothing written or removed.
  const std::vector<std::string> planted = listDirectory(at.work.path());

  ProcessResult r = runProgram(tool, at.work.path(), env);

  EXPECT_EQ(r.out, asText(c.out));
  EXPECT_EQ(r.exitCode, c.exitCode);
  // A refusal adds one line on standard error, which the doctor's tests look into.
  if (c.exitCode == 0)
    EXPECT_EQ(r.err, "");
  else
    EXPECT_EQ(r.err.rfind("brenvik_capture: ", 0), 0u) << r.err;
  // Rows with an empty trace expect the simulator never to be called: a refused library is
  // rejected before any of its entry points runs.
  EXPECT_EQ(readFile(at.trace()), asText(c.trace));
  if (c.exitCode != 0) {
    EXPECT_EQ(listDirectory(at.work.path()), planted);
  } else {
    EXPECT_EQ(listDirectory(at.work.path()).size(), 9u);  // eight frames and the metadata
  }
}

// The calls of a whole run to a simulator that lacks the named entry points.
std::string traceWithout(std::vector<std::string> lacking) {
  // Walks kFullTrace character by character, collecting one line at a time with its newline, and
  // keeps the line only if it begins with none of the lacking names. A trailing fragment without a
  // newline is never appended, so the result relies on kFullTrace ending in one.
  std::string trace, line;
  for (char c : std::string(kFullTrace)) {
    line += c;
    if (c != '\n') continue;
    bool absent = false;
    // compare(0, n, name) is zero only when the line starts with name; a line shorter than name
    // compares unequal. For {"Stop"}, a line "Stop\n" is dropped while "Start\n" is kept.
    for (const std::string& name : lacking) absent = absent || line.compare(0, name.size(), name) == 0;
    if (!absent) trace += line;
    line.clear();
  }
  return trace;
}

// kRefused goes with exit code 2 for libraries missing a required entry point; kCompleted is the
// console of a whole eight-frame run whose Start returned 1.
const char kRefused[] = "missing exports\n";
const char kCompleted[] = "Start...\nStart=1\nsaved 8 frames\ndone\n";

// The rows split three ways. A missing Start, SetNewIRFrameDelegate or ReadTemperatureAtPoint is
// refused with exit 2 and no calls. Missing optional entry points still complete, with their lines
// cut from the trace. Unloadable or absent libraries exit 1 with the load code shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, Loader,
    ::testing::Values(LoaderCase{"without_Start", "without_Start", kRefused, 2, ""},
                      LoaderCase{"without_SetNewIRFrameDelegate", "without_SetNewIRFrameDelegate", kRefused, 2, ""},
                      LoaderCase{"without_ReadTemperatureAtPoint", "without_ReadTemperatureAtPoint", kRefused, 2, ""},
                      LoaderCase{"without_any", "without_any", kRefused, 2, ""},
                      // A library lacking optional entry points is accepted; calls to them are skipped.
                      LoaderCase{"without_Stop", "without_Stop", kCompleted, 0, traceWithout({"Stop"})},
                      LoaderCase{"without_SetNewDistanceDelegate", "without_SetNewDistanceDelegate", kCompleted, 0,
                                 traceWithout({"SetNewDistanceDelegate"})},
                      LoaderCase{"without_SetDistanceError", "without_SetDistanceError", kCompleted, 0,
                                 traceWithout({"SetDistanceError"})},
                      LoaderCase{"without_SetTempBoundary", "without_SetTempBoundary", kCompleted, 0,
                                 traceWithout({"SetTempBoundary"})},
                      LoaderCase{"without_SetUnitMode", "without_SetUnitMode", kCompleted, 0,
                                 traceWithout({"SetUnitMode"})},
                      LoaderCase{"without_optional", "without_optional", kCompleted, 0,
                                 traceWithout({"Stop", "SetNewDistanceDelegate", "SetDistanceError", "SetTempBoundary",
                                               "SetUnitMode"})},
                      LoaderCase{"not_a_library", "mz_text", "load fail 193\n", 1, ""},
                      LoaderCase{"truncated_library", "truncated", "load fail 193\n", 1, ""},
                      LoaderCase{"dependency_missing", "needs_dependency", "load fail 126\n", 1, ""},
                      LoaderCase{"no_library", "none", "load fail 126\n", 1, ""},
                      // Nothing is loaded from the working directory, whatever its name.
                      LoaderCase{"only_in_working_directory", "working_directory", "load fail 126\n", 1, ""},
                      LoaderCase{"only_in_sdk_named_folder_of_working_directory", "sdk_folder_in_working_directory",
                                 "load fail 126\n", 1, ""},
                      LoaderCase{"through_library_search", "search_path", kCompleted, 0, kFullTrace}),
    RowName());

// One capture run: startResult and saved are what the console reports, files the frame files left
// behind, lines the metadata lines, and width, height and channels the picture every file must
// hold.
struct CaptureCase {
  const char* name;
  Environment env;
  int startResult;
  int saved;
  int files, lines;
  int32_t width, height, channels;
  int step;  // frame file k holds the simulator's frame k * step
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class Capture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(Capture, WritesFramesAndMetadata) {
  const CaptureCase& c = GetParam();
  Layout at;
  Environment env = c.env;
  // The trace path is added to each row's settings, so every capture row is also checked against
  // the full call sequence.
  env.push_back({"BRENVIK_SIM_TRACE", at.trace().string()});

  // Unlike the loader rows, this runs kTool where it was built, with the library it finds there.
  ProcessResult r = runProgram(kTool, at.work.path(), env);

  EXPECT_EQ(r.out, asText(console(c.startResult, c.saved)));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(at.trace()), asText(kFullTrace));
  // The expected listing is sorted before comparing, so listDirectory's result must come back in
  // sorted order.
  std::vector<std::string> names = {"official_meta.txt"};
  for (int k = 0; k < c.files; ++k) {
    names.push_back(frameName(k));
    // The frame number is computed in 64 bits. With step 2, file 3 must hold the simulator's frame
    // 6, because every odd frame was null and skipped.
    EXPECT_EQ(readFile(at.work.path() / frameName(k)), rendered(c.width, c.height, c.channels, int64_t{k} * c.step))
        << frameName(k);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listDirectory(at.work.path()), names);
  // The number of metadata lines can differ from the number of files: the grey row leaves 10 frame
  // files but only 8 lines.
  EXPECT_EQ(readFile(at.work.path() / "official_meta.txt"), asText(metaLines(c.lines, c.width, c.height, c.channels)));
}

// In the grey row, frames also come while Start and Stop run, and 10 files remain while 8 are
// reported saved. In the burst row, 12 frames during Start give 10 files, and the Start byte 255
// is printed as given.
INSTANTIATE_TEST_SUITE_P(Cases, Capture,
                         ::testing::Values(CaptureCase{.name = "eight_small_frames",
                                                       .env = {{"BRENVIK_SIM_FRAMES", "8"},
                                                               {"BRENVIK_SIM_FPS", "100"},
                                                               {"BRENVIK_SIM_WIDTH", "4"},
                                                               {"BRENVIK_SIM_HEIGHT", "2"}},
                                                       .startResult = 1,
                                                       .saved = 8,
                                                       .files = 8,
                                                       .lines = 8,
                                                       .width = 4,
                                                       .height = 2,
                                                       .channels = 3,
                                                       .step = 1},
                                           CaptureCase{.name = "eight_default_frames",
                                                       .env = {{"BRENVIK_SIM_FRAMES", "8"}, {"BRENVIK_SIM_FPS", "100"}},
                                                       .startResult = 1,
                                                       .saved = 8,
                                                       .files = 8,
                                                       .lines = 8,
                                                       .width = 160,
                                                       .height = 120,
                                                       .channels = 3,
                                                       .step = 1},
                                           CaptureCase{.name = "grey_frames_during_start_and_stop",
                                                       .env = {{"BRENVIK_SIM_FRAMES", "0"},
                                                               {"BRENVIK_SIM_FRAMES_IN_START", "8"},
                                                               {"BRENVIK_SIM_FRAMES_IN_STOP", "5"},
                                                               {"BRENVIK_SIM_CHANNELS", "1"}},
                                                       .startResult = 1,
                                                       .saved = 8,
                                                       .files = 10,
                                                       .lines = 8,
                                                       .width = 160,
                                                       .height = 120,
                                                       .channels = 1,
                                                       .step = 1},
                                           CaptureCase{.name = "start_byte_255_and_a_burst",
                                                       .env = {{"BRENVIK_SIM_FRAMES", "0"},
                                                               {"BRENVIK_SIM_FRAMES_IN_START", "12"},
                                                               {"BRENVIK_SIM_START_RESULT", "255"}},
                                                       .startResult = 255,
                                                       .saved = 10,
                                                       .files = 10,
                                                       .lines = 10,
                                                       .width = 160,
                                                       .height = 120,
                                                       .channels = 3,
                                                       .step = 1},
                                           CaptureCase{.name = "every_other_frame_null",
                                                       .env = {{"BRENVIK_SIM_FRAMES", "0"},
                                                               {"BRENVIK_SIM_FRAMES_IN_START", "20"},
                                                               {"BRENVIK_SIM_NULL_EVERY", "2"}},
                                                       .startResult = 1,
                                                       .saved = 10,
                                                       .files = 10,
                                                       .lines = 10,
                                                       .width = 160,
                                                       .height = 120,
                                                       .channels = 3,
                                                       .step = 2}),
                         RowName());

// This run writes frames 0 to 7 only, so an older frame 9 must survive. The metadata file is
// truncated first: the stale "0 1 1 1" line is gone and eight new lines take its place.
TEST(CaptureRun, LeavesEarlierFramesAloneAndEmptiesMetadata) {
  Layout at;
  writeFile(at.work.path() / frameName(9), "an earlier run's frame");
  writeFile(at.work.path() / "official_meta.txt", "0 1 1 1\n");
  ProcessResult r =
      runProgram(kTool, at.work.path(), {{"BRENVIK_SIM_FRAMES", "0"}, {"BRENVIK_SIM_FRAMES_IN_START", "8"}});
  EXPECT_EQ(r.out, asText(console(1, 8)));
  EXPECT_EQ(readFile(at.work.path() / frameName(9)), "an earlier run's frame");
  // Each metadata line is the frame's index followed by the default 160x120 size and 3 channels.
  EXPECT_EQ(
      readFile(at.work.path() / "official_meta.txt"),
      asText(
          "0 160 120 3\n1 160 120 3\n2 160 120 3\n3 160 120 3\n4 160 120 3\n5 160 120 3\n6 160 120 3\n7 160 120 3\n"));
}

// Arguments change nothing, but a mistyped option does not pass unseen either: one line
// on standard error says they are ignored.
TEST(CaptureRun, IgnoresArgumentsSayingSoInOneLine) {
  Layout at;
  ProcessResult r =
      runProgram(kTool, at.work.path(), {{"BRENVIK_SIM_FRAMES", "8"}, {"BRENVIK_SIM_FPS", "0"}}, {"--hlep", "-x"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, asText(console(1, 8)));
  EXPECT_EQ(r.err, asText("brenvik_capture: takes no arguments and ignores the 2 given; capturing into the current "
                          "directory\n"));
  EXPECT_EQ(listDirectory(at.work.path()).size(), 9u);
}

// Where no Brenvik.dll is found, the hint names only places the tool searches here: not
// the SDK's Windows folder on Linux, and never the other commands' BRENVIK_SDK.
TEST(CaptureRun, HintNamesOnlyPlacesSearchedHere) {
  Layout at;
  // The copied tool has no library beside it and no settings, so loading fails with exit 1.
  fs::copy_file(kTool, at.bin.path() / kTool.filename());
  ProcessResult r = runProgram(at.bin.path() / kTool.filename(), at.work.path(), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, asText("load fail 126\n"));
  // The SDK's directory must appear in the hint exactly when the tool runs on Windows.
  EXPECT_EQ(r.err.find(kSdkDirectory) != std::string::npos, kWindows) << r.err;
  EXPECT_NE(r.err.find("beside the tool"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("BRENVIK_SDK"), std::string::npos) << r.err;
}

// The simulator's record at (x, y) before any frame, as the tool prints its first 24 bytes.
std::string probeLine(int32_t x, int32_t y) {
  // Temperature at the probed point of the default 160x120 scene at frame 0, before any frame has
  // arrived.
  const float celsius = sceneTemperature(160, 120, 0, x, y), emissivity = 0.95f;
  // The tool's boundaries: above 37 °C sets 1, outside 30 to 44 °C sets 2.
  const uint32_t flags = (celsius > 37 ? 1 : 0) | (celsius < 30 || celsius > 44 ? 2 : 0);
  // Record layout: bytes 0-3 the temperature, 4-7 x, 8-11 y, 12-15 left zero, 16-19 the
  // emissivity, 20-23 the flags, each copied in the machine's byte order.
  unsigned char record[24] = {};
  std::memcpy(record, &celsius, 4);
  std::memcpy(record + 4, &x, 4);
  std::memcpy(record + 8, &y, 4);
  std::memcpy(record + 16, &emissivity, 4);
  std::memcpy(record + 20, &flags, 4);
  std::string line = "temp(" + std::to_string(x) + "," + std::to_string(y) + "): ";
  for (unsigned char byte : record) {
    char group[4];
    // "%02x " writes three characters plus the terminator, which fits group[4]. Every byte is
    // followed by a space, including the last one before the newline.
    snprintf(group, sizeof group, "%02x ", byte);
    line += group;
  }
  return line + "\n";
}

// The one run in real time: a camera that sends nothing keeps the tool for 15 seconds,
// and it probes six points once three have passed.
TEST(CaptureRun, WithoutFramesEndsAfterFifteenSeconds) {
  Layout at;
  auto start = std::chrono::steady_clock::now();
  // Only BRENVIK_SIM_FRAMES is set, so the simulator sends no frame and the tool's own wait
  // decides when the run ends.
  ProcessResult r = runProgram(kTool, at.work.path(), {{"BRENVIK_SIM_FRAMES", "0"}});
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

  // The probe points are x at 40, 80 and 120 and y at 40 and 80 of the 160x120 picture, printed
  // row by row.
  EXPECT_EQ(r.out, asText("Start...\nStart=1\n" + probeLine(40, 40) + probeLine(80, 40) + probeLine(120, 40) +
                          probeLine(40, 80) + probeLine(80, 80) + probeLine(120, 80) + "saved 0 frames\ndone\n"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_GE(took, 15000);
  // Up to 1.5 seconds above the fifteen are allowed for starting and ending the process.
  EXPECT_LT(took, 16500);
  // With no frames, only the metadata file is created, and it stays empty.
  EXPECT_EQ(listDirectory(at.work.path()), std::vector<std::string>{"official_meta.txt"});
  EXPECT_EQ(readFile(at.work.path() / "official_meta.txt"), "");
}

}  // namespace
