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
