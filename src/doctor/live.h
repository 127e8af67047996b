#pragma once
// The doctor's live check: the SDK configured as the tool configures it, started, its
// frames watched for a while, one temperature record read, and stopped, with a limit on
// how long Start and Stop may take. What the frames were like is judged afterwards, from
// what the frame handler recorded.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "sdk/sdk.h"
#include "watchdog/watchdog.h"

struct LiveOptions {
  int seconds = 5;        // how long frames are watched after Start returns
  int startTimeout = 30;  // seconds Start may take
  int stopTimeout = 10;   // seconds Stop may take
};

// What the frame handler keeps of one frame.
struct FrameRecord {
  int64_t ns;  // when it arrived
  int32_t a, b, c;
  bool null;
  bool hashed;    // false for a null frame or one whose dimensions describe no buffer
  uint64_t hash;  // of its A x B x C bytes
  std::thread::id thread;
};

struct LiveResult {
  bool startReturned = false;
  unsigned startByte = 0;
  int64_t startNs = 0;              // how long Start took (so far, when it did not return)
  int64_t startedAt = 0;            // when Start returned
  int64_t watchedNs = 0;            // how long frames were watched after that
  std::vector<FrameRecord> frames;  // in the order they were handed out
  int64_t unrecorded = 0;           // frames beyond the storage prepared for them
  int64_t distanceEvents = 0, distanceErrors = 0;
  bool recordRead = false;
  int32_t probeX = 0, probeY = 0;
  unsigned char record[kTemperatureRecordBytes] = {};
  bool stopReturned = false;
  int64_t stopNs = 0;
  int64_t framesAfterStop = 0;
};

// Runs the live check with the bound SDK. When Start or Stop does not return within its
// limit, the call is left running on a thread of its own and the result says so; nothing
// more is called in the SDK then, and the caller should end the process without waiting.
LiveResult runLiveCheck(const SdkEntryPoints& sdk, const LiveOptions& options, const LiveClock& clock);

// The checks that judge a live result: Start, first frame, rate, dimensions, content,
// distance events, temperature record and Stop.
std::vector<Check> liveChecks(const LiveResult& result, const LiveOptions& options);

// The handlers the live check registers. Public for the benchmark, which calls the frame
// handler as the SDK would, after prepareFrameLog.
void onDoctorFrame(unsigned char* data, int32_t a, int32_t b, int32_t c);
void onDoctorDistance(float metres);
void onDoctorDistanceError(int32_t code);
// Prepares storage for `capacity` frames, all before the camera starts.
void prepareFrameLog(int64_t capacity, const LiveClock& clock);
