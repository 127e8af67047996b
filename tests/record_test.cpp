// brenvik_record run as a user runs it against the simulated camera, and what it leaves:
// a recording whose every listed frame is the SDK's bytes, whatever ended it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "recording_files/format.h"

namespace {

const fs::path kRecord = BRENVIK_RECORD;

struct Read {
  std::vector<IndexLine> lines;
  std::string raw, info;
  bool headerOk = false;
};

// The recording in `dir`, checked as a reader without our code would read it: the index's
// offsets and sizes add up to frames.raw, line after line.
Read readRecording(const fs::path& dir) {
  Read r;
  r.raw = readFile(dir / "frames.raw");
  r.info = readFile(dir / "recording.json");
  std::istringstream index(readFile(dir / "frames.csv"));
  std::string line;
  std::getline(index, line);
  r.headerOk = line + "\n" == kIndexHeader;
  uint64_t offset = 0;
  while (std::getline(index, line)) {
    IndexLine e;
    EXPECT_TRUE(parseIndexLine(line, &e)) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << "LF line ends on every system";
    EXPECT_EQ(e.offset, offset) << line;
    offset += static_cast<uint64_t>(e.a) * e.b * e.c;
    r.lines.push_back(e);
  }
  EXPECT_LE(offset, r.raw.size()) << "a listed frame lies beyond frames.raw";
  return r;
}

// A number of recording.json, as "key": value.
long long infoNumber(const std::string& info, const std::string& key) {
  const size_t at = info.find("\"" + key + "\": ");
  if (at == std::string::npos) return -1;
  return std::atoll(info.c_str() + at + key.size() + 4);
}

// Each listed frame is the simulator's frame of that number.
void expectSdkBytes(const Read& r, int32_t width, int32_t height) {
  for (const IndexLine& e : r.lines) {
    ASSERT_EQ(r.raw.compare(e.offset, static_cast<size_t>(width) * height * 3,
                            rendered(width, height, 3, static_cast<int64_t>(e.number))),
              0)
        << "frame " << e.number;
  }
}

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

// A full disk: a small tmpfs of the test's own mount namespace, where the system allows one.
TEST(Record, AFullDiskEndsWithConsistentFiles) {
  if (kWindows || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs Linux mount namespaces";
  Layout at;
  const fs::path disk = at.scratch.path() / "disk", kept = at.scratch.path() / "kept";
  fs::create_directory(disk);
  const std::string script = "mount -t tmpfs -o size=20m none '" + disk.string() + "' || exit 77; '" +
                             kRecord.string() + "' '" + (disk / "rec").string() + "'; code=$?; cp -r '" +
                             (disk / "rec").string() + "' '" + kept.string() + "'; exit $code";
  ProcessResult r = runProgram("/usr/bin/unshare", at.work.path(), {{"BRENVIK_SIM_FPS", "0"}},
                               {"--mount", "--propagation", "private", "/bin/sh", "-c", script});
  if (r.exitCode == 77 || r.err.rfind("unshare:", 0) == 0) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("frames.raw: No space left on device"), std::string::npos) << r.err;
  const Read rec = readRecording(kept);
  EXPECT_GT(rec.lines.size(), 0u);
  expectSdkBytes(rec, 160, 120);
}

}  // namespace
