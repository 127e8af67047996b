// brenvik_doctor run as a user runs it, beside a library of each kind that does or does
// not load, and the capture tool's one-line hint for the same libraries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

const fs::path kDoctor = BRENVIK_DOCTOR;

enum Where { Anywhere, LinuxOnly, WindowsOnly };

struct DoctorCase {
  const char* name;
  Where where;
  // What placeLibrary puts where.
  const char* library;
  int exitCode;
  std::vector<std::string> lines;  // each the start of a line of the report, or a part of one
  const char* hint;                // part of the capture tool's standard error; null: it runs
};
// Lets GoogleTest name a failing row by its case name instead of printing the whole struct's
// bytes.
void PrintTo(const DoctorCase& c, std::ostream* os) { *os << c.name; }

// Copies the doctor into the layout's tool directory, with the library of `kind` as
// placeLibrary puts it (its environment is not needed for these kinds).
fs::path doctorBeside(const Layout& at, const char* kind) {
  // The doctor is copied, not linked, so the directory it looks in as its own is the layout's bin
  // directory; copy_file with default options throws if the file is already there, so this runs
  // once per layout.
  const fs::path doctor = at.bin.path() / kDoctor.filename();
  fs::copy_file(kDoctor, doctor);
  // The environment placeLibrary returns is dropped here, so kinds such as "search_path" that only
  // work through it should be placed with a separate call whose result is kept.
  placeLibrary(kind, at);
  return doctor;
}

// Matches a part anywhere in the report, except that a part opening with a status word must open a
// line. For example, "FAIL  load: " matches only at the report's start or right after kNewline, so
// it can't be found inside another line's text. Because the match is a prefix, "verdict: ok" also
// matches "verdict: ok, with 1 warning".
bool reportHas(const std::string& report, const std::string& part) {
  // A part that starts with a status word must start a line.
  for (const char* status : {"ok ", "warn ", "FAIL ", "verdict:"})
    if (part.rfind(status, 0) == 0)
      return report.rfind(part, 0) == 0 || report.find(std::string(kNewline) + part) != std::string::npos;
  // Parts without a status word are fragments of a line and may appear anywhere.
  return report.find(part) != std::string::npos;
}

class Doctor : public ::testing::TestWithParam<DoctorCase> {};

// For each row, the doctor's static report must give the expected exit code and lines, with
// nothing on standard error. The capture tool, run beside the same library, must either run
// cleanly or fail with a one-line message holding the row's hint.
TEST_P(Doctor, ReportsWhyTheLibraryLoadsOrNot) {
  const DoctorCase& c = GetParam();
  // Rows bound to one platform are skipped on the other, so a Linux-only dependency chain or a
  // Windows-only PE fixture never runs where it can't be built.
  if ((c.where == LinuxOnly && kWindows) || (c.where == WindowsOnly && !kWindows)) GTEST_SKIP() << "other platform";
  Layout at;
  // "none" places no library, so only the row's own library, placed next, is in the directory, and
  // its environment is the one kept.
  const fs::path doctor = doctorBeside(at, "none");
  Environment env = placeLibrary(c.library, at);

  // With --static the doctor does not start the camera, so every row's report ends with the file,
  // search, entry point, dependency and load checks.
  ProcessResult r = runProgram(doctor, at.work.path(), env, {"--static"});

  // The report is printed on failure because the exit code alone doesn't say which check failed.
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  EXPECT_EQ(r.err, "");
  for (const std::string& line : c.lines) EXPECT_TRUE(reportHas(r.out, line)) << "no \"" << line << "\" in\n" << r.out;
  // The doctor must not leave any file in the working directory, whatever the outcome.
  EXPECT_TRUE(listDirectory(at.work.path()).empty()) << "the doctor writes no file";

  // The capture tool, beside the same library, says the same cause in one line.
  const fs::path tool = at.bin.path() / kTool.filename();
  fs::copy_file(kTool, tool);
  // These are added to the environment placeLibrary returned rather than replacing it, so a
  // library reachable only through the search variable is still found by the tool.
  env.push_back({"BRENVIK_SIM_FRAMES", "8"});
  env.push_back({"BRENVIK_SIM_FPS", "0"});
  ProcessResult capture = runProgram(tool, at.work.path(), env);
  // A null hint means the tool is expected to load the library and finish with exit code 0 and a
  // silent standard error.
  if (c.hint == nullptr) {
    EXPECT_EQ(capture.exitCode, 0);
    EXPECT_EQ(capture.err, "");
    return;
  }
  // When a hint is given, the tool must fail, prefix its message with its own name, and name the
  // same cause the doctor reports.
  EXPECT_NE(capture.exitCode, 0);
  EXPECT_EQ(capture.err.rfind("brenvik_capture: ", 0), 0u) << capture.err;
  EXPECT_NE(capture.err.find(c.hint), std::string::npos) << capture.err;
  // The first kNewline must be the last bytes of standard error, which allows exactly one line.
  // For example, with "\n" and the error "brenvik_capture: x\n" of 19 bytes, find returns 18,
  // which is 19 minus 1.
  EXPECT_EQ(capture.err.find(kNewline), capture.err.size() - std::string(kNewline).size())
      << "one line: " << capture.err;
  // A failed capture must not leave a partial output file behind either.
  EXPECT_TRUE(listDirectory(at.work.path()).empty());
}

// This is the healthy "file" line, shared by rows whose file check passes even though a later
// check fails.
const char kHealthyFile[] = "ok    file: ";

// In each row, the doctor's exit code is 0 when no check fails; a warning alone, as in
// "without_optional" or "through_the_system_search", still gives 0 and "verdict: ok, with 1
// warning".
INSTANTIATE_TEST_SUITE_P(
    Cases, Doctor,
    ::testing::Values(
        DoctorCase{"healthy",
                   Anywhere,
                   "full",
                   0,
                   {"ok    search: the tool loads ", "found in the tool's own directory", kHealthyFile,
                    "ok    entry points: ", "exports all eight entry points", "ok    dependencies: ",
                    "ok    load: loaded ", "the three required entry points bind", "verdict: ok"},
                   nullptr},
        DoctorCase{"without_Start",
                   Anywhere,
                   "without_Start",
                   1,
                   {kHealthyFile, "FAIL  entry points: ", "lacks Start, which the tool requires", "FAIL  load: loaded ",
                    "but Start can't be bound: the tool refuses it", "verdict: FAIL, 2 of 5 checks failed"},
                   "lacks Start, which the tool requires"},
        DoctorCase{
            "without_SetNewIRFrameDelegate",
            Anywhere,
            "without_SetNewIRFrameDelegate",
            1,
            {"FAIL  entry points: ", "lacks SetNewIRFrameDelegate, which the tool requires", "FAIL  load: loaded "},
            "lacks SetNewIRFrameDelegate, which the tool requires"},
        DoctorCase{
            "without_ReadTemperatureAtPoint",
            Anywhere,
            "without_ReadTemperatureAtPoint",
            1,
            {"FAIL  entry points: ", "lacks ReadTemperatureAtPoint, which the tool requires", "FAIL  load: loaded "},
            "lacks ReadTemperatureAtPoint, which the tool requires"},
        DoctorCase{"without_any",
                   Anywhere,
                   "without_any",
                   1,
                   {"FAIL  entry points: ",
                    "lacks Start, SetNewIRFrameDelegate, ReadTemperatureAtPoint, which the tool requires",
                    "FAIL  load: loaded "},
                   "lacks Start, SetNewIRFrameDelegate, ReadTemperatureAtPoint, which the tool requires"},
        DoctorCase{"without_optional",
                   Anywhere,
                   "without_optional",
                   0,
                   {"warn  entry points: ",
                    "lacks Stop, SetNewDistanceDelegate, SetDistanceError, SetTempBoundary, "
                    "SetUnitMode; the tool skips calls to them",
                    "ok    load: ", "verdict: ok, with 1 warning"},
                   nullptr},
        DoctorCase{"text_file",
                   Anywhere,
                   "text",
                   1,
                   {"FAIL  file: ", "is not a library at all", "FAIL  load: the tool's load fails with error 193"},
                   "is not a library at all"},
        DoctorCase{
            "truncated",
            Anywhere,
            "truncated",
            1,
            {"FAIL  file: ", "is a truncated ", "copy it again", "FAIL  load: the tool's load fails with error 193"},
            "is a truncated "},
        DoctorCase{"no_library",
                   Anywhere,
                   "none",
                   1,
                   {"FAIL  search: no Brenvik.dll in any of the ", "FAIL  load: the tool's load fails with error 126"},
                   "no Brenvik.dll in any of the "},
        DoctorCase{"through_the_system_search",
                   Anywhere,
                   "search_path",
                   0,
                   {"warn  search: the tool loads ", "can replace the camera SDK", "ok    load: loaded ",
                    "verdict: ok, with 1 warning"},
                   nullptr},
        DoctorCase{
            "dependency_missing",
            LinuxOnly,
            "needs_dependency",
            1,
            {"FAIL  dependencies: Brenvik.dll needs libfixture_dependency.so, which is not found",
             "libfixture_dependency.so is not found (needed by Brenvik.dll -> libfixture_dependency.so)",
             "FAIL  load: the tool's load fails with error 126", "the system says: ", "cannot open shared object file"},
            "needs libfixture_dependency.so, which is not found"},
        DoctorCase{"dependency_missing_two_levels_down",
                   LinuxOnly,
                   "needs_deeper",
                   1,
                   {"FAIL  dependencies: Brenvik.dll -> libfixture_middle.so -> libfixture_leaf.so, which is not found",
                    "libfixture_leaf.so is not found (needed by Brenvik.dll -> libfixture_middle.so -> "
                    "libfixture_leaf.so)",
                    "FAIL  load: the tool's load fails with error 126"},
                   "brenvik_capture: Brenvik.dll -> libfixture_middle.so -> libfixture_leaf.so, which is not found"},
        DoctorCase{"windows_dll_on_linux",
                   LinuxOnly,
                   "fixture:pe64",
                   1,
                   {"FAIL  file: ",
                    "is a 64-bit x64 Windows DLL (PE32+); on this system the tool needs a Linux shared "
                    "object (ELF)",
                    "FAIL  load: the tool's load fails with error 193"},
                   "on this system the tool needs a Linux shared object"},
        DoctorCase{"dll_dependency_missing",
                   WindowsOnly,
                   "fixture:pe64_needs",
                   1,
                   {"FAIL  dependencies: Brenvik.dll needs brenvik_fixture_dependency.dll, which is not found",
                    "FAIL  load: the tool's load fails with error 126"},
                   "needs brenvik_fixture_dependency.dll, which is not found"},
        DoctorCase{"dll_dependency_missing_two_levels_down",
                   WindowsOnly,
                   "fixture:pe64_deep",
                   1,
                   {"FAIL  dependencies: Brenvik.dll -> brenvik_fixture_dependency.dll -> brenvik_fixture_deeper.dll, "
                    "which is not found",
                    "brenvik_fixture_deeper.dll is not found (needed by Brenvik.dll -> brenvik_fixture_dependency.dll "
                    "-> brenvik_fixture_deeper.dll)",
                    "FAIL  load: the tool's load fails with error 126"},
                   "brenvik_capture: Brenvik.dll -> brenvik_fixture_dependency.dll -> brenvik_fixture_deeper.dll, "
                   "which is not found"},
        DoctorCase{"32_bit_dll",
                   WindowsOnly,
                   "fixture:pe32",
                   1,
                   {"FAIL  file: ",
                    "is a 32-bit x86 Windows DLL (PE32) and the tool is 64-bit x64: the SDK's 64-bit "
                    "x64 library is needed",
                    "FAIL  load: the tool's load fails with error 193"},
                   "is a 32-bit x86 Windows DLL (PE32) and the tool is 64-bit x64"}),
    RowName());

// A copy in the tool's own directory and a second copy reached through the search variable must
// both be listed, with the first marked as the one loaded and the second as hidden by it.
TEST(Doctor, ListsEveryPlaceAndWhichCopyHidesWhich) {
  Layout at;
  const fs::path doctor = doctorBeside(at, "full");
  // A second copy further on in the search, through the system's search variable.
  fs::copy_file(BRENVIK_SIM, at.scratch.path() / "Brenvik.dll");
  // The scratch directory goes first in the search variable, and any value already set is kept
  // after the separator, so the system's usual places stay searchable.
  std::string search = at.scratch.path().string();
  if (const char* now = std::getenv(kLibrarySearchVariable)) search += kPathListSeparator + std::string(now);

  ProcessResult r = runProgram(doctor, at.work.path(), {{kLibrarySearchVariable, search}}, {"--static"});

  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The tool's own directory must be entry 1 of the list, which is why the scratch copy is
  // reported as hidden.
  EXPECT_NE(r.out.find("1. " + at.bin.path().string() +
                       " (the tool's own directory): Brenvik.dll here, the one the tool loads"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(at.scratch.path().string() + " (the system's search: " + kLibrarySearchVariable +
                       "): Brenvik.dll here, hidden by the one above"),
            std::string::npos)
      << r.out;
  // The SDK's fixed directory is listed too, although this test never creates it, so the list
  // covers places that hold no library.
  EXPECT_NE(r.out.find("C:\\Project\\ZARVEC\\IR_Camera_SDK-1.0.1\\windows\\windows\\app (the SDK's directory)"),
            std::string::npos)
      << r.out;
}

// The tool and its SDK in a folder of any language, as a user's own folder may be named:
// on Windows beyond its ANSI code page.
TEST(Doctor, ChecksALibraryInAFolderOfAnyName) {
  Layout at;
  // The folder name is built through u8Path from UTF-8 text, so the path holds the characters
  // themselves and not a narrow-code-page rendering of them.
  const fs::path folder = at.bin.path() / u8Path("東京");
  fs::create_directory(folder);
  fs::copy_file(kDoctor, folder / kDoctor.filename());
  fs::copy_file(BRENVIK_SIM, folder / "Brenvik.dll");
  ProcessResult r = runProgram(folder / kDoctor.filename(), at.work.path(), {}, {"--static"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The separators around the folder name follow the platform, so the check finds the folder as a
  // whole path component just before the library's file name.
  const std::string library = (folder / "Brenvik.dll").string(), name = kWindows ? "\\東京\\" : "/東京/";
  EXPECT_TRUE(reportHas(r.out, "ok    file: ")) << r.out;
  EXPECT_TRUE(reportHas(r.out, "ok    load: loaded ")) << r.out;
  // The folder's name must reach the report unchanged, followed by the library's description.
  EXPECT_NE(r.out.find(name + "Brenvik.dll is a 64-bit"), std::string::npos) << r.out;
  EXPECT_TRUE(reportHas(r.out, "verdict: ok")) << r.out;
}

TEST(Doctor, WarnsWhenOthersCanReplaceTheLibrary) {
  // On POSIX systems the permission bits decide who can replace the file.
  if (kWindows) GTEST_SKIP() << "Windows keeps access rights in lists, not modes";
  Layout at;
  const fs::path doctor = doctorBeside(at, "full");
  // perm_options::add keeps the owner's bits and adds write for group and others, the two classes
  // the expected warning names.
  fs::permissions(at.bin.path() / "Brenvik.dll", fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::add);

  ProcessResult r = runProgram(doctor, at.work.path(), {}, {"--static"});

  // A replaceable library is only a warning, so the exit code stays 0.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(
      reportHas(r.out, "warn  permissions: users other than the owner can replace the library the tool loads: " +
                           (at.bin.path() / "Brenvik.dll").string() + " can be written by group and others"))
      << r.out;
}

class DoctorCommandLine : public ::testing::TestWithParam<CommandLine> {};

// The usage text is checked via expectUsage: asked-for help goes to standard output with exit code
// 0, and a mistake goes to standard error with exit code 2.
TEST_P(DoctorCommandLine, UsageGoesWhereItBelongs) { expectUsage(kDoctor, GetParam(), "usage: brenvik_doctor"); }

INSTANTIATE_TEST_SUITE_P(Cases, DoctorCommandLine,
                         ::testing::Values(CommandLine{"help", {"--help"}, 0, true, false},
                                           CommandLine{"short_help", {"-h"}, 0, true, false},
                                           CommandLine{"unknown_option", {"--fix-it"}, 2, false, true},
                                           CommandLine{"stray_argument", {"Brenvik.dll"}, 2, false, true}),
                         RowName());

// A row of the live check, where the doctor loads the simulator, starts it and watches its frames.
struct LiveCase {
  const char* name;
  Environment env;  // the simulator's settings
  std::vector<std::string> args;
  int exitCode;
  std::vector<std::string> lines;   // as for the static cases
  // Used where a check must not run at all, such as every check after a Start that never returns.
  std::vector<std::string> absent;  // parts that must not be in the report
};
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class DoctorLive : public ::testing::TestWithParam<LiveCase> {};

// Each finding of the live check, from the simulator set up to show it. A hung Start or
// Stop must end the doctor within its limit and a little.
TEST_P(DoctorLive, FindsWhatTheCameraDoes) {
  const LiveCase& c = GetParam();
  Layout at;
  const fs::path doctor = doctorBeside(at, "full");
  // Every live row watches for one second, and a row's own arguments come after that and can add
  // limits or switch to --static.
  std::vector<std::string> args = {"--seconds", "1"};
  args.insert(args.end(), c.args.begin(), c.args.end());

  // Wall-clock time is measured around the whole run, so a doctor stuck in a hung SDK call fails
  // the limit below instead of passing late.
  const auto begin = std::chrono::steady_clock::now();
  ProcessResult r = runProgram(doctor, at.work.path(), c.env, args);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  EXPECT_EQ(r.err, "");
  for (const std::string& line : c.lines) EXPECT_TRUE(reportHas(r.out, line)) << "no \"" << line << "\" in\n" << r.out;
  // An absent part is checked with a plain find, so it must not appear anywhere in the report, not
  // just at a line's start.
  for (const std::string& part : c.absent) EXPECT_EQ(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
  // One second watched, a limit of one second where one hangs, and the loading: well
  // within ten seconds, where a doctor that waits for a hung call never ends at all.
  EXPECT_LT(seconds, 10.0);
  // The live check must not write files either.
  EXPECT_TRUE(listDirectory(at.work.path()).empty());
}

// A one-second limit for both Start and Stop keeps the hang rows short: a hung call is given up on
// after about 1 s, which the expected lines state as "within 1 s".
const std::vector<std::string> kShortLimits = {"--start-timeout", "1", "--stop-timeout", "1"};

// In the healthy row the frame size works out as 160 × 120 × 3 = 57600 bytes. In
// "start_never_returns", "Stop:" and "first frame:" must be absent because nothing is called after
// a hung Start. In "static_only", the same hung Start gives "verdict: ok" because --static never
// calls it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorLive,
    ::testing::Values(
        LiveCase{"healthy",
                 {},
                 {},
                 0,
                 {"ok    Start: Start returned 1 after ", "ok    first frame: the first frame came ",
                  "ok    frame rate: ", "ok    dimensions: every frame 160 x 120 x 3 (A x B x C), 57600 bytes",
                  "ok    null frames: every frame came with data", "ok    repeated frames: 0 frames repeated",
                  "ok    threads: frames came on 1 thread of the SDK", "ok    distance: ",
                  "ok    temperature: temp(80,60): ", "ok    Stop: Stop returned after ", "verdict: ok"},
                 {}},
        LiveCase{"start_never_returns",
                 {{"BRENVIK_SIM_START_MS", "-1"}},
                 kShortLimits,
                 1,
                 {"FAIL  Start: Start did not return within 1 s; nothing more was called in the SDK", "verdict: FAIL"},
                 {"Stop:", "first frame:"}},
        LiveCase{"stop_never_returns",
                 {{"BRENVIK_SIM_STOP_MS", "-1"}},
                 kShortLimits,
                 1,
                 {"ok    Start: ", "FAIL  Stop: Stop did not return within 1 s", "verdict: FAIL"},
                 {}},
        LiveCase{"slow_start_within_its_limit",
                 {{"BRENVIK_SIM_START_MS", "400"}},
                 {},
                 0,
                 {"ok    Start: Start returned 1 after 4"},
                 {}},
        LiveCase{"no_frames",
                 {{"BRENVIK_SIM_FRAMES", "0"}},
                 {},
                 1,
                 {"FAIL  first frame: no frame came in the ", "warn  temperature: not read"},
                 {}},
        LiveCase{"long_gaps",
                 {{"BRENVIK_SIM_FPS", "50"}, {"BRENVIK_SIM_GAP_EVERY", "10"}, {"BRENVIK_SIM_GAP_MS", "300"}},
                 {},
                 0,
                 {"warn  frame rate: ", "frames were dropped or held up"},
                 {}},
        LiveCase{"repeated_pictures",
                 {{"BRENVIK_SIM_REPEAT", "5"}},
                 {},
                 0,
                 {"warn  repeated frames: ", "in a row: a frozen picture"},
                 {}},
        LiveCase{"size_changes",
                 {{"BRENVIK_SIM_RESIZE_AT", "3"}},
                 {},
                 0,
                 {"warn  dimensions: the dimensions changed at frame 3, from 160 x 120 x 3 to 120 x 160 x 3"},
                 {}},
        LiveCase{"impossible_size",
                 {{"BRENVIK_SIM_WIDTH", "-4"}},
                 {},
                 1,
                 {"FAIL  dimensions: frame 0 came as -4 x 120 x 3 (A x B x C), which describes no buffer"},
                 {}},
        LiveCase{"null_frames",
                 {{"BRENVIK_SIM_NULL_EVERY", "3"}},
                 {},
                 0,
                 {"warn  null frames: ", "came without data (a null pointer)"},
                 {}},
        LiveCase{"frames_after_stop",
                 {{"BRENVIK_SIM_FRAMES_AFTER_STOP", "4"}},
                 {},
                 0,
                 {"warn  Stop: Stop returned after ", "but 4 frames came after it had returned"},
                 {}},
        LiveCase{"distance_errors",
                 {{"BRENVIK_SIM_DISTANCE_ERROR_EVERY", "2"}, {"BRENVIK_SIM_DISTANCE_EVERY", "3"}},
                 {},
                 0,
                 {"warn  distance: ", "distance errors"},
                 {}},
        LiveCase{"three_threads",
                 {{"BRENVIK_SIM_THREADS", "3"}},
                 {},
                 0,
                 {"ok    threads: frames came on 3 threads of the SDK"},
                 {}},
        LiveCase{"static_only",
                 {{"BRENVIK_SIM_START_MS", "-1"}},
                 {"--static"},
                 0,
                 {"verdict: ok"},
                 {"Start:", "first frame:"}}),
    RowName());

// The same simulator is run once with --json and once as text. Each JSON check must have a
// matching line in the text report, the figures must agree with the simulator's 20 frames per
// second, and the verdict must equal the worst status of the checks.
TEST(DoctorJson, TheSameChecksWithTheirFigures) {
  Layout at;
  const fs::path doctor = doctorBeside(at, "full");
  const Environment env = {{"BRENVIK_SIM_FPS", "20"}};

  ProcessResult json = runProgram(doctor, at.work.path(), env, {"--seconds", "1", "--json"});
  // The text run is separate, so only check names, not timings, are compared between the two
  // reports.
  ProcessResult text = runProgram(doctor, at.work.path(), env, {"--seconds", "1"});

  ASSERT_EQ(json.exitCode, 0) << json.out;
  // parse throws on anything but a single JSON document, so extra text on standard output fails
  // the test.
  const nlohmann::json report = nlohmann::json::parse(json.out);
  std::vector<std::string> names;
  // The worst status is found as FAIL over warn over ok. For example, the sequence ok, warn, ok,
  // FAIL gives ok, then warn, then FAIL, and a warn after a FAIL leaves it at FAIL.
  std::string worst = "ok";
  for (const auto& check : report["checks"]) {
    names.push_back(check["name"]);
    // Every check of the JSON report is a line of the text report.
    const std::string line = check["status"].get<std::string>();
    EXPECT_NE(text.out.find(check["name"].get<std::string>() + ": "), std::string::npos) << check["name"];
    EXPECT_TRUE(line == "ok" || line == "warn" || line == "FAIL") << line;
    if (line == "FAIL" || (line == "warn" && worst == "ok")) worst = line;
    if (check["name"] == "frame rate") {
      // At 20 frames per second the measured rate may be off by 1, and one watched second must
      // deliver at least 18 frames.
      EXPECT_NEAR(check["figures"]["per_second"].get<double>(), 20.0, 1.0);
      EXPECT_GE(check["figures"]["frames"].get<double>(), 18.0);
    }
    if (check["name"] == "dimensions") {
      // The "a" figure must be 160, the width shown in the healthy report's "160 x 120 x 3".
      EXPECT_EQ(check["figures"]["a"].get<double>(), 160.0);
    }
    if (check["name"] == "temperature") {
      EXPECT_EQ(check["figures"]["record"].get<std::string>().size(), 72u);
    }
  }
  // All 15 checks must appear, in this fixed order: the static ones first, then the live ones from
  // Start to Stop.
  EXPECT_EQ(names, (std::vector<std::string>{"search", "file", "entry points", "dependencies", "load", "Start",
                                             "first frame", "frame rate", "dimensions", "null frames",
                                             "repeated frames", "threads", "distance", "temperature", "Stop"}));
  // A busy machine can hold up one frame long enough for a warning about a gap, so the
  // verdict is held to the checks it sums up; none of them may fail.
  EXPECT_EQ(report["verdict"]["status"], worst) << json.out;
  // A warning is allowed here, but a failing check is not, and the exit code must be 0.
  EXPECT_NE(worst, "FAIL") << json.out;
  EXPECT_EQ(report["verdict"]["exit_code"], 0);
}

}  // namespace
