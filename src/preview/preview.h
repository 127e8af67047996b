#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "pixels/pixels.h"

// One line of the metadata file: frame N and its three dimensions, as the SDK gave them.
struct FrameLine {
  int32_t n, a, b, c;
};

// Reads "N A B C" (four decimal integers, blanks between, an optional CR at the end).
bool parseFrameLine(const std::string& line, FrameLine* frame);

// Writes official_ir_NN.png for every frame that DIR/official_meta.txt lists, taking A as
// the width and B as the height (the other way round with `swapSides`) and C as bytes per
// pixel. Reports each picture to `out` and each problem in one line to `err`. Returns 0
// when every listed frame was converted, 1 when some were not, 2 when the metadata file
// can't be read.
int previewFrames(const std::string& dir, bool swapSides, FILE* out, FILE* err);

// Whether DIR holds a recording of brenvik_record (its frames.csv).
bool isRecording(const std::string& dir);

// Writes frame_NNNNNN.png (the frame's number) beside the recording in DIR for each frame
// of frames.csv numbered FIRST to LAST, read from frames.raw at its offset, as
// previewFrames does. Reads frames.csv up to its last whole, well-formed frame, and no
// further than a complete recording.json counts (recording_files/reader.h), naming the
// file and line where it stops. Returns as previewFrames does (1 when it stopped early),
// 2 when frames.csv or frames.raw can't be read. Paths are UTF-8.
int previewRecording(const std::string& dir, bool swapSides, uint64_t first, uint64_t last, FILE* out, FILE* err);
