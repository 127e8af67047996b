#pragma once
// The camera session behind brenvik_camera.h, for our own commands and the benchmark.
#include <cstdint>

#include "brenvik_camera.h"

// The frame handler the session registers with the SDK. Public for the benchmark, which
// calls it as the SDK would once a camera is started.
void onCameraFrame(unsigned char* data, int32_t a, int32_t b, int32_t c);
