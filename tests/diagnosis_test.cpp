// The doctor's static checks on made-up search results and on the fixture libraries,
// read natively whatever system the tests run on.
#include "diagnosis/diagnosis.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const fs::path kFixtures = BRENVIK_FIXTURES;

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
  for (const char* p = c.places; *p; ++p) {
    const char kind = static_cast<char>(std::tolower(*p));
    LibrarySearchPlace place{std::string("/place") + std::to_string(p - c.places),
                             kind == 't'   ? LibrarySearchPlace::ExecutableDirectory
                             : kind == 's' ? LibrarySearchPlace::DllDirectory
                                           : LibrarySearchPlace::SystemSearch,
                             "PATH", true, ""};
    lookup.places.push_back(place);
    lookup.present.push_back(std::isupper(*p) != 0);
    if (std::isupper(*p) && lookup.chosen < 0) {
      lookup.chosen = static_cast<int>(p - c.places);
      lookup.path = (fs::path(place.directory) / "Brenvik.dll").string();
    }
  }
  const Check check = searchCheck(lookup);
  EXPECT_EQ(check.status, c.status);
  EXPECT_TRUE(contains(check.summary, c.summaryPart)) << check.summary;
  EXPECT_EQ(check.details.size(), lookup.places.size());
}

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
  const Check check = fileCheck("Brenvik.dll", true, fixture(c.kind), fixture(c.self));
  EXPECT_EQ(check.status, c.status);
  EXPECT_TRUE(contains(check.summary, c.summaryPart)) << check.summary;
}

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
  const Check check = dependencyCheck((dir / "Brenvik.dll").string(), fixture(c.kind), fixture("pe64"), only(dir));
  EXPECT_EQ(check.status, c.status) << check.summary;
  EXPECT_EQ(check.summary, c.summary);
  ASSERT_EQ(check.details.size(), c.details.size()) << check.summary;
  for (size_t i = 0; i < c.details.size(); ++i)
    EXPECT_TRUE(contains(check.details[i], c.details[i])) << check.details[i];
}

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

TEST(Dependencies, WrongArchitectureDllFails) {
  TempDir dir;
  fs::copy_file(kFixtures / "pe32" / "Brenvik.dll", dir.path() / "brenvik_fixture_dependency.dll");
  const Check check = dependencyCheck((kFixtures / "pe64_needs" / "Brenvik.dll").string(), fixture("pe64_needs"),
                                      fixture("pe64"), only(dir.path()));
  EXPECT_EQ(check.status, Status::Fail);
  EXPECT_TRUE(contains(check.summary, "is a 32-bit x86 Windows DLL (PE32), not 64-bit x64")) << check.summary;
}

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
