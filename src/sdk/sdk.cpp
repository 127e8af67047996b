#include "sdk/sdk.h"

#include <limits>

namespace {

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

int loadSdk(SdkEntryPoints* sdk, FILE* console) {
  SdkBinding binding;
  const int refused = bindSdk(sdk, &binding);
  if (refused == 1) {
    unsigned long code = binding.loadError;
    fprintf(console, "load fail %lu\n", code);
  } else if (refused == 2) {
    fputs("missing exports\n", console);
  }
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
  return count >= 0 && count <= 12 ? words[count] : std::to_string(count);
}
