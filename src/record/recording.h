#pragma once
// A recording on disk: every frame's bytes back to back in frames.raw, one line each in
// frames.csv, and recording.json about the whole. Written by one thread in large
// sequential writes; a frame's line is written only once its bytes are on the disk, so
// that whatever happens, every listed frame is whole.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brenvik_camera.h"
#include "record/index.h"

// Frames taken but not written yet, with their lines.
struct Batch {
  std::vector<unsigned char> bytes;
  std::string lines;
  int64_t sinceNs = -1;  // when its oldest frame was taken
};

struct Recording {
  std::string dir;
  FILE* raw = nullptr;
  FILE* index = nullptr;
  uint64_t frames = 0;  // frames taken, written or batched
  uint64_t bytes = 0;   // their bytes
  int slowDownMs = 0;   // a test's stand-in for a slow disk: this long per frame taken

  // The caller fills `filling`; the writer thread writes `full`. The lock guards `full`,
  // `busy`, `closing` and `error`; the caller waits only when the writer still has the
  // batch before, so that at most two batches are held.
  Batch filling, full;
  bool busy = false, closing = false;
  std::mutex lock;
  std::condition_variable changed;
  std::thread writer;
  std::string error;  // the first failure: the file and the system's words
};

// "recording-YYYYMMDD-HHMMSS" for the local time now.
std::string defaultRecordingName();

// Creates `dir` (or takes it when it is an empty directory) and its frames.raw and
// frames.csv with its header line, and starts the writer thread. False with
// `recording->error` set when `dir` holds anything or can't be made.
bool openRecording(const std::string& dir, Recording* recording);

// Takes a frame the camera handed out into the batch, and hands the batch to the writer
// thread when it is large or old. False once a write has failed (`recordingError` says
// which file and why); nothing more is taken then.
bool addFrame(Recording* recording, const BrenvikFrame& frame, int64_t nowNs);

// Hands over what is left, waits for the writer to write it and closes both files.
bool closeRecording(Recording* recording);

// The first failure, or empty.
std::string recordingError(Recording* recording);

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
