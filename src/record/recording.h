#pragma once
// A recording on disk: every frame's bytes back to back in frames.raw, one line each in
// frames.csv, and recording.json about the whole. Written by one thread in large
// sequential writes; a frame's line is written only once its bytes are on the disk, so
// that whatever happens, every listed frame is whole.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brenvik_camera.h"
#include "record/index.h"

struct Recording {
  std::string dir;
  FILE* raw = nullptr;
  FILE* index = nullptr;
  std::vector<unsigned char> batch;  // frames' bytes not written yet
  std::string lines;                 // and their lines
  uint64_t written = 0;              // bytes in frames.raw whose lines are in frames.csv
  uint64_t frames = 0;               // frames taken, written or batched
  uint64_t bytes = 0;                // their bytes
  int64_t batchSinceNs = -1;         // when the oldest batched frame was taken
  int slowDownMs = 0;                // a test's stand-in for a slow disk: this long per frame
  std::string error;                 // the first failure: the file and the system's words
};

// "recording-YYYYMMDD-HHMMSS" for the local time now.
std::string defaultRecordingName();

// Creates `dir` (or takes it when it is an empty directory) and its frames.raw and
// frames.csv with its header line. False with `recording->error` set when `dir` holds
// anything or can't be made.
bool openRecording(const std::string& dir, Recording* recording);

// Takes a frame the camera handed out into the batch; writes the batch when it is large
// or old. False once a write has failed (`error` says which file and why); nothing more
// is taken then.
bool addFrame(Recording* recording, const BrenvikFrame& frame, int64_t nowNs);

// Writes the batch: the bytes to frames.raw, on the disk, then their lines to frames.csv.
bool flushRecording(Recording* recording);

// Flushes what is left and closes both files.
bool closeRecording(Recording* recording);

// What recording.json says.
struct RecordingInfo {
  bool complete = false;
  std::string startedUtc;  // ISO 8601
  std::string library;     // the SDK library's path
  int startResult = 0;
  uint64_t frames = 0, lost = 0, nullFrames = 0, refused = 0, bytes = 0;
  double seconds = 0;
  std::string ended;  // why it ended
  std::string program;
};

// Writes recording.json anew (through a temporary file, so that it is always whole).
bool writeRecordingInfo(const std::string& dir, const RecordingInfo& info, std::string* error);

// "2026-12-12T16:50:00Z" for now.
std::string utcNow();

// The one line at the end: "recorded N frames (L lost) in T s, F fps, M MB/s into DIR".
std::string summaryLine(const RecordingInfo& info, const std::string& dir);

// The progress line: elapsed, frames, frames per second, MB/s, lost.
std::string progressLine(double seconds, uint64_t frames, uint64_t bytes, uint64_t lost);
