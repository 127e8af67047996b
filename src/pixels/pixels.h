#pragma once
// A frame's bytes as a picture: which dimensions make one, its pixels as RGBA for a
// screen, and the frame written as a PNG file. Shared by the preview and the viewer.
#include <cstdint>
#include <string>

#include "sdk/frame_caps.h"

// Whether width x height pixels (at most kPictureSide a side and kPictureBytes in all) of `channels` bytes (1 grey, 2
// 16-bit grey, 3 RGB, 4 RGBA) make a picture; quick and allocation-free, for a frame handler.
bool pictureFits(int32_t width, int32_t height, int32_t channels);

// Why a frame of these dimensions can't be made into a picture, or empty if it can.
std::string pictureProblem(int32_t width, int32_t height, int32_t channels);

// The frame's pixels as RGBA, 4 bytes each, into `rgba`: grey spread to R, G and B,
// opaque where the frame has no alpha. 16-bit grey (little-endian) is stretched from the
// frame's own least value (black) to its greatest (white); a frame of one value is mid
// grey. The dimensions must fit.
void toRgba(const unsigned char* frame, int32_t width, int32_t height, int32_t channels, unsigned char* rgba);

// Writes the frame as a PNG file, pixel for pixel with its own channels; 16-bit grey as
// 8-bit grey stretched as toRgba stretches it. False on failure.
bool writePng(const std::string& path, const unsigned char* frame, int32_t width, int32_t height, int32_t channels);
