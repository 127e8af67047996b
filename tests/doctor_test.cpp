// brenvik_doctor run as a user runs it, beside a library of each kind that does or does
// not load, and the capture tool's one-line hint for the same libraries.
#include <gtest/gtest.h>

#include <cstdlib>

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
void PrintTo(const DoctorCase& c, std::ostream* os) { *os << c.name; }

bool reportHas(const std::string& report, const std::string& part) {
  // A part that starts with a status word must start a line.
  for (const char* status : {"ok ", "warn ", "FAIL ", "verdict:"})
    if (part.rfind(status, 0) == 0)
      return report.rfind(part, 0) == 0 || report.find(std::string(kNewline) + part) != std::string::npos;
  return report.find(part) != std::string::npos;
}

class Doctor : public ::testing::TestWithParam<DoctorCase> {};

TEST_P(Doctor, ReportsWhyTheLibraryLoadsOrNot) {
  const DoctorCase& c = GetParam();
  if ((c.where == LinuxOnly && kWindows) || (c.where == WindowsOnly && !kWindows)) GTEST_SKIP() << "other platform";
  Layout at;
  const fs::path doctor = at.bin.path() / kDoctor.filename();
  fs::copy_file(kDoctor, doctor);
  Environment env = placeLibrary(c.library, at);

  ProcessResult r = runProgram(doctor, at.work.path(), env, {"--static"});

  EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
  EXPECT_EQ(r.err, "");
  for (const std::string& line : c.lines) EXPECT_TRUE(reportHas(r.out, line)) << "no \"" << line << "\" in\n" << r.out;
  EXPECT_TRUE(listDirectory(at.work.path()).empty()) << "the doctor writes no file";

  // The capture tool, beside the same library, says the same cause in one line.
  const fs::path tool = at.bin.path() / kTool.filename();
  fs::copy_file(kTool, tool);
  env.push_back({"BRENVIK_SIM_FRAMES", "8"});
  env.push_back({"BRENVIK_SIM_FPS", "0"});
  ProcessResult capture = runProgram(tool, at.work.path(), env);
  if (c.hint == nullptr) {
    EXPECT_EQ(capture.exitCode, 0);
    EXPECT_EQ(capture.err, "");
    return;
  }
  EXPECT_NE(capture.exitCode, 0);
  EXPECT_EQ(capture.err.rfind("brenvik_capture: ", 0), 0u) << capture.err;
  EXPECT_NE(capture.err.find(c.hint), std::string::npos) << capture.err;
  EXPECT_EQ(capture.err.find(kNewline), capture.err.size() - std::string(kNewline).size())
      << "one line: " << capture.err;
  EXPECT_TRUE(listDirectory(at.work.path()).empty());
}

const char kHealthyFile[] = "ok    file: ";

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
                   {"FAIL  dependencies: Brenvik.dll needs brenvik_fixture_deeper.dll, which is not found",
                    "brenvik_fixture_deeper.dll is not found (needed by Brenvik.dll -> brenvik_fixture_dependency.dll "
                    "-> brenvik_fixture_deeper.dll)",
                    "FAIL  load: the tool's load fails with error 126"},
                   "needs brenvik_fixture_deeper.dll, which is not found"},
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

TEST(Doctor, ListsEveryPlaceAndWhichCopyHidesWhich) {
  Layout at;
  const fs::path doctor = at.bin.path() / kDoctor.filename();
  fs::copy_file(kDoctor, doctor);
  fs::copy_file(BRENVIK_SIM, at.bin.path() / "Brenvik.dll");
  // A second copy further on in the search, through the system's search variable.
  fs::copy_file(BRENVIK_SIM, at.scratch.path() / "Brenvik.dll");
  std::string search = at.scratch.path().string();
  if (const char* now = std::getenv(kLibrarySearchVariable)) search += kPathListSeparator + std::string(now);

  ProcessResult r = runProgram(doctor, at.work.path(), {{kLibrarySearchVariable, search}}, {"--static"});

  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("1. " + at.bin.path().string() +
                       " (the tool's own directory): Brenvik.dll here, the one the tool loads"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(at.scratch.path().string() + " (the system's search: " + kLibrarySearchVariable +
                       "): Brenvik.dll here, hidden by the one above"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("C:\\Project\\ZARVEC\\IR_Camera_SDK-1.0.1\\windows\\windows\\app (the SDK's directory)"),
            std::string::npos)
      << r.out;
}

TEST(Doctor, WarnsWhenOthersCanReplaceTheLibrary) {
  if (kWindows) GTEST_SKIP() << "Windows keeps access rights in lists, not modes";
  Layout at;
  const fs::path doctor = at.bin.path() / kDoctor.filename();
  fs::copy_file(kDoctor, doctor);
  fs::copy_file(BRENVIK_SIM, at.bin.path() / "Brenvik.dll");
  fs::permissions(at.bin.path() / "Brenvik.dll", fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::add);

  ProcessResult r = runProgram(doctor, at.work.path(), {}, {"--static"});

  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(
      reportHas(r.out, "warn  permissions: users other than the owner can replace the library the tool loads: " +
                           (at.bin.path() / "Brenvik.dll").string() + " can be written by group and others"))
      << r.out;
}

class DoctorCommandLine : public ::testing::TestWithParam<CommandLine> {};

TEST_P(DoctorCommandLine, UsageGoesWhereItBelongs) { expectUsage(kDoctor, GetParam(), "usage: brenvik_doctor"); }

INSTANTIATE_TEST_SUITE_P(Cases, DoctorCommandLine,
                         ::testing::Values(CommandLine{"help", {"--help"}, 0, true, false},
                                           CommandLine{"short_help", {"-h"}, 0, true, false},
                                           CommandLine{"unknown_option", {"--fix-it"}, 2, false, true},
                                           CommandLine{"stray_argument", {"Brenvik.dll"}, 2, false, true}),
                         RowName());

}  // namespace
