#pragma once
// The live viewer's decisions that need no window: which frames it draws (copied from the
// camera session, which hands them over), the scale, where a click lands, the title and
// the name a saved frame gets.
#include <cstdint>
#include <string>
#include <vector>

#include "brenvik_camera.h"

// The frame the window shows: the camera's bytes, copied, with their dimensions.
struct ViewFrame {
  std::vector<unsigned char> bytes;
  int32_t a = 0, b = 0, c = 0;
  int64_t number = -1;  // the camera's number, counted from 0 since start
};

// Whether `frame` makes a picture the window can draw: 1 to 4 bytes per pixel, at most
// kViewBufferBytes.
bool drawable(const BrenvikFrame& frame);
// Copies a drawable `frame` into `shown`; false, leaving `shown` as it was, for another.
bool takeFrame(const BrenvikFrame& frame, ViewFrame* shown);

// The frame rate the title shows: frames received over the last two seconds, from a
// sample taken every half second, so that a steady camera's rate does not flicker between
// the whole counts that one half second can hold.
struct FrameRate {
  static const int kSamples = 5;  // four half seconds between the oldest and the newest
  uint32_t at[kSamples] = {};     // milliseconds
  int64_t received[kSamples] = {};
  int count = 0;  // samples taken, up to kSamples
  double perSecond = 0;
};
// Takes a sample at `nowMs` with `received` frames so far when half a second has passed
// since the last one (or there is none yet); true when it did, with `perSecond` updated.
bool sampleFrameRate(FrameRate* rate, uint32_t nowMs, int64_t received);

// The largest whole scale, 1 to 16, at which an a x b picture fits in nine tenths of a
// screen of screenW x screenH; 1 when the screen's size is unknown (0).
int fitScale(int32_t a, int32_t b, int screenW, int screenH);
// The frame pixel under window point (x, y) of a picture at `scale`; false outside it.
bool framePixelAt(int x, int y, int scale, int32_t a, int32_t b, int32_t* px, int32_t* py);
// The window's title: frame number, frames per second, A x B x C, frames skipped, and the
// last temperature probe's line when there is one.
std::string viewTitle(const ViewFrame* frame, double fps, int64_t skipped, const std::string& probe);
// "brenvik_view_001.png" or the first number after it whose file does not exist yet.
std::string freePictureName();
