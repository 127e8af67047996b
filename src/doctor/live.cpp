/*
 * Runs the SDK live for a set time and then judges what it did. runLiveCheck prepares a fixed
 * frame log, registers the handlers, calls Start and Stop with time limits, reads one temperature
 * record at the first frame's centre, and copies the published slots into a LiveResult. liveChecks
 * turns that result into checks, and rateCheck, dimensionCheck and repeatCheck each judge the
 * recorded frames. The handlers and runLiveCheck share the file's static log and counters, so
 * prepareFrameLog must run before the SDK can call onDoctorFrame.
 */
#include "doctor/live.h"

#include <algorithm>
#include <set>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "probe/probe.h"
#include "sdk/frame_caps.h"

namespace {

const int64_t kNsPerMs = 1000000;
const int64_t kNsPerS = 1000000000;
const int64_t kMsPerS = 1000;
const DWORD kPollMs = 5;                    // how often the watch looks for the first frame
const int64_t kAfterStopMs = 300;           // how long frames after Stop are waited for
const int kFrozenRun = 3;                   // this many equal pictures in a row: frozen
const double kGapFactor = 3.0;              // a gap this many times the median: dropped frames
const int64_t kFramesPerSecondKept = 1000;  // storage for at most this rate

// The frame log: prepared before Start, then written by the frame handler only, one slot
// per frame, each slot published by its flag.
LiveClock s_clock = kSteadyClock;
std::unique_ptr<FrameRecord[]> s_records;
std::unique_ptr<std::atomic<bool>[]> s_ready;
int64_t s_capacity = 0;
// Counts every frame handed out before Stop, recorded or not, so it can pass s_capacity; the
// excess is what runLiveCheck reports as unrecorded.
std::atomic<int64_t> s_handed{0};
std::atomic<bool> s_stopped{false};
// Bumped with relaxed adds and read only as totals, so nothing else depends on their order.
std::atomic<int64_t> s_afterStop{0}, s_distance{0}, s_distanceErrors{0};

double ms(int64_t ns) { return static_cast<double>(ns) / kNsPerMs; }

std::string msText(int64_t ns) {
  char text[32];
  // Two decimals below 10 ms, whole milliseconds above: 2.5 ms prints as "2.50 ms", 33.4 ms as "33
  // ms".
  snprintf(text, sizeof text, ns < 10 * kNsPerMs ? "%.2f ms" : "%.0f ms", ms(ns));
  return text;
}

// This text also serves as the key when frames' shapes are compared, so two frames match only when
// all three of A, B and C are equal.
std::string dimensions(const FrameRecord& f) {
  return std::to_string(f.a) + " x " + std::to_string(f.b) + " x " + std::to_string(f.c);
}

Check made(const char* name, Status status, const std::string& summary) {
  Check check;
  check.name = name;
  check.status = status;
  check.summary = summary;
  return check;
}

Check rateCheck(const std::vector<FrameRecord>& frames, const LiveResult& r) {
  Check check = made("frame rate", Status::Ok, "");
  // The frame count includes frames that came past the log's capacity, though only recorded frames
  // give times.
  check.figures = {{"frames", static_cast<double>(frames.size() + r.unrecorded)}};
  std::vector<int64_t> times;
  for (const FrameRecord& f : frames) times.push_back(f.ns);
  // Times are sorted because the handler reads the clock before it claims its slot, so frames
  // delivered on several threads can sit in the log out of time order.
  std::sort(times.begin(), times.end());
  if (times.size() < 2) {
    check.summary = std::to_string(times.size()) + " frame in " + msText(r.watchedNs) + ": too few to tell a rate";
    return check;
  }
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  // For an even number of gaps this is the upper middle one: with 4 gaps it is gaps[2].
  const int64_t median = gaps[gaps.size() / 2];
  // Nearest rank, one-based, rounded up: 10 gaps give rank 10, the longest; 40 gaps give rank 38,
  // gaps[37].
  const int64_t p95 = gaps[std::max<size_t>(1, (gaps.size() * 95 + 99) / 100) - 1];
  // Frames less one over the span they cover: 11 frames spread over exactly one second give 10.0
  // per second.
  const double rate =
      static_cast<double>(times.size() - 1) * kNsPerS / static_cast<double>(times.back() - times.front());
  char summary[256];
  snprintf(summary, sizeof summary,
           "%lld frames, %.1f per second; between frames: least %s, median %s, 95%% within %s, most %s",
           static_cast<long long>(frames.size() + r.unrecorded), rate, msText(gaps.front()).c_str(),
           msText(median).c_str(), msText(p95).c_str(), msText(gaps.back()).c_str());
  check.summary = summary;
  check.figures.push_back({"per_second", rate});
  check.figures.push_back({"interval_min_ms", ms(gaps.front())});
  check.figures.push_back({"interval_median_ms", ms(median)});
  check.figures.push_back({"interval_p95_ms", ms(p95)});
  check.figures.push_back({"interval_max_ms", ms(gaps.back())});
  // With a median of 33 ms, a longest gap of 120 ms is 3.6 times it and warns; 99 ms does not. A
  // zero median, from frames with equal times, never warns.
  if (median > 0 && static_cast<double>(gaps.back()) > kGapFactor * static_cast<double>(median)) {
    check.status = Status::Warn;
    char more[128];
    snprintf(more, sizeof more, "; the longest gap is %.1f times the median: frames were dropped or held up",
             static_cast<double>(gaps.back()) / static_cast<double>(median));
    check.summary += more;
  }
  if (r.unrecorded > 0)
    check.details.push_back(std::to_string(r.unrecorded) + " frames came faster than the doctor keeps records of");
  return check;
}

// The first frame whose dimensions give a negative frameBytes fails the check and keeps its
// summary; a change of dimensions only warns, only while nothing worse was found, so the first
// change is the one named.
Check dimensionCheck(const std::vector<FrameRecord>& frames) {
  Check check = made("dimensions", Status::Ok, "");
  std::set<std::string> seen;
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameRecord& f = frames[i];
    seen.insert(dimensions(f));
    if (frameBytes(f.a, f.b, f.c) < 0 && check.status != Status::Fail) {
      check.status = Status::Fail;
      check.summary = "frame " + std::to_string(i) + " came as " + dimensions(f) +
                      " (A x B x C), which describes no buffer: the tool refuses such frames";
    }
    if (i > 0 && dimensions(f) != dimensions(frames[i - 1]) && check.status == Status::Ok) {
      check.status = Status::Warn;
      check.summary = "the dimensions changed at frame " + std::to_string(i) + ", from " + dimensions(frames[i - 1]) +
                      " to " + dimensions(f);
    }
  }
  for (const std::string& d : seen) check.details.push_back("seen: " + d);
  if (frames.empty()) {
    check.summary = "no frame to measure";
  } else if (check.status == Status::Ok) {
    const FrameRecord& f = frames.front();
    check.summary =
        "every frame " + dimensions(f) + " (A x B x C), " + std::to_string(frameBytes(f.a, f.b, f.c)) + " bytes";
    if (frameBytes(f.a, f.b, f.c) == 0) {
      check.status = Status::Warn;
      check.summary += ": empty frames";
    }
  }
  // The figures describe the first frame even when later frames differ; the kinds figure tells how
  // many distinct shapes were seen.
  check.figures = {{"a", frames.empty() ? 0.0 : frames.front().a},
                   {"b", frames.empty() ? 0.0 : frames.front().b},
                   {"c", frames.empty() ? 0.0 : frames.front().c},
                   {"kinds", static_cast<double>(seen.size())}};
  return check;
}

Check repeatCheck(const std::vector<FrameRecord>& frames) {
  int64_t repeats = 0, run = 1, longest = 1, longestEnd = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const FrameRecord &f = frames[i], &before = frames[i - 1];
    // Frames without a hash never count as equal, so null or unhashed frames break a run instead
    // of extending it.
    const bool same = f.hashed && before.hashed && f.hash == before.hash && dimensions(f) == dimensions(before);
    // A run of three equal pictures adds two repeats, one for each frame that matches the one
    // before.
    repeats += same;
    run = same ? run + 1 : 1;
    // The run ends at frame i, so for frames 4, 5 and 6 equal, at i = 6 longest is 3 and the
    // summary names frames 6 - 3 + 1 = 4 to 6.
    if (run > longest) longest = run, longestEnd = static_cast<int64_t>(i);
  }
  Check check =
      made("repeated frames", Status::Ok, std::to_string(repeats) + " frames repeated the picture before them");
  check.figures = {{"repeated", static_cast<double>(repeats)}, {"longest_run", static_cast<double>(longest)}};
  if (longest >= kFrozenRun) {
    check.status = Status::Warn;
    check.summary += "; frames " + std::to_string(longestEnd - longest + 1) + " to " + std::to_string(longestEnd) +
                     " were one picture, " + std::to_string(longest) + " in a row: a frozen picture";
  }
  return check;
}

}  // namespace

// Replaces the storage and zeroes every counter, so it must not run while the SDK may still call
// the frame handler.
void prepareFrameLog(int64_t capacity, const LiveClock& clock) {
  s_clock = clock;
  s_capacity = capacity;
  s_records.reset(new FrameRecord[static_cast<size_t>(capacity)]);
  // The trailing parentheses value-initialize each flag to false, so no slot reads as published
  // before the handler fills it.
  s_ready.reset(new std::atomic<bool>[static_cast<size_t>(capacity)]());
  s_handed = 0;
  s_stopped = false;
  s_afterStop = 0;
  s_distance = 0;
  s_distanceErrors = 0;
}

// Runs on the SDK's thread (or threads), once per frame, while the main thread watches
// s_handed and the slots' flags. Must be quick: it takes the time, claims a slot with one
// atomic add, and fills it with the dimensions and a hash of the bytes; no allocation, no
// lock, no I/O. A frame past the prepared slots is only counted. Frames after Stop returned
// are counted apart.
void onDoctorFrame(unsigned char* data, int32_t a, int32_t b, int32_t c) {
  // The time is taken first so it reflects the frame's arrival and not the handler's own work.
  const int64_t now = s_clock.nowNs();
  if (s_stopped.load(std::memory_order_acquire)) {
    s_afterStop.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A relaxed add is enough to give each frame its own slot; the slot's contents are published
  // separately by its flag.
  const int64_t index = s_handed.fetch_add(1, std::memory_order_relaxed);
  if (index >= s_capacity) return;
  FrameRecord& r = s_records[index];
  const int64_t bytes = frameBytes(a, b, c);
  r.ns = now;
  r.a = a, r.b = b, r.c = c;
  r.null = data == nullptr;
  // Frames over kHashedFrameBytes are not hashed, so they can never count as repeats.
  r.hashed = data != nullptr && bytes >= 0 && bytes <= kHashedFrameBytes;
  r.hash = r.hashed ? XXH3_64bits(data, static_cast<size_t>(bytes)) : 0;
  r.thread = std::this_thread::get_id();
  // The release store pairs with the acquire loads in runLiveCheck: once a flag reads true, every
  // field of that slot is visible there.
  s_ready[index].store(true, std::memory_order_release);
}

// Run on the SDK's thread; they count and return.
void onDoctorDistance(float) { s_distance.fetch_add(1, std::memory_order_relaxed); }
void onDoctorDistanceError(int32_t) { s_distanceErrors.fetch_add(1, std::memory_order_relaxed); }

LiveResult runLiveCheck(const SdkEntryPoints& sdk, const LiveOptions& options, const LiveClock& clock) {
  LiveResult result;
  // Room for the whole watch plus Start's limit and one second: 5 s and 30 s give 36000 slots,
  // since frames may already come while Start runs.
  prepareFrameLog(static_cast<int64_t>(options.seconds + options.startTimeout + 1) * kFramesPerSecondKept, clock);
  configureSdk(sdk, onDoctorFrame, onDoctorDistance, onDoctorDistanceError);

  CallOutcome call;
  result.startReturned = startWithin(sdk, options.startTimeout * kMsPerS, clock, &call, &result.startNs);
  // When Start did not return in time, nothing more is done: no Stop, no frames collected, no
  // temperature read.
  if (!result.startReturned) return result;
  result.startByte = call.result;
  result.startNs = call.tookNs;

  // Frames are watched from Start's return; the temperature record is read once the first
  // frame is there, at the centre of its picture, cleared first as the tool clears it.
  result.startedAt = call.endedAt;
  for (;;) {
    // Whether the time is up is decided before the probe read, so a first frame that arrives in
    // the last poll still gets its record read.
    const bool over = clock.nowNs() - result.startedAt >= options.seconds * kNsPerS;
    // Only slot 0 is looked at: the record is taken at the centre of the first frame handed out,
    // once that slot is published.
    if (!result.recordRead && s_capacity > 0 && s_ready[0].load(std::memory_order_acquire)) {
      // A frame 160 wide and 120 high is probed at (80, 60); negative dimensions fall back to 0.
      result.probeX = std::max(0, s_records[0].a / 2);
      result.probeY = std::max(0, s_records[0].b / 2);
      readTemperatureRecord(sdk, result.probeX, result.probeY, result.record);
      result.recordRead = true;
    }
    if (over) break;
    clock.sleepMs(kPollMs);
  }
  result.watchedNs = clock.nowNs() - result.startedAt;

  // The log is gathered after Stop is called, whether it returned or not, so a hung Stop still
  // leaves the frames to judge.
  result.stopReturned = stopWithin(sdk, options.stopTimeout * kMsPerS, clock, &call, &result.stopNs);
  const int64_t handed = s_handed.load();
  for (int64_t i = 0; i < std::min(handed, s_capacity); ++i)
    if (s_ready[i].load(std::memory_order_acquire)) result.frames.push_back(s_records[i]);
  result.unrecorded = std::max<int64_t>(0, handed - s_capacity);
  result.distanceEvents = s_distance;
  result.distanceErrors = s_distanceErrors;
  // Past a hung Stop the after-stop wait is skipped and framesAfterStop stays 0.
  if (!result.stopReturned) return result;
  result.stopNs = call.tookNs;

  // From here the handler counts frames instead of recording them; then 300 ms pass in 60 sleeps
  // of 5 ms.
  s_stopped.store(true, std::memory_order_release);
  for (int64_t waited = 0; waited < kAfterStopMs; waited += kPollMs) clock.sleepMs(kPollMs);
  result.framesAfterStop = s_afterStop;
  return result;
}

// When Start did not return, the result holds the Start check only; otherwise the first-frame
// checks, distance and temperature follow, and Stop comes last.
std::vector<Check> liveChecks(const LiveResult& r, const LiveOptions& options) {
  std::vector<Check> checks;
  if (!r.startReturned) {
    checks.push_back(made("Start", Status::Fail,
                          "Start did not return within " + std::to_string(options.startTimeout) +
                              " s; nothing more was called in the SDK"));
    return checks;
  }
  Check start =
      made("Start", Status::Ok, "Start returned " + std::to_string(r.startByte) + " after " + msText(r.startNs));
  start.figures = {{"result", static_cast<double>(r.startByte)}, {"ms", ms(r.startNs)}};
  checks.push_back(start);

  if (r.frames.empty()) {
    checks.push_back(made("first frame", Status::Fail,
                          "no frame came in the " + msText(r.watchedNs) + " watched after Start returned"));
  } else {
    // Negative when the first frame came while Start was still running, since the watch is timed
    // from Start's return.
    const int64_t first = r.frames.front().ns - r.startedAt;
    Check check = made("first frame", Status::Ok,
                       first >= 0 ? "the first frame came " + msText(first) + " after Start returned"
                                  : "the first frame came while Start ran, " + msText(-first) + " before it returned");
    check.figures = {{"ms_after_start", ms(first)}};
    checks.push_back(check);
    checks.push_back(rateCheck(r.frames, r));
    checks.push_back(dimensionCheck(r.frames));

    int64_t nulls = 0;
    std::set<std::thread::id> threads;
    for (const FrameRecord& f : r.frames) {
      nulls += f.null;
      // Thread ids are gathered in a set, so the count is of distinct threads, not of frames.
      threads.insert(f.thread);
    }
    Check null = made("null frames", nulls > 0 ? Status::Warn : Status::Ok,
                      nulls > 0 ? std::to_string(nulls) + " of " + std::to_string(r.frames.size()) +
                                      " frames came without data (a null pointer); the tool ignores them"
                                : "every frame came with data");
    null.figures = {{"null", static_cast<double>(nulls)}};
    checks.push_back(null);
    checks.push_back(repeatCheck(r.frames));
    Check delivered = made("threads", Status::Ok,
                           "frames came on " + std::to_string(threads.size()) + " thread" +
                               (threads.size() == 1 ? "" : "s") + " of the SDK");
    delivered.figures = {{"threads", static_cast<double>(threads.size())}};
    checks.push_back(delivered);
  }

  Check distance = made(
      "distance", r.distanceErrors > 0 ? Status::Warn : Status::Ok,
      std::to_string(r.distanceEvents) + " distance events, " + std::to_string(r.distanceErrors) + " distance errors");
  distance.figures = {{"events", static_cast<double>(r.distanceEvents)},
                      {"errors", static_cast<double>(r.distanceErrors)}};
  checks.push_back(distance);

  if (r.recordRead) {
    Check record = made("temperature", Status::Ok, probeLine(r.probeX, r.probeY, r.record, false));
    record.figures = {
        {"x", static_cast<double>(r.probeX)}, {"y", static_cast<double>(r.probeY)}, {"record", recordText(r.record)}};
    checks.push_back(record);
  } else {
    checks.push_back(made("temperature", Status::Warn, "not read: no frame came to take its centre"));
  }

  if (!r.stopReturned) {
    checks.push_back(made("Stop", Status::Fail,
                          "Stop did not return within " + std::to_string(options.stopTimeout) +
                              " s; the doctor ends without waiting for the SDK's threads"));
    return checks;
  }
  Check stop = made("Stop", Status::Ok, "Stop returned after " + msText(r.stopNs));
  stop.figures = {{"ms", ms(r.stopNs)}, {"frames_after", static_cast<double>(r.framesAfterStop)}};
  if (r.framesAfterStop > 0) {
    stop.status = Status::Warn;
    stop.summary += ", but " + std::to_string(r.framesAfterStop) + " frame" + (r.framesAfterStop == 1 ? "" : "s") +
                    " came after it had returned";
  }
  checks.push_back(stop);
  return checks;
}
