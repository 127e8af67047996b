#include "sdk/sdk.h"

#include <filesystem>
#include <limits>

namespace {

// The values configureSdk passes: the unit mode, then SetTempBoundary's low, high and reference
// temperatures.
const int32_t kUnitMode = 0;
const double kBoundaryLow = 30.0;
const double kBoundaryHigh = 44.0;
const double kBoundaryReference = 37.0;

// Stand-ins for optional entry points a library lacks: calling one does nothing.
#define BRENVIK_SDK_ABSENT(name, result, parameters, required) \
  result absent##name parameters { return result(); }
BRENVIK_SDK_ENTRY_POINTS(BRENVIK_SDK_ABSENT)
#undef BRENVIK_SDK_ABSENT

}  // namespace

namespace {

// Binds the entry points of `library`, just loaded (null: its load failed), as bindSdk
// describes.
int bindLibrary(HMODULE library, SdkEntryPoints* sdk, SdkBinding* binding) {
  // GetLastError is read before any other call can replace it, and `sdk` is left untouched.
  if (library == nullptr) {
    binding->loadError = GetLastError();
    return 1;
  }
  // The library is never released: the SDK's threads may run until the process ends.
  binding->library = library;

  // Every name is looked up before any is tested.
#define BRENVIK_SDK_BIND(name, result, parameters, required) \
  sdk->name = reinterpret_cast<result(*) parameters>(reinterpret_cast<void*>(GetProcAddress(library, #name)));
  BRENVIK_SDK_ENTRY_POINTS(BRENVIK_SDK_BIND)
#undef BRENVIK_SDK_BIND

  auto bound = [sdk](const std::string& name) {
#define BRENVIK_SDK_BOUND(entry, result, parameters, required) \
  if (name == #entry) return sdk->entry != nullptr;
    BRENVIK_SDK_ENTRY_POINTS(BRENVIK_SDK_BOUND)
#undef BRENVIK_SDK_BOUND
    return false;
  };
  // Both lists come from one lookup: `bound` tells whether a name's field is non-null. A library
  // without Stop and SetUnitMode, for example, gives absent "Stop, SetUnitMode" and an empty
  // missing list.
  binding->missing = sdkEntryPointsLacking(bound, true);
  binding->absent = sdkEntryPointsLacking(bound, false);
  if (!binding->missing.empty()) return 2;

#define BRENVIK_SDK_FILL(name, result, parameters, required) \
  if (sdk->name == nullptr) sdk->name = absent##name;
  BRENVIK_SDK_ENTRY_POINTS(BRENVIK_SDK_FILL)
#undef BRENVIK_SDK_FILL
  return 0;
}

}  // namespace

int bindSdk(SdkEntryPoints* sdk, SdkBinding* binding) {
  // Its result does not matter: the library may still be found beside the executable
  // or through the system's search.
  SetDllDirectoryA(kSdkDirectory);
  return bindLibrary(LoadLibraryA(kSdkFile), sdk, binding);
}

int bindSdkFile(const std::string& path, SdkEntryPoints* sdk, SdkBinding* binding) {
  return bindLibrary(loadLibraryFile(path), sdk, binding);
}

std::string installedSimulatorPath() {
  // Where the simulator's package puts it relative to the programs' and the camera
  // library's directories: given by the build, empty where it installs none.
  const std::string fromPrograms = BRENVIK_SIMULATOR_FROM_PROGRAMS, fromLibrary = BRENVIK_SIMULATOR_FROM_LIBRARY;
  // Only the programs' path is tested for empty. When the module is not the executable (the camera
  // library itself), the library's relative path is used instead.
  if (fromPrograms.empty()) return std::string();
  const std::string module = moduleFilePath();
  if (module.empty()) return std::string();
  const std::filesystem::path dir = utf8Path(module).parent_path();
  return utf8Text((dir / (module == executablePath() ? fromPrograms : fromLibrary)).lexically_normal());
}

bool isInstalledSimulator(const std::string& path) {
  const std::string simulator = installedSimulatorPath();
  std::error_code error;
  // The error_code overload of equivalent gives false rather than throwing when either file is
  // absent.
  return !simulator.empty() && !path.empty() && std::filesystem::equivalent(utf8Path(path), utf8Path(simulator), error);
}

std::string sdkFoundBySearch() {
  for (const LibrarySearchPlace& place : librarySearchPlaces(kSdkDirectory)) {
    // Places are tried in librarySearchPlaces' order and the first one holding the file wins;
    // places that are not searched are skipped.
    if (!place.searched) continue;
    const std::filesystem::path path = utf8Path(place.directory) / kSdkFile;
    std::error_code error;
    if (std::filesystem::exists(path, error)) return utf8Text(path);
  }
  return std::string();
}

SdkChoice chooseSdk(const std::string& given) {
  SdkChoice choice;
  const std::string variable = environmentVariable(kSdkVariable);
  if (!given.empty()) {
    choice.source = SdkSource::Given;
    choice.path = given;
  } else if (!variable.empty()) {
    choice.source = SdkSource::Variable;
    choice.path = variable;
  } else {
    choice.path = sdkFoundBySearch();
    const std::string simulator = installedSimulatorPath();
    std::error_code error;
    // The simulator is taken only when the search found nothing and its file exists. Otherwise
    // `source` keeps SdkChoice's default, with the path found or an empty one, and the
    // absolute-path check below is skipped.
    if (choice.path.empty() && !simulator.empty() && std::filesystem::exists(utf8Path(simulator), error)) {
      choice.source = SdkSource::Simulator;
      choice.path = simulator;
    }
    return choice;
  }
  // A relative path would depend on whatever the working directory is.
  if (!utf8Path(choice.path).is_absolute())
    choice.refused = std::string(choice.source == SdkSource::Given ? "the SDK's path" : kSdkVariable) +
                     " must be an absolute path, not \"" + choice.path + "\"";
  return choice;
}

int bindChosenSdk(const SdkChoice& choice, SdkEntryPoints* sdk, SdkBinding* binding) {
  if (!choice.refused.empty()) {
    // A refused choice is reported as a load that found no module, so callers handle it like
    // result 1 from a failed load.
    binding->loadError = kErrorModNotFound;
    return 1;
  }
  // Only the search source goes through bindSdk and its directory; every other source loads its
  // exact path.
  return choice.source == SdkSource::Search ? bindSdk(sdk, binding) : bindSdkFile(choice.path, sdk, binding);
}

void printRefusal(int refused, const SdkBinding& binding, FILE* console) {
  if (refused == 1) {
    unsigned long code = binding.loadError;
    fprintf(console, "load fail %lu\n", code);
  } else if (refused == 2) {
    fputs("missing exports\n", console);
  }
}

int loadSdk(SdkEntryPoints* sdk, FILE* console) {
  SdkBinding binding;
  const int refused = bindSdk(sdk, &binding);
  printRefusal(refused, binding, console);
  return refused;
}

void configureSdk(const SdkEntryPoints& sdk, IRFrameDelegate onFrame, DistanceDelegate onDistance,
                  DistanceErrorDelegate onDistanceError) {
  sdk.SetUnitMode(kUnitMode);
  sdk.SetTempBoundary(kBoundaryLow, kBoundaryHigh, kBoundaryReference);
  registerHandlers(sdk, onFrame, onDistance, onDistanceError);
}

void registerHandlers(const SdkEntryPoints& sdk, IRFrameDelegate onFrame, DistanceDelegate onDistance,
                      DistanceErrorDelegate onDistanceError) {
  sdk.SetNewIRFrameDelegate(onFrame);
  sdk.SetNewDistanceDelegate(onDistance);
  sdk.SetDistanceError(onDistanceError);
  sdk.SetNewIRFrameDelegate(onFrame);
}

// The product is formed in 64 bits, and the test against max / c catches overflow before the
// multiplication; it is skipped when c is 0, since the product is then 0. For example, 640 x 480 x
// 2 gives 614400, while (2^31 - 1)^2 x 3 is beyond the limit and gives -1.
int64_t frameBytes(int32_t a, int32_t b, int32_t c) {
  if (a < 0 || b < 0 || c < 0) return -1;
  int64_t ab = int64_t{a} * int64_t{b};  // at most (2^31 - 1)^2: cannot overflow
  if (c != 0 && ab > std::numeric_limits<int64_t>::max() / c) return -1;
  return ab * c;
}

void onDist(float) {}
void onDistErr(int32_t) {}

std::string countWord(int count) {
  static const char* const words[] = {"no",    "one",   "two",  "three", "four",   "five",  "six",
                                      "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  // Counts outside 0 to 12, negatives included, come out as digits: 0 gives "no", 13 gives "13".
  return count >= 0 && count <= 12 ? words[count] : std::to_string(count);
}
