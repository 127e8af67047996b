#pragma once
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "sdk/sdk_api.h"

// The bound entry points of the loaded SDK library.
struct SdkEntryPoints {
#define BRENVIK_SDK_FIELD(name, result, parameters, required) result(*name) parameters;
  BRENVIK_SDK_ENTRY_POINTS(BRENVIK_SDK_FIELD)
#undef BRENVIK_SDK_FIELD
};

// What binding found, beyond the entry points.
struct SdkBinding {
  HMODULE library = nullptr;  // null when the library was not loaded
  DWORD loadError = 0;        // GetLastError() of the failed load
  std::string missing;        // required entry points the library lacks, in binding order
  std::string absent;         // optional ones it lacks
};

// Adds the SDK's directory to the library search, loads Brenvik.dll and binds its entry
// points into `sdk`, printing nothing. Returns 0 on success, 1 when the library was not
// loaded, 2 when it lacks a required entry point. An optional entry point the library
// lacks is bound to a stand-in that does nothing, so every field of `sdk` can be called.
int bindSdk(SdkEntryPoints* sdk, SdkBinding* binding);

// Loads the library at the full path `path` (UTF-8) as it is (no search) and binds it as
// bindSdk does.
int bindSdkFile(const std::string& path, SdkEntryPoints* sdk, SdkBinding* binding);

// The variable that names the SDK library file, by its absolute path, for the camera
// library and every command but the capture tool, which never reads it.
inline constexpr char kSdkVariable[] = "BRENVIK_SDK";
// The package of the simulated SDK, for messages.
inline constexpr char kSimulatorPackage[] = "brenvik-simulator";

// Where the camera library and the commands other than the capture tool take the SDK
// library from, in this order.
enum class SdkSource {
  Given,      // a path the caller gave (--sdk, the library's sdk_path)
  Variable,   // BRENVIK_SDK
  Search,     // the capture tool's search, which found a Brenvik.dll (or nothing at all)
  Simulator,  // the simulated SDK its package installed, when that search found none
};
struct SdkChoice {
  SdkSource source = SdkSource::Search;
  std::string path;     // the file to load; for Search, the one the search found, if any
  std::string refused;  // why a path given or in BRENVIK_SDK is not used (it is relative)
};

// Chooses the SDK library without loading it: `given` when not empty, else BRENVIK_SDK
// when set, else the capture tool's search (the program's directory, the SDK's directory,
// the system's search), else the installed simulated SDK, where there is one.
SdkChoice chooseSdk(const std::string& given);

// Binds the chosen library as bindSdkFile does, or for Search as bindSdk does. A refused
// choice loads nothing: 1, with error 126.
int bindChosenSdk(const SdkChoice& choice, SdkEntryPoints* sdk, SdkBinding* binding);

// The simulated SDK's Brenvik.dll where its package installs it, found from this
// program's or library's own installed place; empty where there is no such place
// (Windows, which keeps the simulator apart in its own folder of the ZIP).
std::string installedSimulatorPath();

// Whether `path` is that installed simulated SDK.
bool isInstalledSimulator(const std::string& path);

// The Brenvik.dll that the capture tool's search finds first, or empty.
std::string sdkFoundBySearch();

// Prints a refusal as the tool does: "load fail N" (1) or "missing exports" (2).
void printRefusal(int refused, const SdkBinding& binding, FILE* console);

// bindSdk as the tool does it: on failure prints "load fail N" or "missing exports" to
// `console` and returns the exit code the tool ends with (1 or 2); otherwise 0.
int loadSdk(SdkEntryPoints* sdk, FILE* console);

// The handlers alone, in the tool's order: the frame handler, the two distance handlers,
// and the frame handler once more.
void registerHandlers(const SdkEntryPoints& sdk, IRFrameDelegate onFrame, DistanceDelegate onDistance,
                      DistanceErrorDelegate onDistanceError);

// A frame's size in bytes, A x B x C, or -1 for dimensions that describe no buffer: a
// negative one, or a product beyond a signed 64-bit integer.
int64_t frameBytes(int32_t a, int32_t b, int32_t c);

// Configures the SDK as the tool does before Start: unit mode 0, temperature boundaries
// 30, 44 and 37, then the frame handler, the two distance handlers, and the frame handler
// once more.
void configureSdk(const SdkEntryPoints& sdk, IRFrameDelegate onFrame, DistanceDelegate onDistance,
                  DistanceErrorDelegate onDistanceError);

// The handlers for distance events that every command registers: it has no use for them.
// Run on the SDK's thread; they return at once and touch nothing.
void onDist(float metres);
void onDistErr(int32_t code);

// A small count in words ("three", "eight"), for messages about the entry points; digits
// from thirteen on.
std::string countWord(int count);

// Names `names` of the entry points for which `has(name)` is false, each with its
// kind: `required` ones when true, the optional ones otherwise; joined by ", ".
template <class Has>
std::string sdkEntryPointsLacking(Has has, bool required) {
  std::string lacking;
#define BRENVIK_SDK_LACKING(name, result, parameters, isRequired) \
  if (isRequired == required && !has(#name)) lacking += (lacking.empty() ? "" : ", ") + std::string(#name);
  BRENVIK_SDK_ENTRY_POINTS(BRENVIK_SDK_LACKING)
#undef BRENVIK_SDK_LACKING
  return lacking;
}
