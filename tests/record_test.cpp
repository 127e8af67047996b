// brenvik_record run as a user runs it against the simulated camera, and what it leaves:
// a recording whose every listed frame is the SDK's bytes, whatever ended it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "record_support.h"

namespace {

struct RecordCase {
  const char* name;
  Environment env;
  std::vector<std::string> args;
  int32_t width, height;
  int frames;  // recorded, all of them
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class Record : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Record, EveryFrameByteExactAndInOrder) {
  const RecordCase& c = GetParam();
  Layout at;
  std::vector<std::string> args = c.args;
  args.push_back("rec");
  ProcessResult r = runProgram(kRecord, at.work.path(), c.env, args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind(asText("recorded " + std::to_string(c.frames) + " frames (0 lost) in ")), 0u) << r.out;
  EXPECT_NE(r.out.find(asText(" fps, ")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(asText(" MB/s into rec\n")), std::string::npos) << r.out;
  const Read rec = readRecording(at.work.path() / "rec");
  EXPECT_TRUE(rec.headerOk);
  ASSERT_EQ(rec.lines.size(), static_cast<size_t>(c.frames));
  for (size_t i = 0; i < rec.lines.size(); ++i) {
    EXPECT_EQ(rec.lines[i].number, i);
    EXPECT_EQ(rec.lines[i].lostBefore, 0u);
    if (i > 0) {
      EXPECT_GE(rec.lines[i].timeNs, rec.lines[i - 1].timeNs);
    }
  }
  EXPECT_EQ(rec.raw.size(), static_cast<size_t>(c.frames) * c.width * c.height * 3);
  expectSdkBytes(rec, c.width, c.height);
  EXPECT_NE(rec.info.find("\"complete\": true"), std::string::npos) << rec.info;
  EXPECT_EQ(infoNumber(rec.info, "frames"), c.frames);
  EXPECT_EQ(infoNumber(rec.info, "lost"), 0);
  EXPECT_EQ(infoNumber(rec.info, "bytes"), static_cast<long long>(rec.raw.size()));
  EXPECT_NE(rec.info.find("\"ended\": \"frames\""), std::string::npos) << rec.info;
  EXPECT_NE(rec.info.find("\"program\": \"brenvik_record "), std::string::npos) << rec.info;
}

INSTANTIATE_TEST_SUITE_P(Cases, Record,
                         ::testing::Values(RecordCase{.name = "nine_a_second",
                                                      .env = {},
                                                      .args = {"--frames", "12"},
                                                      .width = 160,
                                                      .height = 120,
                                                      .frames = 12},
                                           RecordCase{.name = "full_speed_small_frames",
                                                      .env = {{"BRENVIK_SIM_FPS", "0"},
                                                              {"BRENVIK_SIM_FRAMES", "5000"},
                                                              {"BRENVIK_SIM_WIDTH", "16"},
                                                              {"BRENVIK_SIM_HEIGHT", "8"}},
                                                      .args = {"--frames", "5000", "--queue", "4096"},
                                                      .width = 16,
                                                      .height = 8,
                                                      .frames = 5000}),
                         RowName());

// A disk slower than the camera: frames are lost, never queued without bound, and the
// losses show in the index, the summary, recording.json and the exit code.
TEST(Record, ASlowDiskLosesFramesThatEverythingShows) {
  Layout at;
  ProcessResult r = runProgram(kRecord, at.work.path(),
                               {{"BRENVIK_SIM_FPS", "400"},  // for a second, twice what the disk takes
                                {"BRENVIK_SIM_FRAMES", "400"},
                                {"BRENVIK_SIM_WIDTH", "16"},
                                {"BRENVIK_SIM_HEIGHT", "8"},
                                {"BRENVIK_RECORD_SLOW_MS", "5"}},
                               {"--seconds", "2", "--queue", "4", "rec"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  const Read rec = readRecording(at.work.path() / "rec");
  const long long lost = infoNumber(rec.info, "lost");
  EXPECT_GT(lost, 0);
  EXPECT_EQ(infoNumber(rec.info, "frames"), static_cast<long long>(rec.lines.size()));
  EXPECT_EQ(static_cast<long long>(rec.lines.size()) + lost, 400);
  uint64_t reported = 0;
  for (const IndexLine& e : rec.lines) reported += e.lostBefore;
  EXPECT_GT(reported, 0u);
  EXPECT_LE(static_cast<long long>(reported), lost);
  EXPECT_NE(r.out.find("(" + std::to_string(lost) + " lost)"), std::string::npos) << r.out;
  expectSdkBytes(rec, 16, 8);
}

// The camera's rate, from the first to the last frame's time, whatever the time before
// the first frame and after the last.
TEST(Record, FramesPerSecondIsTheCamerasRate) {
  Layout at;
  ProcessResult r = runProgram(kRecord, at.work.path(), {}, {"--frames", "5", "rec"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Read rec = readRecording(at.work.path() / "rec");
  ASSERT_EQ(rec.lines.size(), 5u);
  const double fps = 4e9 / static_cast<double>(rec.lines[4].timeNs - rec.lines[0].timeNs);
  EXPECT_NEAR(fps, 9.0, 3.0) << "the simulator delivers 9 a second, on a schedule";
  EXPECT_NEAR(infoReal(rec.info, "frames_per_second"), fps, 0.001) << rec.info;
  char shown[32];
  snprintf(shown, sizeof shown, " %.1f fps, ", fps);
  EXPECT_NE(r.out.find(shown), std::string::npos) << r.out << " should say" << shown;
}

// Start never returns: recording.json, written before it was called, says why it ended.
TEST(Record, AStartThatHangsLeavesRecordingJsonSayingWhy) {
  Layout at;
  ProcessResult r =
      runProgram(kRecord, at.work.path(), {{"BRENVIK_SIM_START_MS", "-1"}, {"BRENVIK_SIM_FRAMES_IN_START", "3"}},
                 {"--start-timeout", "1", "rec"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Start did not return within 1 s"), std::string::npos) << r.err;
  const Read rec = readRecording(at.work.path() / "rec");
  EXPECT_TRUE(rec.headerOk);
  EXPECT_EQ(rec.lines.size(), 0u);
  EXPECT_NE(rec.info.find("\"complete\": true"), std::string::npos) << rec.info;
  EXPECT_NE(rec.info.find("\"start_result\": null"), std::string::npos) << rec.info;
  EXPECT_EQ(infoText(rec.info, "ended"), "Start did not return within 1 s");
  EXPECT_EQ(infoNumber(rec.info, "frames"), 0);
  EXPECT_EQ(infoNumber(rec.info, "lost"), 3) << "the frames that came while Start ran";
}

struct Refusal {
  const char* name;
  const char* file;  // a file of that name in the working directory
  const char* dir;
  int exitCode;
  const char* message;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RecordRefuses : public ::testing::TestWithParam<Refusal> {};

// A folder that can't be made is a write failure; one that is not an empty folder, a
// mistake of the command line. Either way the camera is not started.
TEST_P(RecordRefuses, AFolderItCantRecordInto) {
  const Refusal& c = GetParam();
  Layout at;
  writeFile(at.work.path() / c.file, "keep me");
  ProcessResult r = runProgram(kRecord, at.work.path(), {{"BRENVIK_SIM_TRACE", at.trace().string()}}, {c.dir});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(at.trace()).find("Start"), std::string::npos) << readFile(at.trace());
  EXPECT_EQ(listDirectory(at.work.path()), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordRefuses,
                         ::testing::Values(Refusal{"parent_is_a_file", "file", "file/rec", 1, "can't be created"},
                                           Refusal{"a_file", "file", "file", 2, "exists and is not a folder"}),
                         RowName());

TEST(Record, NeverWritesOverARecording) {
  Layout at;
  fs::create_directory(at.work.path() / "rec");
  writeFile(at.work.path() / "rec" / "frames.csv", "keep me");
  ProcessResult r = runProgram(kRecord, at.work.path(), {}, {"--frames", "3", "rec"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is not empty"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(at.work.path() / "rec" / "frames.csv"), "keep me");
  EXPECT_EQ(listDirectory(at.work.path() / "rec"), std::vector<std::string>{"frames.csv"});
}

TEST(Record, DefaultFolderIsNamedForTheLocalTime) {
  Layout at;
  ProcessResult r = runProgram(kRecord, at.work.path(), {}, {"--frames", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> made = listDirectory(at.work.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].size(), std::string("recording-YYYYMMDD-HHMMSS").size()) << made[0];
  EXPECT_EQ(made[0].rfind("recording-20", 0), 0u) << made[0];
  EXPECT_EQ(readRecording(at.work.path() / made[0]).lines.size(), 2u);
}

// A Stop that never returns: the recording is whole up to the last frame received, and
// the recorder ends within its limit without waiting for the SDK.
TEST(Record, HungStopEndsWithConsistentFiles) {
  Layout at;
  const auto begin = std::chrono::steady_clock::now();
  ProcessResult r = runProgram(kRecord, at.work.path(), {{"BRENVIK_SIM_STOP_MS", "-1"}, {"BRENVIK_SIM_FPS", "30"}},
                               {"--frames", "5", "--stop-timeout", "1", "rec"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_LT(seconds, 6.0);
  EXPECT_NE(r.err.find("Stop did not return within 1 s"), std::string::npos) << r.err;
  const Read rec = readRecording(at.work.path() / "rec");
  EXPECT_EQ(rec.lines.size(), 5u);
  expectSdkBytes(rec, 160, 120);
  EXPECT_NE(rec.info.find("\"ended\": \"Stop did not return within 1 s\""), std::string::npos) << rec.info;
}

TEST(Record, RefusesALibraryAsTheToolDoes) {
  Layout at;
  fs::copy_file(kRecord, at.bin.path() / kRecord.filename());
  placeLibrary("without_Start", at);
  ProcessResult r = runProgram(at.bin.path() / kRecord.filename(), at.work.path(), {}, {"rec"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("brenvik_record: missing exports: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at.work.path() / "rec"));
}

// Asked again to end while Stop does not return: every frame received was listed before
// Stop was called, and the recorder ends at once, long before Stop's limit, its files
// agreeing with each other.
TEST(Record, AskedAgainWhileStopHangsItEndsAtOnceWithEveryFrameListed) {
  Layout at;
  const auto begin = std::chrono::steady_clock::now();
  ProcessResult r =
      runProgramEndedTwice(kRecord, at.work.path(), {{"BRENVIK_SIM_STOP_MS", "-1"}, {"BRENVIK_SIM_FPS", "50"}},
                           {"--stop-timeout", "3600", "rec"}, 1000, "Ctrl-C again ends without waiting");
  if (r.exitCode == kNoConsole) GTEST_SKIP() << "no console to send a control event through here: " << r.err;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("ended without waiting for the SDK's Stop"), std::string::npos) << r.err;
  long long waiting = -1;
  const size_t told = r.err.find("waiting for the SDK's Stop, ");
  ASSERT_NE(told, std::string::npos) << r.err;
  ASSERT_EQ(std::sscanf(r.err.c_str() + told, "waiting for the SDK's Stop, %lld frames recorded", &waiting), 1);
  const Read rec = readRecording(at.work.path() / "rec");
  EXPECT_GE(rec.lines.size(), 20u);
  EXPECT_EQ(static_cast<long long>(rec.lines.size()), waiting) << "listed before Stop, and nothing came after";
  expectSdkBytes(rec, 160, 120);
  EXPECT_NE(rec.info.find("\"complete\": true"), std::string::npos) << rec.info;
  EXPECT_EQ(infoText(rec.info, "ended"), "interrupted while Stop ran");
  EXPECT_EQ(infoNumber(rec.info, "frames"), waiting);
  EXPECT_EQ(infoNumber(rec.info, "lost"), 0);
}

class RecordFolderNames : public ::testing::TestWithParam<const char*> {};

// Folders of any language, on Windows beyond its ANSI code page too.
TEST_P(RecordFolderNames, RecordIntoThem) {
  const std::string name = GetParam();
  Layout at;
  ProcessResult r = runProgram(kRecord, at.work.path(), {}, {"--frames", "3", name});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" into " + name), std::string::npos) << r.out;
  const Read rec = readRecording(at.work.path() / u8Path(name));
  EXPECT_EQ(rec.lines.size(), 3u);
  expectSdkBytes(rec, 160, 120);
  EXPECT_EQ(infoNumber(rec.info, "frames"), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFolderNames, ::testing::Values("März", "Jörg", "東京"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "name_" + std::to_string(info.index);
                         });

// recording.json is UTF-8 whatever bytes the paths in it hold: the SDK's path here, in a
// folder named beyond Windows' ANSI code page, or on Linux in bytes that are no UTF-8.
TEST(Record, RecordingJsonIsUtf8WhateverThePathsHold) {
  Layout at;
  const fs::path bin = at.bin.path() / (kWindows ? u8Path("東京") : fs::path("lib\xe4"));
  fs::create_directory(bin);
  fs::copy_file(kRecord, bin / kRecord.filename());
  fs::copy_file(BRENVIK_SIM, bin / "Brenvik.dll");
  ProcessResult r = runProgram(bin / kRecord.filename(), at.work.path(), {}, {"--frames", "2", "rec"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string info = readFile(at.work.path() / "rec" / "recording.json");
  EXPECT_EQ(validUtf8(info), info) << "not UTF-8: " << info;
  const std::string library = infoText(info, "sdk_library");  // JSON doubles each backslash
  EXPECT_NE(library.find(kWindows ? "\\\\東京\\\\Brenvik.dll" : "/lib\xEF\xBF\xBD/Brenvik.dll"), std::string::npos)
      << library;
}

// Ended from outside, as Ctrl-C or a service manager ends it: SIGTERM on Linux, a console
// control event (Ctrl-Break) on Windows.
TEST(Record, EndedFromOutsideWritesWhatItReceived) {
  Layout at;
  ProcessResult r = runProgramEndedAfter(kRecord, at.work.path(), {{"BRENVIK_SIM_FPS", "50"}}, {"rec"}, 1500);
  if (r.exitCode == kNoConsole) GTEST_SKIP() << "no console to send a control event through here: " << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const Read rec = readRecording(at.work.path() / "rec");
  EXPECT_GE(rec.lines.size(), 20u);
  expectSdkBytes(rec, 160, 120);
  EXPECT_NE(rec.info.find("\"ended\": \"interrupted\""), std::string::npos) << rec.info;
  EXPECT_EQ(infoNumber(rec.info, "frames"), static_cast<long long>(rec.lines.size()));
}

}  // namespace
