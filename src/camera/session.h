#pragma once
// The camera session behind brenvik_camera.h, for our own commands and the benchmark.
#include <cstdint>
#include <functional>
#include <string>

#include "brenvik_camera.h"
#include "sdk/sdk.h"

// Opens the camera on an SDK the caller has bound already (a command that reports a
// refusal in its own words); as brenvik_camera_open otherwise (BRENVIK_WRONG_STATE while
// another camera is open, or once the SDK has hung in this process).
int openCameraOnSdk(const SdkEntryPoints& sdk, BrenvikCamera** camera);

// The file the camera's SDK library was loaded from, in UTF-8; empty when the caller bound it.
std::string cameraLibraryPath(const BrenvikCamera* camera);

// For a command that has the camera stopped on another thread and takes the rest on this
// one: hands `take` each frame still to come, waiting up to `waitMs` at a time, until none
// will: every frame from before Stop returned has been handed out (BRENVIK_STOPPED), or
// Stop hung and those whole before the hang have been (BRENVIK_WRONG_STATE). A wait that
// times out is no end: a frame from before Stop returned may still be being copied.
// `goOn` runs after each wait; once it says false, this returns -1 without waiting more.
// Otherwise returns the status that ended it.
int takeFramesUntilStopped(BrenvikCamera* camera, uint32_t waitMs, const std::function<void(const BrenvikFrame&)>& take,
                           const std::function<bool()>& goOn);

// The frame handler the session registers with the SDK. Public for the benchmark and the
// tests, which call it as the SDK would once a camera is started.
void onCameraFrame(unsigned char* data, int32_t a, int32_t b, int32_t c);

// Where tests step in, so that a race between the SDK's threads and the caller's happens
// the same way every time: the hook runs at each point on the thread named there, and
// may hold that thread (never calling into the camera: it may hold the queue's lock). No
// program sets it: each point then costs one load of a null pointer.
enum class CameraHookPoint {
  Entered,      // on the SDK's thread: in the frame handler, before it takes the queue's lock (number 0)
  BeforeCopy,   // on the SDK's thread: a slot is claimed for frame `number`, its bytes not yet copied
  Published,    // on the SDK's thread: frame `number` waits to be handed out, the queue's lock released
  BeforeSleep,  // in wait_frame, under the queue's lock, about to sleep until a frame comes (number 0)
  Woken,        // in wait_frame, under the queue's lock, woken from that sleep (number 0)
  Finished,     // on the SDK's thread: done with frame `number` it had claimed a slot for, whatever became of it
};
void setCameraTestHook(void (*hook)(CameraHookPoint point, uint64_t number));
