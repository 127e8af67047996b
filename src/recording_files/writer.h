#pragma once
// A recording being written: every frame's bytes back to back in frames.raw, one line each
// in frames.csv, and recording.json about the whole.
//
// Two threads write it. The caller's, the one that takes the frames from the camera,
// writes each frame's bytes straight from where the camera library handed it out, and
// goes on to the next. A thread of the writer's own has what was written put on the disk,
// a batch at a time, and only then writes the batch's lines: the writes never wait for the
// disk's syncs, and whatever happens, every listed frame is whole. frames.csv's room is
// kept on the disk before a frame's bytes are written, so that a full disk still lets
// every whole frame be listed.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brenvik_camera.h"
#include "platform/platform.h"
#include "recording_files/format.h"

// Frames listed in frames.csv: how many, their bytes, the first's and the last's time_ns.
struct RecordingTally {
  uint64_t frames = 0, bytes = 0;
  int64_t firstNs = 0, lastNs = 0;
};

// A frame written whole to frames.raw and not listed yet.
struct PendingFrame {
  uint64_t rawEnd;    // where its bytes end in frames.raw
  size_t lineEnd;     // where its line ends in `lines`
  int64_t timeNs;     // its time_ns
  int64_t writtenNs;  // when it was written, on the steady clock
};

struct RecordingWriter {
  std::string dir;
  FileHandle raw = kNoFile, index = kNoFile;
  int slowDownMs = 0;  // a test's stand-in for a slow disk: this long per frame written

  // The caller's thread alone.
  uint64_t frames = 0;              // frames written whole
  uint64_t written = 0;             // bytes of frames.raw written
  uint64_t indexBytes = 0;          // what frames.csv holds once every frame written is listed
  uint64_t reserved = 0;            // bytes of frames.csv the disk keeps for it
  int64_t firstNs = 0, lastNs = 0;  // time_ns of the first and the last frame written

  // The lock guards what follows; neither thread holds it while it writes or syncs.
  std::mutex lock;
  std::condition_variable changed;
  std::string lines;                  // the pending frames' lines, in order
  std::vector<PendingFrame> pending;  // in order
  uint64_t listedEnd = 0;             // where the last listed frame ends in frames.raw
  RecordingTally listed;
  bool syncNow = false;  // the caller waits for every frame written to be listed
  bool closing = false;
  bool frozen = false;   // nothing more is listed: the process ends
  bool listing = false;  // the sync thread is writing lines
  bool stuck = false;    // nothing more can be listed after a failure
  bool failed = false;   // `error` is set
  std::string error;     // the first failure: the file and the system's words
  std::thread syncer;
};

// "recording-YYYYMMDD-HHMMSS" for the local time now.
std::string defaultRecordingName();

// Makes `dir` (UTF-8; or takes it when it is an empty folder) with frames.raw and
// frames.csv and its header line, all on the disk, and starts the sync thread. Returns 0,
// or the exit code the recorder ends with, `recording->error` saying why: 2 when `dir` is
// not an empty folder, 1 when it can't be made or written.
int openRecording(const std::string& dir, RecordingWriter* recording);

// Writes the frame's bytes from where they lie, and hands its line to the sync thread.
// On the thread that took the frame, while it holds it. False once a write has failed
// (`recordingError` says which file and why): nothing more is written then, and the
// frame is not listed. A failed write's whole frames before it are listed all the same.
bool writeFrame(RecordingWriter* recording, const BrenvikFrame& frame);

// Has every frame written so far listed now, waiting for the disk; gives up when
// `giveUp` (looked at every tenth of a second) says so. False when something could not
// be listed, or it gave up.
bool flushRecording(RecordingWriter* recording, const std::function<bool()>& giveUp = nullptr);

// Lists what was written, ends the sync thread, and closes the files.
bool closeRecording(RecordingWriter* recording);

// Lists nothing more, for a process about to end: waits up to `waitMs` for lines being
// written, and leaves the sync thread to end by itself. False when the lines did not
// finish in that time, and the listing is not final.
bool freezeRecording(RecordingWriter* recording, int waitMs);

// What is listed so far.
RecordingTally listedFrames(RecordingWriter* recording);

// The first failure, or empty.
std::string recordingError(RecordingWriter* recording);

// Frames a second from the first to the last frame's time: the camera's rate.
double framesPerSecond(uint64_t frames, int64_t firstNs, int64_t lastNs);

// What recording.json says.
struct RecordingInfo {
  bool complete = false;
  std::string startedUtc;  // ISO 8601
  std::string library;     // the SDK library's path
  int startResult = -1;    // -1: Start has not returned
  uint64_t frames = 0, lost = 0, nullFrames = 0, refused = 0, bytes = 0;
  double seconds = 0, framesPerSecond = 0;
  std::string ended;  // why it ended
  std::string program;
};

// Writes recording.json anew, through a temporary file and onto the disk, so that it is
// always whole; the text is UTF-8 whatever bytes the paths hold.
bool writeRecordingInfo(const std::string& dir, const RecordingInfo& info, std::string* error);

// "2026-12-12T16:50:00Z" for now.
std::string utcNow();

// The one line at the end: "recorded N frames (L lost) in T s, F fps, M MB/s into DIR".
std::string summaryLine(const RecordingInfo& info, const std::string& dir);

// The progress line: elapsed, frames, frames per second, MB/s, lost.
std::string progressLine(double seconds, uint64_t frames, double fps, uint64_t bytes, uint64_t lost);

// `text` as a JSON string, quoted: bytes that are no UTF-8 become U+FFFD.
std::string jsonText(const std::string& text);
