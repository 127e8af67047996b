// brenvik_record: every frame of the camera to disk, with its time, until told to stop.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "camera/session.h"
#include "cli/cli.h"
#include "diagnosis/diagnosis.h"
#include "platform/clock.h"
#include "record/recording.h"

namespace {

const char kUsage[] =
    "usage: brenvik_record [--seconds N] [--frames N] [--queue N] [--start-timeout S] [--stop-timeout S]\n"
    "                      [--sdk PATH] [DIR]\n"
    "Records every frame of the camera into DIR (default: recording-YYYYMMDD-HHMMSS here),\n"
    "which must not exist or be empty:\n"
    "  frames.raw       every frame's bytes, back to back, as the SDK delivered them\n"
    "  frames.csv       number,offset,a,b,c,time_ns,lost_before: one line per frame\n"
    "  recording.json   when, which SDK, how many frames, lost, how long, why it ended\n"
    "Without --seconds or --frames it records until Ctrl-C (or SIGTERM, or the console closes).\n"
    "The SDK library is --sdk PATH, else the file BRENVIK_SDK names, else the Brenvik.dll that\n"
    "brenvik_capture would load, else (Linux) the simulated camera of brenvik-simulator,\n"
    "which the first line on standard error then names.\n"
    "Options:\n"
    "  --seconds N        ends after N seconds (1 to 604800)\n"
    "  --frames N         ends after N frames (1 to 999999999)\n"
    "  --queue N          frames that may wait for the disk (1 to 4096; default 64); when\n"
    "                     they are all waiting, arriving frames are lost, and counted\n"
    "  --start-timeout S  how long Start may take, in seconds (1 to 3600; default 30)\n"
    "  --stop-timeout S   how long Stop may take, in seconds (1 to 3600; default 10)\n"
    "  --sdk PATH         the SDK library at this absolute path\n"
    "  -h, --help         this text\n"
    "  --version          the recorder's version and the camera library's\n"
    "Exit codes: 0 every frame kept; 1 the SDK can't be loaded, a write failed, or Start or\n"
    "Stop did not return in time; 2 a required entry point is missing, DIR is not empty, or a\n"
    "mistake on the command line or in BRENVIK_SDK; 3 the recording is complete but frames\n"
    "were lost.\n";

const int64_t kNsPerS = 1000000000;
const int64_t kMsPerS = 1000;
const uint32_t kWaitMs = 100;
const int64_t kTerminalEveryNs = kNsPerS / 2;  // the status line, rewritten in place
const int64_t kLogEveryNs = 10 * kNsPerS;      // or a line this often into a file or pipe

struct Options {
  int seconds = 0, frames = 0, queue = 64, startTimeout = 30, stopTimeout = 10;
  std::string sdk;
};

// The status line on standard error while recording.
struct Progress {
  bool terminal;
  int64_t lastNs;
};

void showProgress(Progress* p, int64_t nowNs, int64_t startedNs, const Recording& r, uint64_t lost, bool last) {
  if (!last && nowNs - p->lastNs < (p->terminal ? kTerminalEveryNs : kLogEveryNs)) return;
  p->lastNs = nowNs;
  const std::string line = progressLine(static_cast<double>(nowNs - startedNs) / kNsPerS, r.frames, r.bytes, lost);
  if (p->terminal)
    fprintf(stderr, "\r%-70s%s", line.c_str(), last ? "\n" : "");
  else if (!last)
    fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  ignoreBrokenPipes();
  Options options;
  const CommandLine line = {
      "brenvik_record",
      kUsage,
      {numberOption("--seconds", 1, 604800, &options.seconds), numberOption("--frames", 1, 999999999, &options.frames),
       numberOption("--queue", 1, 4096, &options.queue),
       numberOption("--start-timeout", 1, 3600, &options.startTimeout),
       numberOption("--stop-timeout", 1, 3600, &options.stopTimeout), pathOption("--sdk", &options.sdk)},
      1};
  std::vector<std::string> operands;
  if (int code = readCommandLine(argc, argv, line, &operands, stdout, stderr); code >= 0) return code;
  const std::string dir = operands.empty() ? defaultRecordingName() : operands[0];

  BrenvikCamera* camera = nullptr;
  char message[1024];
  if (int status =
          brenvik_camera_open(options.sdk.empty() ? nullptr : options.sdk.c_str(), &camera, message, sizeof message)) {
    fprintf(stderr, "brenvik_record: %s\n", message);
    return status == BRENVIK_MISSING_EXPORTS || status == BRENVIK_BAD_ARGUMENT ? 2 : 1;
  }
  const std::string notice = simulatorNotice("brenvik_record", cameraLibraryPath(camera));
  if (!notice.empty()) fprintf(stderr, "%s\n", notice.c_str());
  Recording recording;
  if (!openRecording(dir, &recording)) {
    fprintf(stderr, "brenvik_record: %s\n", recording.error.c_str());
    closeRecording(&recording);
    brenvik_camera_close(camera);
    return 2;
  }
  // Keeps what it has: a recording without gaps for as long as the disk keeps up.
  brenvik_camera_set_queue(camera, static_cast<uint32_t>(options.queue), 0);
  catchEndRequests();

  RecordingInfo info;
  info.startedUtc = utcNow();
  info.library = cameraLibraryPath(camera);
  info.program = std::string("brenvik_record ") + BRENVIK_VERSION;
  uint8_t started = 0;
  if (brenvik_camera_start(camera, static_cast<uint32_t>(options.startTimeout * kMsPerS), &started) != BRENVIK_OK) {
    fprintf(stderr, "brenvik_record: Start did not return within %d s; ending without waiting for the SDK\n",
            options.startTimeout);
    closeRecording(&recording);
    endProcessNow(1);
  }
  const int64_t startedNs = steadyNowNs();
  info.startResult = started;
  std::string failure;  // a failed write of recording.json; the recording's own are its own
  writeRecordingInfo(dir, info, &failure);

  // Recording: the frames as they come, until a limit, a request to end, or a failure.
  Progress progress = {isTerminal(stderr), startedNs};
  BrenvikFrame frame;
  for (;;) {
    const int64_t now = steadyNowNs();
    if (options.seconds > 0 && now - startedNs >= options.seconds * kNsPerS) info.ended = "seconds";
    if (options.frames > 0 && recording.frames >= static_cast<uint64_t>(options.frames)) info.ended = "frames";
    if (endRequested()) info.ended = "interrupted";
    if (!failure.empty() || !recordingError(&recording).empty()) info.ended = "write failed";
    if (!info.ended.empty()) break;
    if (brenvik_camera_wait_frame(camera, kWaitMs, &frame) == BRENVIK_OK) addFrame(&recording, frame, now);
    BrenvikCounts counts;
    brenvik_camera_counts(camera, &counts);
    showProgress(&progress, steadyNowNs(), startedNs, recording, counts.lost, false);
  }

  // Stopping: Stop on a thread of its own, while the frames that came before it returned
  // are still written.
  std::atomic<int> stopped{-1};
  std::thread stopper(
      [&] { stopped = brenvik_camera_stop(camera, static_cast<uint32_t>(options.stopTimeout * kMsPerS)); });
  for (int status = BRENVIK_OK; status == BRENVIK_OK || status == BRENVIK_TIMEOUT;) {
    status = brenvik_camera_wait_frame(camera, kWaitMs, &frame);
    const bool wanted = options.frames == 0 || recording.frames < static_cast<uint64_t>(options.frames);
    if (status == BRENVIK_OK && wanted) addFrame(&recording, frame, steadyNowNs());
    if (status == BRENVIK_TIMEOUT && stopped >= 0) break;
  }
  stopper.join();
  const bool hung = stopped == BRENVIK_TIMEOUT;
  if (hung) info.ended = "Stop did not return within " + std::to_string(options.stopTimeout) + " s";
  closeRecording(&recording);  // the writer is done: its error may be read directly now
  if (failure.empty()) failure = recording.error;

  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  info.complete = true;
  info.seconds = static_cast<double>(steadyNowNs() - startedNs) / kNsPerS;
  info.frames = recording.frames;
  info.bytes = recording.bytes;
  info.lost = counts.lost;
  info.nullFrames = counts.null_frames;
  info.refused = counts.refused;
  if (!failure.empty()) info.ended = "write failed: " + failure;
  std::string infoFailure;
  if (!writeRecordingInfo(dir, info, &infoFailure) && failure.empty()) failure = infoFailure;
  showProgress(&progress, steadyNowNs(), startedNs, recording, counts.lost, true);

  if (!failure.empty()) fprintf(stderr, "brenvik_record: %s\n", failure.c_str());
  if (hung)
    fprintf(stderr, "brenvik_record: Stop did not return within %d s; ending without waiting for the SDK\n",
            options.stopTimeout);
  printf("%s\n", summaryLine(info, dir).c_str());
  const int code = hung || !failure.empty() ? 1 : counts.lost > 0 ? 3 : 0;
  if (hung) endProcessNow(code);
  brenvik_camera_close(camera);
  return code;
}
