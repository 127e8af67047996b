// The doctor's static checks on made-up search results and on the fixture libraries,
// read natively whatever system the tests run on.
#include "diagnosis/diagnosis.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// The fixtures' root; each kind used below is a subfolder holding its own copy of the library and
// whatever it needs.
const fs::path kFixtures = BRENVIK_FIXTURES;

// Fixtures go through the same reader as real files. An unreadable one marks the test failed, but
// its info is still returned so the caller runs on and reports more.
BinaryInfo fixture(const char* kind, const char* file = "Brenvik.dll") {
  bool readable;
  BinaryInfo info = readBinaryFile((kFixtures / kind / file).string(), &readable);
  EXPECT_TRUE(readable) << kind;
  return info;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct SearchCase {
  const char* name;
  // One letter per place, in order: T the tool's directory, S the SDK's, P the system's
  // search; upper case where a Brenvik.dll is there.
  const char* places;
  Status status;
  const char* summaryPart;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class Search : public ::testing::TestWithParam<SearchCase> {};

TEST_P(Search, NamesTheFileTheToolLoadsAndWarnsWhereItShould) {
  const SearchCase& c = GetParam();
  LibraryLookup lookup;
  // Each letter becomes one place named "/place" plus its index, with its kind taken from the
  // letter in lower case.
  for (const char* p = c.places; *p; ++p) {
    const char kind = static_cast<char>(std::tolower(*p));
    LibrarySearchPlace place{std::string("/place") + std::to_string(p - c.places),
                             kind == 't'   ? LibrarySearchPlace::ExecutableDirectory
                             : kind == 's' ? LibrarySearchPlace::DllDirectory
                                           : LibrarySearchPlace::SystemSearch,
                             "PATH", true, ""};
    lookup.places.push_back(place);
    lookup.present.push_back(std::isupper(*p) != 0);
    // The first upper-case letter is the chosen copy, as a loader stops at its first hit; later
    // copies stay present but unchosen. For "TSp", chosen is 0.
    if (std::isupper(*p) && lookup.chosen < 0) {
      lookup.chosen = static_cast<int>(p - c.places);
      lookup.path = (fs::path(place.directory) / "Brenvik.dll").string();
    }
  }
  const Check check = searchCheck(lookup);
  EXPECT_EQ(check.status, c.status);
  EXPECT_TRUE(contains(check.summary, c.summaryPart)) << check.summary;
  // One detail line per place, whether or not a copy is there.
  EXPECT_EQ(check.details.size(), lookup.places.size());
}

// "TSp" warns because the tool's own copy shadows the SDK's. "tSP" is fine because the SDK's
// directory comes first. "tsPP" warns and names /place2, the first upper-case letter at index 2,
// as a place others could write to.
INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    ::testing::Values(SearchCase{"beside_the_tool", "TsPp", Status::Ok, "found in the tool's own directory"},
                      SearchCase{"in_the_sdk_directory", "tSpp", Status::Ok, "found in the SDK's directory"},
                      SearchCase{"hiding_the_sdks", "TSp", Status::Warn,
                                 "Brenvik.dll in the SDK's directory, which the tool never loads while it is there"},
                      SearchCase{"sdk_hiding_the_systems", "tSP", Status::Ok, "found in the SDK's directory"},
                      SearchCase{"from_the_system_search", "tsPP", Status::Warn,
                                 "any program that can write to /place2 can replace the camera SDK"},
                      SearchCase{"nowhere", "tspp", Status::Fail, "no Brenvik.dll in any of the 4 places"}),
    RowName());

TEST(Search, ShadowedCopiesAreListedAsHidden) {
  LibraryLookup lookup;
  // The third place is unsearched, with its reason, and present is false for it; its detail line
  // must quote that reason.
  lookup.places = {{"/a", LibrarySearchPlace::ExecutableDirectory, "", true, ""},
                   {"/b", LibrarySearchPlace::SystemSearch, "LD_LIBRARY_PATH", true, ""},
                   {"b", LibrarySearchPlace::SystemSearch, "LD_LIBRARY_PATH", false, "not an absolute path"}};
  lookup.present = {true, true, false};
  lookup.chosen = 0;
  lookup.path = "/a/Brenvik.dll";
  const Check check = searchCheck(lookup);
  ASSERT_EQ(check.details.size(), 3u);
  EXPECT_TRUE(contains(check.details[0], "the one the tool loads")) << check.details[0];
  EXPECT_TRUE(contains(check.details[1], "hidden by the one above")) << check.details[1];
  EXPECT_TRUE(contains(check.details[2], "not searched: not an absolute path")) << check.details[2];
}

// The commands' places around the capture tool's search: a file named by BRENVIK_SDK or
// --sdk, and the installed simulated SDK after everything else.
struct CameraLookup {
  // The defaults describe a Linux search where nothing is named and the capture tool finds no
  // copy.
  SdkSource source = SdkSource::Search;
  bool fileThere = true;    // the named file, or the simulator's, exists
  bool windows = false;     // the SDK's directory is searched, as on Windows
  char captureFinds = ' ';  // where the capture tool finds a Brenvik.dll: ' ' nowhere, 't' beside
                            // it, 'p' in the system's search, 'n' the named file's own folder
  const char* fileName = "Brenvik.dll";
  bool refused = false;      // BRENVIK_SDK is relative
  bool captureTool = false;  // the capture tool's own lookup
};

struct Scene {
  // The TempDir lives beside the lookup, so the files its paths name last as long as the scene.
  TempDir dir;
  LibraryLookup lookup;
};

// Real files where the lookup says they are, for the checks that look at them.
void makeScene(const CameraLookup& c, Scene* scene) {
  // named holds a file given by --sdk or BRENVIK_SDK; simulator holds the simulated SDK's package.
  const fs::path named = scene->dir.path() / "named", simulator = scene->dir.path() / "simulator";
  fs::create_directories(named);
  fs::create_directories(simulator);
  LibraryLookup& lookup = scene->lookup;
  lookup.captureTool = c.captureTool;
  // The commands take --sdk; the capture tool's own lookup has no option, so the string is empty.
  lookup.option = c.captureTool ? "" : "--sdk";
  lookup.simulator = (simulator / "Brenvik.dll").string();
  // Three places mirror the capture tool's search: its own directory, the SDK's directory, and a
  // system-search place. The SDK's directory is searched only when windows is set and is otherwise
  // skipped with a reason. The system-search place is the named folder itself when captureFinds is
  // 'n'.
  lookup.places = {
      {"/place0", LibrarySearchPlace::ExecutableDirectory, "", true, ""},
      {"C:\\Project\\ZARVEC\\IR_Camera_SDK-1.0.1\\windows\\windows\\app", LibrarySearchPlace::DllDirectory, "",
       c.windows, c.windows ? "" : "not an absolute path"},
      {c.captureFinds == 'n' ? named.string() : "/place2", LibrarySearchPlace::SystemSearch, "PATH", true, ""}};
  // The SDK's directory is never marked present, so only the tool's directory or the system search
  // can yield the capture tool's hit.
  lookup.present = {c.captureFinds == 't', false, c.captureFinds == 'p' || c.captureFinds == 'n'};
  // The same first-hit rule as the Search test; with nothing present, chosen stays negative and
  // path stays unset.
  for (size_t i = 0; i < lookup.places.size() && lookup.chosen < 0; ++i)
    if (lookup.present[i]) {
      lookup.chosen = static_cast<int>(i);
      lookup.path = (fs::path(lookup.places[i].directory) / "Brenvik.dll").string();
    }
  lookup.choice.source = c.source;
  if (c.source == SdkSource::Given || c.source == SdkSource::Variable) {
    // A named file overrides the search result in both choice.path and path, since the commands
    // load that file instead.
    lookup.choice.path = lookup.path = (named / c.fileName).string();
    // The file is written when it should exist, or when captureFinds is 'n', so the capture tool's
    // hit in that folder is a real file.
    if (c.fileThere || c.captureFinds == 'n') writeFile(named / c.fileName, "a library");
  } else if (c.source == SdkSource::Simulator) {
    lookup.choice.path = lookup.path = lookup.simulator;
  }
  // The simulator's package exists only when fileThere is set, so the checks that look at the file
  // see it where the lookup says.
  if (c.source == SdkSource::Simulator && c.fileThere) writeFile(lookup.simulator, "a library");
  // A refused variable leaves its reason in choice.refused; the "relative_variable" row expects
  // the summary to repeat it.
  if (c.refused) lookup.choice.refused = "BRENVIK_SDK must be an absolute path, not \"sdk.so\"";
}

struct CameraSearchCase {
  const char* name;
  CameraLookup lookup;
  Status status;
  const char* summaryPart;
  const char* notInSummary;  // "": nothing checked
};
void PrintTo(const CameraSearchCase& c, std::ostream* os) { *os << c.name; }

class CameraSearch : public ::testing::TestWithParam<CameraSearchCase> {};

// Which file the commands load, and hints that name only the ways this system searches.
TEST_P(CameraSearch, NamesTheFileTheCommandsLoad) {
  const CameraSearchCase& c = GetParam();
  Scene scene;
  makeScene(c.lookup, &scene);
  const Check check = searchCheck(scene.lookup);
  EXPECT_EQ(check.status, c.status) << check.summary;
  EXPECT_TRUE(contains(check.summary, c.summaryPart)) << check.summary;
  // notInSummary is used to show that rows on Linux never suggest the Windows-only SDK directory.
  if (*c.notInSummary) {
    EXPECT_FALSE(contains(check.summary, c.notInSummary)) << check.summary;
  }
  // Every place is listed, the simulator's last for the commands.
  const size_t named = c.lookup.source == SdkSource::Given || c.lookup.source == SdkSource::Variable;
  // For example, a variable-named file for the commands gives 1 + 3 + 1 = 5 lines; the capture
  // tool's own lookup with nothing named gives 0 + 3 + 0 = 3.
  EXPECT_EQ(check.details.size(), named + scene.lookup.places.size() + (c.lookup.captureTool ? 0 : 1));
  if (!c.lookup.captureTool) {
    EXPECT_TRUE(contains(check.details.back(), "(the simulated SDK's package, last; not searched by brenvik_capture)"))
        << check.details.back();
  }
}

// The hints change with the system. The Windows row suggests installing into the SDK's directory,
// the Linux rows suggest --sdk or BRENVIK_SDK, and the capture tool's rows never mention
// BRENVIK_SDK.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraSearch,
    ::testing::Values(
        CameraSearchCase{
            "named_by_the_variable", {.source = SdkSource::Variable}, Status::Ok, "named by BRENVIK_SDK", ""},
        CameraSearchCase{"given_by_the_option", {.source = SdkSource::Given}, Status::Ok, "given by --sdk", ""},
        CameraSearchCase{"named_file_missing",
                         {.source = SdkSource::Variable, .fileThere = false},
                         Status::Fail,
                         "named by BRENVIK_SDK, does not exist",
                         ""},
        CameraSearchCase{"relative_variable",
                         {.source = SdkSource::Variable, .refused = true},
                         Status::Fail,
                         "BRENVIK_SDK must be an absolute path",
                         ""},
        CameraSearchCase{"the_simulator",
                         {.source = SdkSource::Simulator},
                         Status::Warn,
                         "no camera SDK found: the commands load the simulated camera ",
                         "C:\\Project"},
        CameraSearchCase{"nothing_on_linux",
                         {},
                         Status::Fail,
                         "give --sdk PATH or set BRENVIK_SDK to the SDK library's absolute path; to try the commands "
                         "without a camera, install brenvik-simulator",
                         "C:\\Project"},
        CameraSearchCase{
            "nothing_on_windows",
            {.windows = true},
            Status::Fail,
            "install the SDK into C:\\Project\\ZARVEC\\IR_Camera_SDK-1.0.1\\windows\\windows\\app, or give "
            "--sdk PATH or set BRENVIK_SDK",
            ""},
        CameraSearchCase{"system_search_on_linux",
                         {.captureFinds = 'p'},
                         Status::Warn,
                         "can replace the camera SDK; give --sdk PATH or set BRENVIK_SDK",
                         "C:\\Project"},
        CameraSearchCase{"capture_tool_nothing_on_linux",
                         {.captureTool = true},
                         Status::Fail,
                         "in any of the 3 places the tool searches: put Brenvik.dll beside the tool or in a directory "
                         "of the system's library search",
                         "BRENVIK_SDK"},
        CameraSearchCase{"capture_tool_system_search_on_linux",
                         {.captureFinds = 'p', .captureTool = true},
                         Status::Warn,
                         "can replace the camera SDK; put Brenvik.dll beside the tool",
                         "C:\\Project"}),
    RowName());

struct CaptureCase {
  const char* name;
  CameraLookup lookup;
  bool applies;
  Status status;
  const char* summaryPart;
  bool runLine;  // the summary ends with the line that has the capture tool load the file
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class CaptureTool : public ::testing::TestWithParam<CaptureCase> {};

// Where the commands take another file than the capture tool's search gives, the doctor
// says what the capture tool does instead, and how to have it load the same file.
TEST_P(CaptureTool, SaysWhetherTheCaptureToolLoadsTheSameFile) {
  const CaptureCase& c = GetParam();
  Scene scene;
  makeScene(c.lookup, &scene);
  bool applies = false;
  // applies reports whether the check has anything to say; the rows where it is false give no
  // status or summary to compare.
  const Check check = captureCheck(scene.lookup, &applies);
  EXPECT_EQ(applies, c.applies);
  if (!applies) return;
  EXPECT_EQ(check.status, c.status) << check.summary;
  EXPECT_TRUE(contains(check.summary, c.summaryPart)) << check.summary;
  // The command line that has brenvik_capture load the file from its folder; runLine says whether
  // the summary must end with exactly this line.
  const std::string line = withLibraryDirectory(fs::path(scene.lookup.path).parent_path().string(), "brenvik_capture");
  // The size guard keeps the start position of compare from wrapping when the summary is shorter
  // than the line.
  EXPECT_EQ(check.summary.size() >= line.size() &&
                check.summary.compare(check.summary.size() - line.size(), line.size(), line) == 0,
            c.runLine)
      << check.summary;
}

// No run line is offered when the capture tool already finds a copy beside itself, because that
// place comes first. None is offered for another file name either, where copying is suggested
// instead. A missing named file gives no capture check at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTool,
    ::testing::Values(
        CaptureCase{"the_capture_tools_own_search", {}, false},
        CaptureCase{"variable_and_nothing_found",
                    {.source = SdkSource::Variable},
                    true,
                    Status::Warn,
                    "brenvik_capture does not read BRENVIK_SDK and finds no Brenvik.dll; to capture from ",
                    true},
        CaptureCase{"simulator_and_nothing_found",
                    {.source = SdkSource::Simulator},
                    true,
                    Status::Warn,
                    "brenvik_capture does not look in brenvik-simulator's folder and finds no Brenvik.dll",
                    true},
        CaptureCase{"option_and_the_same_file",
                    {.source = SdkSource::Given, .captureFinds = 'n'},
                    true,
                    Status::Ok,
                    "brenvik_capture takes no --sdk, but loads the same file",
                    false},
        CaptureCase{"another_in_the_system_search",
                    {.source = SdkSource::Variable, .captureFinds = 'p'},
                    true,
                    Status::Warn,
                    "Brenvik.dll, found in the system's search: PATH; to capture from ",
                    true},
        CaptureCase{"another_beside_the_tool",
                    {.source = SdkSource::Variable, .captureFinds = 't'},
                    true,
                    Status::Warn,
                    "which comes before any directory that could be added",
                    false},
        CaptureCase{"another_file_name",
                    {.source = SdkSource::Variable, .fileName = "libsdk.so"},
                    true,
                    Status::Warn,
                    "it loads only a file named Brenvik.dll: copy ",
                    false},
        CaptureCase{"named_file_missing", {.source = SdkSource::Variable, .fileThere = false}, false}),
    RowName());

struct FileCase {
  const char* name;
  const char* kind;  // the fixture examined
  const char* self;  // the fixture standing for the tool
  Status status;
  const char* summaryPart;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class File : public ::testing::TestWithParam<FileCase> {};

TEST_P(File, ComparesKindAndProcessorWithTheTools) {
  const FileCase& c = GetParam();
  // The file is marked readable; its info is compared with the fixture standing for the tool's own
  // binary, which decides the expected format and processor.
  const Check check = fileCheck("Brenvik.dll", true, fixture(c.kind), fixture(c.self));
  EXPECT_EQ(check.status, c.status);
  EXPECT_TRUE(contains(check.summary, c.summaryPart)) << check.summary;
}

// Pairing a PE fixture with elf64 as the tool stands for running on Linux, and the reverse stands
// for running on Windows.
INSTANTIATE_TEST_SUITE_P(
    Cases, File,
    ::testing::Values(
        FileCase{"same", "pe64", "pe64", Status::Ok, "is a 64-bit x64 Windows DLL (PE32+), as the tool is"},
        FileCase{"32_bit_dll", "pe32", "pe64", Status::Fail,
                 "is a 32-bit x86 Windows DLL (PE32) and the tool is 64-bit x64: the SDK's 64-bit x64 "
                 "library is needed"},
        FileCase{"dll_on_linux", "pe64", "elf64", Status::Fail,
                 "on this system the tool needs a Linux shared object (ELF)"},
        FileCase{"elf_on_windows", "elf64", "pe64", Status::Fail, "on this system the tool needs a Windows DLL"}),
    RowName());

// A default BinaryInfo stands for a file of no known format. With readable false, the summary is
// only the can't-be-read sentence, whatever the info holds.
TEST(File, TruncatedAndForeignFilesFail) {
  BinaryInfo truncated, text;
  truncated.format = BinaryFormat::Truncated;
  truncated.formatName = "PE";
  truncated.problem = "the file ends before its sections do";
  EXPECT_EQ(fileCheck("x.dll", true, truncated, fixture("pe64")).summary,
            "x.dll is a truncated PE file: the file ends before its sections do; copy it again");
  EXPECT_EQ(fileCheck("x.dll", true, text, fixture("pe64")).status, Status::Fail);
  EXPECT_EQ(fileCheck("x.dll", false, text, fixture("pe64")).summary, "x.dll can't be read");
}

// Missing required entry points fail and are listed in the order the check knows them. Missing
// only optional ones warns. Exports that could not be read warn, since nothing is known either
// way.
TEST(EntryPoints, RequiredMissingFailsOptionalMissingWarns) {
  BinaryInfo file;
  file.exportsRead = true;
  file.exports = {"Stop", "SetNewIRFrameDelegate", "SetUnitMode"};
  Check check = entryPointCheck("x.dll", file);
  EXPECT_EQ(check.status, Status::Fail);
  EXPECT_TRUE(contains(check.summary, "lacks Start, ReadTemperatureAtPoint, which the tool requires")) << check.summary;

  file.exports = {"Start", "SetNewIRFrameDelegate", "ReadTemperatureAtPoint", "SetUnitMode"};
  check = entryPointCheck("x.dll", file);
  EXPECT_EQ(check.status, Status::Warn);
  EXPECT_TRUE(contains(check.summary, "lacks Stop, SetNewDistanceDelegate, SetDistanceError, SetTempBoundary"))
      << check.summary;

  file.exportsRead = false;
  EXPECT_EQ(entryPointCheck("x.dll", file).status, Status::Warn);
}

// A single searched place, so the dependency search looks in that one folder alone.
std::vector<LibrarySearchPlace> only(const fs::path& dir) {
  return {{dir.string(), LibrarySearchPlace::ExecutableDirectory, "", true, ""}};
}

struct DependencyCase {
  const char* name;
  const char* kind;
  Status status;
  std::string summary;               // the headline, whole
  std::vector<std::string> details;  // each found in one detail line, in order
};
void PrintTo(const DependencyCase& c, std::ostream* os) { *os << c.name; }

class Dependencies : public ::testing::TestWithParam<DependencyCase> {};

// The DLL's own folder stands for every place Windows would look.
TEST_P(Dependencies, NamesEveryMissingDllWithTheChainThatNeedsIt) {
  const DependencyCase& c = GetParam();
  const fs::path dir = kFixtures / c.kind;
  // The tool's binary is always the pe64 fixture, so every needed DLL is judged against a 64-bit
  // x64 tool.
  const Check check = dependencyCheck((dir / "Brenvik.dll").string(), fixture(c.kind), fixture("pe64"), only(dir));
  EXPECT_EQ(check.status, c.status) << check.summary;
  EXPECT_EQ(check.summary, c.summary);
  ASSERT_EQ(check.details.size(), c.details.size()) << check.summary;
  for (size_t i = 0; i < c.details.size(); ++i)
    EXPECT_TRUE(contains(check.details[i], c.details[i])) << check.details[i];
}

// The summary counts the DLLs named and those found beyond the system's own. For a missing DLL
// deeper down, the headline names the whole chain from the library to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dependencies,
    ::testing::Values(DependencyCase{"none_missing",
                                     "pe64",
                                     Status::Ok,
                                     "every library Brenvik.dll needs was found (it names 2; 0 found beyond the "
                                     "system's own DLLs)",
                                     {}},
                      DependencyCase{"one_missing",
                                     "pe64_needs",
                                     Status::Fail,
                                     "Brenvik.dll needs brenvik_fixture_dependency.dll, which is not found where the "
                                     "system looks for it",
                                     {"brenvik_fixture_dependency.dll is not found (needed by Brenvik.dll -> "
                                      "brenvik_fixture_dependency.dll)"}},
                      // Brenvik.dll itself needs only the DLL that is there: the headline names the chain.
                      DependencyCase{"missing_two_levels_down",
                                     "pe64_deep",
                                     Status::Fail,
                                     "Brenvik.dll -> brenvik_fixture_dependency.dll -> brenvik_fixture_deeper.dll, "
                                     "which is not found where the system looks for it",
                                     {"brenvik_fixture_deeper.dll is not found (needed by Brenvik.dll -> "
                                      "brenvik_fixture_dependency.dll -> brenvik_fixture_deeper.dll)"}}),
    RowName());

// A 32-bit copy under the needed name is found, but it is refused for its processor rather than
// reported missing.
TEST(Dependencies, WrongArchitectureDllFails) {
  TempDir dir;
  fs::copy_file(kFixtures / "pe32" / "Brenvik.dll", dir.path() / "brenvik_fixture_dependency.dll");
  const Check check = dependencyCheck((kFixtures / "pe64_needs" / "Brenvik.dll").string(), fixture("pe64_needs"),
                                      fixture("pe64"), only(dir.path()));
  EXPECT_EQ(check.status, Status::Fail);
  EXPECT_TRUE(contains(check.summary, "is a 32-bit x86 Windows DLL (PE32), not 64-bit x64")) << check.summary;
}

// System DLL names and API-set names count as present even with an empty folder, so only the two
// runtime DLLs are reported, with the runtime install hint.
TEST(Dependencies, SystemDllsAndApiSetsArePresentAndTheRuntimeGetsAHint) {
  TempDir empty;
  BinaryInfo file = fixture("pe64");
  file.imports = {"KERNEL32.dll", "api-ms-win-crt-runtime-l1-1-0.dll", "MSVCP140.dll", "VCRUNTIME140.dll",
                  "USER32.dll"};
  const Check check = dependencyCheck("C:\\sdk\\Brenvik.dll", file, fixture("pe64"), only(empty.path()));
  EXPECT_EQ(check.status, Status::Fail);
  EXPECT_TRUE(contains(check.summary, "needs MSVCP140.dll, VCRUNTIME140.dll, which are not found")) << check.summary;
  EXPECT_TRUE(contains(check.summary, "install the Visual C++ Redistributable for x64")) << check.summary;
}

// The dependency is found under a name in different case, and the deeper DLL is supplied by
// copying another 64-bit DLL under its name.
TEST(Dependencies, FoundCaseInsensitivelyAsWindowsDoes) {
  TempDir dir;
  fs::copy_file(kFixtures / "pe64_deep" / "brenvik_fixture_dependency.dll",
                dir.path() / "BRENVIK_Fixture_Dependency.DLL");
  fs::copy_file(kFixtures / "pe64" / "Brenvik.dll", dir.path() / "brenvik_fixture_deeper.dll");
  const Check check = dependencyCheck((kFixtures / "pe64_needs" / "Brenvik.dll").string(), fixture("pe64_needs"),
                                      fixture("pe64"), only(dir.path()));
  EXPECT_EQ(check.status, Status::Ok) << check.summary;
}

}  // namespace
