// The Linux stand-ins for the Windows clock calls, and where the Linux loader looks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include "platform/platform.h"
#include "test_support.h"

namespace {

uint64_t monotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

TEST(TickCount, IsMonotonicMillisecondsTruncatedTo32Bits) {
  uint64_t before = monotonicMs();
  DWORD tick = GetTickCount();
  uint64_t after = monotonicMs();
  EXPECT_LE(static_cast<DWORD>(tick - static_cast<DWORD>(before)), static_cast<DWORD>(after - before));
}

void ignoreAlarm(int) {}

TEST(SleepCall, SleepsWholeIntervalThroughSignals) {
  struct sigaction action = {};
  action.sa_handler = ignoreAlarm;  // no SA_RESTART: the signal interrupts nanosleep
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  struct itimerval every20ms = {{0, 20000}, {0, 20000}};
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &every20ms, nullptr);

  uint64_t start = monotonicMs();
  Sleep(150);
  uint64_t slept = monotonicMs() - start;

  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(slept, 150u);
  EXPECT_LT(slept, 1000u);
}

// The loader's configuration as the dynamic loader reads it: comments, several
// directories a line, relative includes from the including file's directory, globs, and
// an include that comes back to the start without looping for ever.
TEST(LoaderConfig, FollowsIncludesAndKeepsAbsoluteDirectories) {
  TempDir dir;
  const std::string root = dir.path().string();
  fs::create_directory(dir.path() / "conf.d");
  writeFile(dir.path() / "ld.so.conf",
            "# a comment\n/opt/first /opt/second:/opt/third\ninclude conf.d/*.conf\nrelative/dir\n");
  writeFile(dir.path() / "conf.d" / "a.conf", "/opt/from-a # trailing comment\nhwcap 0 nosegneg\n");
  writeFile(dir.path() / "conf.d" / "b.conf", "include " + root + "/ld.so.conf\n/opt/from-b\n");
  writeFile(dir.path() / "conf.d" / "c.txt", "/opt/not-a-conf-file\n");

  const std::vector<std::string> found = loaderConfigDirectories(root + "/ld.so.conf");
  // The include loop is cut at its depth limit: the first directories repeat, in order.
  ASSERT_GE(found.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() + 4),
            (std::vector<std::string>{"/opt/first", "/opt/second", "/opt/third", "/opt/from-a"}));
  EXPECT_EQ(found.back(), "/opt/from-b");
  for (const std::string& d : found) {
    EXPECT_NE(d, "/opt/not-a-conf-file");
    EXPECT_EQ(d[0], '/') << d;
  }
  EXPECT_TRUE(loaderConfigDirectories(root + "/missing.conf").empty());
}

struct SearchPathCase {
  const char* name;
  const char* value;  // LD_LIBRARY_PATH
  std::vector<std::string> searched, skipped;
};
void PrintTo(const SearchPathCase& c, std::ostream* os) { *os << c.name; }

class LibrarySearchPath : public ::testing::TestWithParam<SearchPathCase> {};

// Relative and empty entries would be taken from the working directory: listed, never
// searched.
TEST_P(LibrarySearchPath, SearchesAbsoluteEntriesOnly) {
  const SearchPathCase& c = GetParam();
  const char* before = std::getenv("LD_LIBRARY_PATH");
  const std::string saved = before ? before : "";
  setEnvironment("LD_LIBRARY_PATH", c.value);
  const std::vector<LibrarySearchPlace> places = librarySearchPlaces("/opt/sdk");
  setEnvironment("LD_LIBRARY_PATH", before ? saved.c_str() : nullptr);

  ASSERT_GE(places.size(), 2u);
  EXPECT_EQ(places[0].origin, LibrarySearchPlace::ExecutableDirectory);
  EXPECT_EQ(places[1].directory, "/opt/sdk");
  EXPECT_EQ(places[1].origin, LibrarySearchPlace::DllDirectory);
  std::vector<std::string> searched, skipped;
  for (const LibrarySearchPlace& p : places) {
    if (p.source != "LD_LIBRARY_PATH") continue;
    (p.searched ? searched : skipped).push_back(p.directory + (p.searched ? "" : " (" + p.skipped + ")"));
  }
  EXPECT_EQ(searched, c.searched);
  EXPECT_EQ(skipped, c.skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibrarySearchPath,
    ::testing::Values(SearchPathCase{.name = "absolute", .value = "/a:/b", .searched = {"/a", "/b"}},
                      SearchPathCase{
                          .name = "relative_and_empty",
                          .value = "lib::/a:./x:",
                          .searched = {"/a"},
                          .skipped = {"lib (not an absolute path)", " (an empty entry (the working directory))",
                                      "./x (not an absolute path)", " (an empty entry (the working directory))"}},
                      SearchPathCase{.name = "unset", .value = nullptr}),
    RowName());

TEST(LibrarySearch, ListsTheSdkDirectoryOnlyWhenGiven) {
  // Without a directory given, the SDK's directory is not among the places.
  for (const LibrarySearchPlace& p : librarySearchPlaces(""))
    EXPECT_NE(p.origin, LibrarySearchPlace::DllDirectory) << p.directory;
}

class LibraryDirectoryLine : public ::testing::TestWithParam<const char*> {};

// The line that has a command search a directory for libraries works in a shell, whatever
// the directory's name holds.
TEST_P(LibraryDirectoryLine, GivesTheCommandThatDirectory) {
  const std::string dir = std::string("/opt/") + GetParam() + "/lib";
  const std::string line = withLibraryDirectory(dir, "printenv LD_LIBRARY_PATH");
  FILE* shell = popen(line.c_str(), "r");
  ASSERT_TRUE(shell) << line;
  char out[512] = "";
  const size_t got = fread(out, 1, sizeof out - 1, shell);
  out[got] = '\0';
  EXPECT_EQ(pclose(shell), 0) << line;
  EXPECT_EQ(std::string(out), dir + "\n") << line;
}

INSTANTIATE_TEST_SUITE_P(Names, LibraryDirectoryLine,
                         ::testing::Values("brenvik", "My SDK", "it's", "$HOME", "a;b", "\"quoted\"", "*"));

}  // namespace
