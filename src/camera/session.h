#pragma once
// The camera session behind brenvik_camera.h, for our own commands and the benchmark.
#include <cstdint>
#include <string>

#include "brenvik_camera.h"
#include "sdk/sdk.h"

// Opens the camera on an SDK the caller has bound already (a command that reports a
// refusal in its own words); as brenvik_camera_open otherwise.
int openCameraOnSdk(const SdkEntryPoints& sdk, BrenvikCamera** camera);

// The file the camera's SDK library was loaded from; empty when the caller bound it.
std::string cameraLibraryPath(const BrenvikCamera* camera);

// The frame handler the session registers with the SDK. Public for the benchmark, which
// calls it as the SDK would once a camera is started.
void onCameraFrame(unsigned char* data, int32_t a, int32_t b, int32_t c);
