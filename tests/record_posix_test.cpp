// brenvik_record when the disk fills up, a file reaches the size limit or the file system
// is read-only, and what it has the system put on the disk: faults and calls that only
// Linux lets a test stage from outside or watch.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "faults_posix.h"
#include "record_support.h"

namespace {

// Runs the recorder with `args` on a tmpfs of `size` mounted in a mount namespace of its
// own (made read-only after `beforeReadOnly`, a shell command, when that is not empty),
// and copies what is in it to `kept`. Exit code 77 when no tmpfs can be mounted here.
ProcessResult recordOnOwnDisk(const Layout& at, const Environment& env, const std::string& size,
                              const std::string& args, const std::string& beforeReadOnly = "") {
  const fs::path disk = at.scratch.path() / "disk", kept = at.scratch.path() / "kept";
  fs::create_directory(disk);
  std::string script = "mount -t tmpfs -o size=" + size + " none '" + disk.string() + "' || exit 77; cd '" +
                       disk.string() + "' || exit 77; ";
  if (!beforeReadOnly.empty()) script += beforeReadOnly + "; mount -o remount,ro '" + disk.string() + "' || exit 77; ";
  script += "'" + kRecord.string() + "' " + args + "; code=$?; cp -r . '" + kept.string() + "'; exit $code";
  ProcessResult r = runProgram("/usr/bin/unshare", at.work.path(), env,
                               {"--mount", "--propagation", "private", "/bin/sh", "-c", script});
  if (r.err.rfind("unshare:", 0) == 0) r.exitCode = 77;
  return r;
}

struct FullCase {
  const char* name;
  int32_t width, height;
  const char* fps;
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class RecordFills : public ::testing::TestWithParam<FullCase> {};

// Frames arriving into a 2 MiB file system until it is full: every frame that reached
// frames.raw whole is listed, whatever the size of the frames.
TEST_P(RecordFills, ADiskAndListsEveryWholeFrame) {
  const FullCase& c = GetParam();
  if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs Linux mount namespaces";
  Layout at;
  ProcessResult r = recordOnOwnDisk(at,
                                    {{"BRENVIK_SIM_FPS", c.fps},
                                     {"BRENVIK_SIM_WIDTH", std::to_string(c.width)},
                                     {"BRENVIK_SIM_HEIGHT", std::to_string(c.height)}},
                                    "2m", "--seconds 10 --queue 4096 rec");
  if (r.exitCode == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
  expectWholeFramesListed(r, at.scratch.path() / "kept" / "rec", c.width, c.height, "No space left on device");
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordFills,
                         ::testing::Values(FullCase{"large_frames_every_20_ms", 320, 256, "50"},
                                           FullCase{"small_frames_without_pause", 16, 8, "0"}),
                         RowName());

struct LimitCase {
  const char* name;
  int32_t width, height;
  const char* fps;
  long long limit;  // bytes a file may grow to
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class RecordReaches : public ::testing::TestWithParam<LimitCase> {};

// frames.raw reaches the file-size limit (ulimit -f, SIGXFSZ ignored): the frames below
// it are listed, exactly as many as fit.
TEST_P(RecordReaches, TheFileSizeLimitAndListsEveryWholeFrame) {
  const LimitCase& c = GetParam();
  Layout at;
  ChildFaults faults;
  faults.fileSizeLimit = c.limit;
  ProcessResult r = runProgramWithFaults(kRecord, at.work.path(),
                                         {{"BRENVIK_SIM_FPS", c.fps},
                                          {"BRENVIK_SIM_WIDTH", std::to_string(c.width)},
                                          {"BRENVIK_SIM_HEIGHT", std::to_string(c.height)}},
                                         faults, {"--seconds", "10", "--queue", "4096", "rec"});
  expectWholeFramesListed(r, at.work.path() / "rec", c.width, c.height, "rec/frames.raw: File too large");
  const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3;
  EXPECT_EQ(readRecording(at.work.path() / "rec").lines.size(), static_cast<size_t>(c.limit) / frameBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordReaches,
                         ::testing::Values(LimitCase{"large_frames_every_20_ms", 320, 256, "50", 1000000},
                                           LimitCase{"small_frames_without_pause", 16, 8, "0", 1000000}),
                         RowName());

struct ReadOnlyCase {
  const char* name;
  const char* before;  // run on the disk before it is made read-only
  const char* message;
};
void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class RecordReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

// A folder that can't be made or written is a write failure, not a mistake of the command
// line.
TEST_P(RecordReadOnly, IsAWriteFailure) {
  const ReadOnlyCase& c = GetParam();
  if (!fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs Linux mount namespaces";
  Layout at;
  ProcessResult r = recordOnOwnDisk(at, {}, "1m", "--frames 2 rec", c.before);
  if (r.exitCode == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReadOnly,
    ::testing::Values(ReadOnlyCase{"new_folder", "true", "rec: can't be created: Read-only file system"},
                      ReadOnlyCase{"empty_folder", "mkdir rec", "rec/frames.raw: Read-only file system"}),
    RowName());

// What the recorder has the system put on the disk, in order, from strace's log: "mkdir
// P", "create P", "rename P" (the new name), "fsync P", "fdatasync P".
std::vector<std::string> diskCalls(const std::string& log) {
  static const std::regex open(R"re(openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+).*\) = (\d+))re");
  static const std::regex sync(R"re((fsync|fdatasync)\((\d+)\))re");
  static const std::regex made(R"re(mkdir\("([^"]*)")re");
  static const std::regex renamed(R"re(rename\("[^"]*", "([^"]*)"\) = 0)re");
  std::map<std::string, std::string> openFiles;  // descriptor: path
  std::vector<std::string> calls;
  std::istringstream lines(log);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, open)) {
      openFiles[m[3]] = m[1];
      if (m[2].str().find("O_CREAT") != std::string::npos) calls.push_back("create " + m[1].str());
    } else if (std::regex_search(line, m, sync)) {
      calls.push_back(m[1].str() + " " + openFiles[m[2]]);
    } else if (std::regex_search(line, m, made)) {
      calls.push_back("mkdir " + m[1].str());
    } else if (std::regex_search(line, m, renamed)) {
      calls.push_back("rename " + m[1].str());
    }
  }
  return calls;
}

// Where `call` comes in `calls` from `from` on; calls.size() when it does not.
size_t findCall(const std::vector<std::string>& calls, const std::string& call, size_t from = 0) {
  while (from < calls.size() && calls[from] != call) ++from;
  return from;
}

// A power loss can't lose the names of data on the disk: the folder that holds the new
// recording is synced once it is made, the recording's folder once its files are made and
// each time recording.json is renamed into place.
TEST(Record, SyncsEveryFolderWhoseNamesItChanged) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace (Debian: strace)";
  Layout at;
  const std::string log = (at.scratch.path() / "calls.log").string();
  // LeakSanitizer can't run under ptrace.
  ProcessResult r = runProgram("/usr/bin/strace", at.work.path(), {{"ASAN_OPTIONS", "detect_leaks=0"}},
                               {"-f", "-qq", "-o", log, "-e", "trace=openat,fsync,fdatasync,rename,mkdir",
                                kRecord.string(), "--frames", "2", "rec"});
  if (r.exitCode != 0 && r.err.find("strace:") != std::string::npos)
    GTEST_SKIP() << "strace can't trace here: " << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> calls = diskCalls(readFile(log));
  std::string seen;
  for (const std::string& call : calls) seen += call + "\n";
  const size_t made = findCall(calls, "mkdir rec");
  EXPECT_LT(findCall(calls, "fsync .", made), calls.size()) << seen;
  const size_t index = findCall(calls, "create rec/frames.csv");
  EXPECT_LT(findCall(calls, "create rec/frames.raw"), index) << seen;
  EXPECT_LT(findCall(calls, "fsync rec", index), findCall(calls, "rename rec/recording.json")) << seen;
  int renames = 0;
  for (size_t at = findCall(calls, "rename rec/recording.json"); at < calls.size();
       at = findCall(calls, "rename rec/recording.json", at + 1)) {
    ++renames;
    const size_t next = findCall(calls, "rename rec/recording.json", at + 1);
    EXPECT_LT(findCall(calls, "fsync rec", at), next) << "after rename " << renames << ":\n" << seen;
  }
  EXPECT_EQ(renames, 2) << "before Start and at the end\n" << seen;
}

}  // namespace
