// The run's timeline against a fake camera and a virtual clock that advances only when
// the run sleeps, so a 15-second run takes microseconds.
#include "brenvik_capture/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "recorder/recorder.h"
#include "test_support.h"

namespace {

// The fake camera and the virtual clock share this state; the test sets it up, the run
// drives it.
struct Fake {
  // Virtual tick count, a DWORD like the real one, so sums and differences wrap at 2^32 just as
  // the wrap rows expect.
  DWORD now = 0;
  // Added to `now` inside fakeStart before `startedAt` is taken, so time spent in Start is never
  // part of the run's elapsed time.
  DWORD startTakesMs = 0;
  int firstSleepAdjust = 0;    // added to the first sleep, to move every later check
  std::vector<DWORD> frameAt;  // times after Start returned at which frames arrive
  // Index of the next entry of `frameAt` to send; entries before it have already reached the
  // handler.
  size_t delivered = 0;
  // The tick at which Start returned; `frameAt` and `probedAt` are both measured from it.
  DWORD startedAt = 0;
  // Frames sent synchronously from inside fakeStart and fakeStop, before those calls return.
  int framesInStart = 0, framesInStop = 0;
  // Returned by fakeStart; the console's "Start=" line prints it, and a value other than 1 still
  // lets the run go its full time.
  uint8_t startResult = 1;
  int sleeps = 0;
  // Names of the SDK calls in the order the run made them, with arguments where they have any.
  std::vector<std::string> calls;
  // The last frame delegate handed to fakeSetFrame; sendFrame calls it, so frames can only be sent
  // after the run has registered one.
  IRFrameDelegate handler = nullptr;
  // 24 bytes, matching the 4 x 2 x 3 dimensions sendFrame reports.
  std::string frame = std::string(24, 'x');
  fs::path console;
  // Snapshots of the console file, taken inside Start and at the first sleep, to show what the run
  // had flushed by then.
  std::string consoleAtStart, consoleAtFirstSleep;
  std::vector<std::string> records;  // bytes written by each temperature read, in turn
  std::vector<DWORD> probedAt;       // elapsed time of each temperature read
  int dirtyRecords = 0;              // reads handed a record that was not all zero
  bool metaExistedAtFirstCall = false;
  // Starts true, so the test sees false only if Stop ran while `g_meta` was null.
  bool metaOpenAtStop = true;
};
// Plain function pointers carry no context, so the fakes reach the fixture's state through this
// global, set in SetUp and cleared in TearDown.
Fake* fake = nullptr;

// Dimensions 4, 2, 3 are what the metadata lines record for each frame.
void sendFrame() { fake->handler(reinterpret_cast<unsigned char*>(&fake->frame[0]), 4, 2, 3); }

DWORD fakeTick() { return fake->now; }
// The only place besides fakeStart that moves time. Frames due within the sleep are handed to the
// run before `now` advances, so a handler running during the sleep still sees the tick from before
// it.
void fakeSleep(DWORD ms) {
  // The first sleep snapshots the console and takes the row's adjustment, which shifts every later
  // reading by that many ms.
  if (fake->sleeps++ == 0) {
    fake->consoleAtFirstSleep = readFile(fake->console);
    ms += fake->firstSleepAdjust;
  }
  DWORD until = fake->now + ms;
  // Unsigned subtraction gives the wait until the frame is due, even across the wrap. With now =
  // startedAt + 300 and ms = 200, a frame at 400 (wait 100) is sent and one at 600 (wait 300) is
  // not.
  while (fake->delivered < fake->frameAt.size() &&
         static_cast<DWORD>(fake->startedAt + fake->frameAt[fake->delivered] - fake->now) <= ms) {
    fake->delivered++;
    sendFrame();
  }
  fake->now = until;
}
// The virtual clock that runCapture uses in place of the real tick and sleep.
const RunClock kFakeClock = {fakeTick, fakeSleep};

void call(const std::string& what) {
  // The run's working directory is the fixture's temp dir, so this checks whether the metadata
  // file was created before any SDK call.
  if (fake->calls.empty()) fake->metaExistedAtFirstCall = fs::exists("official_meta.txt");
  fake->calls.push_back(what);
}

// Snapshots the console first, to prove "Start...\n" was flushed before Start ran. Then it sends
// the frames and spends `startTakesMs` inside Start.
uint8_t fakeStart() {
  call("Start");
  fake->consoleAtStart = readFile(fake->console);
  for (int i = 0; i < fake->framesInStart; ++i) sendFrame();
  fake->now += fake->startTakesMs;
  // Taken after the Start time has been added, so frame times and probe times count from Start's
  // return.
  fake->startedAt = fake->now;
  return fake->startResult;
}
void fakeStop() {
  call("Stop");
  // Records whether the metadata file was still open when Stop began.
  fake->metaOpenAtStop = g_meta != nullptr;
  // Frames arriving during Stop test what the run does with frames after its stop decision.
  for (int i = 0; i < fake->framesInStop; ++i) sendFrame();
}
void fakeSetFrame(IRFrameDelegate handler) {
  // Logs "?" for any handler other than onIR, so a wrong delegate shows up in the call list.
  call(handler == onIR ? "SetNewIRFrameDelegate onIR" : "SetNewIRFrameDelegate ?");
  fake->handler = handler;
}
void fakeSetDistance(DistanceDelegate handler) { call(handler == onDist ? "SetNewDistanceDelegate onDist" : "?"); }
void fakeSetDistanceError(DistanceErrorDelegate handler) {
  call(handler == onDistErr ? "SetDistanceError onDistErr" : "?");
}
// The run must hand in an all-zero record; any other is counted in `dirtyRecords`. The record then
// gets `records[turn]`, copied only for its own length. Shorter or missing entries therefore leave
// the rest zero, as the probe-line test expects.
void fakeReadTemperature(int32_t x, int32_t y, unsigned char* record) {
  call("ReadTemperatureAtPoint " + std::to_string(x) + " " + std::to_string(y));
  if (std::count(record, record + kTemperatureRecordBytes, 0) != kTemperatureRecordBytes) fake->dirtyRecords++;
  size_t turn = fake->probedAt.size();
  fake->probedAt.push_back(fake->now - fake->startedAt);
  if (turn < fake->records.size()) std::memcpy(record, fake->records[turn].data(), fake->records[turn].size());
}
void fakeSetBoundary(double low, double high, double reference) {
  char text[64];
  // %g prints whole doubles without decimals, giving "SetTempBoundary 30 44 37".
  snprintf(text, sizeof text, "SetTempBoundary %g %g %g", low, high, reference);
  call(text);
}
void fakeSetUnitMode(int32_t mode) { call("SetUnitMode " + std::to_string(mode)); }

// Aggregate initialisation fills SdkEntryPoints' members in declaration order, so this order must
// follow the struct's.
const SdkEntryPoints kFakeSdk = {
    fakeStart,           fakeStop,        fakeSetFrame,   fakeSetDistance, fakeSetDistanceError,
    fakeReadTemperature, fakeSetBoundary, fakeSetUnitMode};

class Run : public ::testing::Test {
 protected:
  // Each test owns its state; the console file lives in the temp dir alongside the files the run
  // writes.
  void SetUp() override {
    fake = &state;
    state.console = dir.path() / "console.txt";
  }
  void TearDown() override { fake = nullptr; }

  // Runs the capture and returns its console text.
  std::string run() {
    // Binary mode writes bytes exactly as they are, so the comparison sees exactly what the run
    // produced.
    FILE* console = fopen(state.console.string().c_str(), "wb");
    exitCode = runCapture(kFakeSdk, kFakeClock, console);
    fclose(console);
    // Read after fclose, so everything the run wrote has reached the file.
    return readFile(state.console);
  }

  Fake state;
  TempDir dir;
  // Declared after `dir`, which members construct first, so `dir.path()` exists when the working
  // directory is moved into it.
  InDirectory in{dir.path()};
  int exitCode = -1;
};

// every(100, 8, 100) gives 100, 200, ..., 800.
std::vector<DWORD> every(DWORD step, int count, DWORD first) {
  std::vector<DWORD> times;
  for (int i = 0; i < count; ++i) times.push_back(first + step * i);
  return times;
}

// What a probe line shows for an all-zero record: 24 "00 " groups, then the newline.
const char kZeroGroups[] = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";
const char* const kProbePoints[] = {
    "temp(40,40): ", "temp(80,40): ", "temp(120,40): ", "temp(40,80): ", "temp(80,80): ", "temp(120,80): "};

// The console of a run whose SDK leaves every temperature record empty.
std::string console(int startResult, int saved, int probes) {
  // Expected text for a run with `probes` probe lines, taken in kProbePoints' order.
  std::string text = "Start...\nStart=" + std::to_string(startResult) + "\n";
  for (int i = 0; i < probes; ++i) text += std::string(kProbePoints[i]) + kZeroGroups;
  return text + "saved " + std::to_string(saved) + " frames\ndone\n";
}

struct Timeline {
  const char* name;
  DWORD startTick;
  DWORD startTakesMs;
  int firstSleepAdjust;
  std::vector<DWORD> frameAt;
  int framesInStart;
  int sleeps;  // cycles the run sleeps through before a stop test ends it
  int saved;
  int probes;
  DWORD firstProbeAt;  // elapsed time of the first probe
};
void PrintTo(const Timeline& c, std::ostream* os) { *os << c.name; }

class RunTimeline : public Run, public ::testing::WithParamInterface<Timeline> {};

TEST_P(RunTimeline, EndsAtFirstStopTestThatHolds) {
  const Timeline& t = GetParam();
  state.now = t.startTick;
  state.startTakesMs = t.startTakesMs;
  state.firstSleepAdjust = t.firstSleepAdjust;
  state.frameAt = t.frameAt;
  state.framesInStart = t.framesInStart;

  // Every row expects Start to return 1 (the default result) and exit code 0.
  EXPECT_EQ(run(), console(1, t.saved, t.probes));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(state.sleeps, t.sleeps);
  if (t.probes > 0) {
    EXPECT_EQ(state.probedAt.at(0), t.firstProbeAt);
  }
}

// Five seconds before the tick count wraps, so a 15000 ms run wraps about a third of the way
// through.
const DWORD kWrapsSoon = 0xFFFFFFFFu - 5000u;

// Checks fall every 200 ms from Start's return. In "burst_counts_ten_at_most", all twelve frames
// (10..120 ms) come in the first sleep, yet the run reports ten saved after that single sleep. In
// "eighth_frame_by_3000_ms_no_probe", frames at 2300..3000 finish in sleep 15 (200 x 15 = 3000),
// before any probe.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTimeline,
    ::testing::Values(
        // Checks at 0, 200, ..., 15000 ms: the one at 15000 ends it. Probes from 3200 ms.
        Timeline{
            .name = "no_frames_ends_at_15000_ms", .startTick = 1000, .sleeps = 75, .probes = 6, .firstProbeAt = 3200},
        // Checks at 0, 199, ..., 14999, 15199: 14999 is not yet the limit.
        Timeline{.name = "check_at_14999_ms_goes_on",
                 .startTick = 1000,
                 .firstSleepAdjust = -1,
                 .sleeps = 76,
                 .probes = 6,
                 .firstProbeAt = 3199},
        // Readings after the sleeps at 201, ..., 3001: the first past 3000 probes.
        Timeline{.name = "check_at_15001_ms_ends",
                 .startTick = 1000,
                 .firstSleepAdjust = 1,
                 .sleeps = 75,
                 .probes = 6,
                 .firstProbeAt = 3001},
        Timeline{.name = "tick_count_wraps_during_run",
                 .startTick = kWrapsSoon,
                 .sleeps = 75,
                 .probes = 6,
                 .firstProbeAt = 3200},
        Timeline{.name = "tick_count_wraps_at_3000_ms",
                 .startTick = 0xFFFFFFFFu - 2999u,
                 .sleeps = 75,
                 .probes = 6,
                 .firstProbeAt = 3200},
        Timeline{.name = "tick_count_wraps_at_start",
                 .startTick = 0xFFFFFFFFu,
                 .sleeps = 75,
                 .probes = 6,
                 .firstProbeAt = 3200},
        Timeline{.name = "time_inside_start_not_counted",
                 .startTick = 1000,
                 .startTakesMs = 4000,
                 .sleeps = 75,
                 .probes = 6,
                 .firstProbeAt = 3200},
        // The eighth frame lands in the fourth sleep; the next check ends the run.
        Timeline{
            .name = "eighth_frame_ends_run", .startTick = 1000, .frameAt = every(100, 8, 100), .sleeps = 4, .saved = 8},
        Timeline{.name = "seven_frames_run_full_time",
                 .startTick = 1000,
                 .frameAt = every(100, 7, 100),
                 .sleeps = 75,
                 .saved = 7,
                 .probes = 6,
                 .firstProbeAt = 3200},
        Timeline{.name = "burst_counts_ten_at_most",
                 .startTick = 1000,
                 .frameAt = every(10, 12, 10),
                 .sleeps = 1,
                 .saved = 10},
        Timeline{.name = "eighth_frame_in_last_sleep",
                 .startTick = kWrapsSoon,
                 .frameAt = every(100, 8, 14300),
                 .sleeps = 75,
                 .saved = 8,
                 .probes = 6,
                 .firstProbeAt = 3200},
        // The reading after the sleep that brings the eighth frame is 3000: no probe.
        Timeline{.name = "eighth_frame_by_3000_ms_no_probe",
                 .startTick = 1000,
                 .frameAt = every(100, 8, 2300),
                 .sleeps = 15,
                 .saved = 8},
        // The eighth frame comes in the sleep that first crosses 3000 ms: that cycle probes.
        Timeline{.name = "eighth_frame_as_3000_ms_passes",
                 .startTick = 1000,
                 .frameAt = every(100, 8, 2400),
                 .sleeps = 16,
                 .saved = 8,
                 .probes = 1,
                 .firstProbeAt = 3200},
        Timeline{.name = "frames_end_run_after_three_probes",
                 .startTick = 1000,
                 .frameAt = every(100, 8, 2900),
                 .sleeps = 18,
                 .saved = 8,
                 .probes = 3,
                 .firstProbeAt = 3200},
        // Eight frames handled while Start ran: the first test ends the run at once.
        Timeline{.name = "frames_during_start_end_run_at_once",
                 .startTick = 1000,
                 .startTakesMs = 500,
                 .framesInStart = 8,
                 .saved = 8},
        Timeline{.name = "seven_during_start_one_after",
                 .startTick = 1000,
                 .frameAt = {150},
                 .framesInStart = 7,
                 .sleeps = 1,
                 .saved = 8}),
    RowName());

// Eight frames by 400 ms end the run early, so the call list holds no probes. The metadata file
// exists before the first SDK call and is closed before Stop.
TEST_F(Run, CallsSdkInOrderAroundTheMetadataFile) {
  state.frameAt = every(50, 8, 50);
  run();
  const std::vector<std::string> expected = {"SetUnitMode 0",
                                             "SetTempBoundary 30 44 37",
                                             "SetNewIRFrameDelegate onIR",
                                             "SetNewDistanceDelegate onDist",
                                             "SetDistanceError onDistErr",
                                             "SetNewIRFrameDelegate onIR",
                                             "Start",
                                             "Stop"};
  EXPECT_EQ(state.calls, expected);
  EXPECT_TRUE(state.metaExistedAtFirstCall);
  EXPECT_FALSE(state.metaOpenAtStop);
}

// A Start result of 255 still runs the full time with six probes. The snapshots show each console
// line flushed before the step that follows it.
TEST_F(Run, FlushesStartLinesBeforeStartAndBeforeSleeping) {
  state.startResult = 255;
  EXPECT_EQ(run(), console(255, 0, 6));
  EXPECT_EQ(state.consoleAtStart, "Start...\n");
  EXPECT_EQ(state.consoleAtFirstSleep, "Start...\nStart=255\n");
}

// Eight frames during Start end the run at once. Of the three sent during Stop, only two get
// files: files 0..9 exist and 10 does not. The metadata keeps just the eight lines written before
// Stop.
TEST_F(Run, FramesDuringStopGetFilesButNoLines) {
  state.framesInStart = 8;
  state.framesInStop = 3;
  EXPECT_EQ(run(), console(1, 8, 0));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(fs::exists(dir.path() / frameName(i))) << i;
  EXPECT_FALSE(fs::exists(dir.path() / frameName(10)));
  std::string lines;
  for (int i = 0; i < 8; ++i) lines += std::to_string(i) + " 4 2 3\n";
  EXPECT_EQ(readFile(dir.path() / "official_meta.txt"), asText(lines));
}

TEST_F(Run, ProbesSixPointsInOrderThenNoMore) {
  run();
  // Skips the six setup calls and Start, and drops the final Stop, leaving only the reads made
  // during the full-length run.
  const std::vector<std::string> probes(state.calls.begin() + 7, state.calls.end() - 1);
  const std::vector<std::string> expected = {"ReadTemperatureAtPoint 40 40",  "ReadTemperatureAtPoint 80 40",
                                             "ReadTemperatureAtPoint 120 40", "ReadTemperatureAtPoint 40 80",
                                             "ReadTemperatureAtPoint 80 80",  "ReadTemperatureAtPoint 120 80"};
  EXPECT_EQ(probes, expected);
  // Probes begin at 3200 ms and follow one per 200 ms cycle until all six are done.
  EXPECT_EQ(state.probedAt, (std::vector<DWORD>{3200, 3400, 3600, 3800, 4000, 4200}));
}

TEST_F(Run, ProbeLinesShowFirst24BytesOfClearedRecord) {
  std::string full(64, '\xee'), counting;
  for (int i = 0; i < 24; ++i) counting += static_cast<char>(i * 11);  // 0x00 to 0xfd, past 0x7f
  // A 64-byte record, three bytes, 24 counting bytes, an empty one, then one byte. The sixth read
  // has no entry, so it keeps the cleared record.
  state.records = {full, "\x7f\x80\x0a", counting, "", std::string(1, '\xff')};
  std::string out = run();

  // Every read was handed a cleared record, so shorter entries show zeros past their own bytes.
  EXPECT_EQ(state.dirtyRecords, 0);
  const std::string expected =
      "temp(40,40): ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee \n"
      "temp(80,40): 7f 80 0a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
      "temp(120,40): 00 0b 16 21 2c 37 42 4d 58 63 6e 79 84 8f 9a a5 b0 bb c6 d1 dc e7 f2 fd \n"
      "temp(40,80): 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
      "temp(80,80): ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
      "temp(120,80): 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n";
  EXPECT_EQ(out, "Start...\nStart=1\n" + expected + "saved 0 frames\ndone\n");
}

}  // namespace
