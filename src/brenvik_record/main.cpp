// brenvik_record: every frame of the camera to disk, with its time, until told to stop.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/session.h"
#include "cli/cli.h"
#include "diagnosis/diagnosis.h"
#include "platform/clock.h"
#include "recording_files/writer.h"

namespace {

const char kUsage[] =
    "usage: brenvik_record [--seconds N] [--frames N] [--queue N] [--start-timeout S] [--stop-timeout S]\n"
    "                      [--sdk PATH] [DIR]\n"
    "Records every frame of the camera into DIR (default: recording-YYYYMMDD-HHMMSS here),\n"
    "which must not exist or be empty:\n"
    "  frames.raw       every frame's bytes, back to back, as the SDK delivered them\n"
    "  frames.csv       number,offset,a,b,c,time_ns,lost_before: one line per frame, once\n"
    "                   its bytes are on the disk\n"
    "  recording.json   when, which SDK, how many frames, lost, how long, why it ended\n"
    "Without --seconds or --frames it records until Ctrl-C (or SIGTERM, or the console closes);\n"
    "asked again while the camera's Stop has not returned, it ends at once.\n"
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
    "Exit codes: 0 every frame kept; 1 the SDK can't be loaded, DIR can't be made or a write\n"
    "failed, or Start or Stop did not return in time; 2 a required entry point is missing,\n"
    "DIR is not empty, or a mistake on the command line or in BRENVIK_SDK; 3 the recording\n"
    "is complete but frames were lost.\n";

const int64_t kNsPerS = 1000000000;
const int64_t kMsPerS = 1000;
const uint32_t kWaitMs = 100;
const int64_t kTerminalEveryNs = kNsPerS / 2;  // the status line, rewritten in place
const int64_t kLogEveryNs = 10 * kNsPerS;      // or a line this often into a file or pipe
const int64_t kStopPatienceNs = kNsPerS;       // then it says how to end without waiting
const int kFreezeMs = 2000;                    // for lines being written when asked again

struct Options {
  int seconds = 0, frames = 0, queue = 64, startTimeout = 30, stopTimeout = 10;
  std::string sdk;
};

// What the run has done, for recording.json and the status line.
struct Run {
  Options options;
  RecordingInfo info;
  int64_t startedNs = 0;    // when Start returned; 0 before
  uint64_t lastWanted = 0;  // the number of the last of --frames, once they are written
  bool terminal = false;    // standard error shows the status line in place
  int64_t shownNs = 0;      // when it was shown last
};

bool allWritten(const Run& run, const RecordingWriter& recording) {
  return run.options.frames > 0 && recording.frames >= static_cast<uint64_t>(run.options.frames);
}

double secondsSince(int64_t startNs) {
  return startNs > 0 ? static_cast<double>(steadyNowNs() - startNs) / kNsPerS : 0.0;
}

// The status line on standard error while recording: the frames written so far; the last
// time, what recording.json counts, as the summary does.
void showProgress(Run* run, BrenvikCamera* camera, const RecordingWriter& recording, bool last) {
  const int64_t now = steadyNowNs();
  if (!last && now - run->shownNs < (run->terminal ? kTerminalEveryNs : kLogEveryNs)) return;
  run->shownNs = now;
  if (last && !run->terminal) return;
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  const RecordingInfo& info = run->info;
  const std::string line = last ? progressLine(info.seconds, info.frames, info.framesPerSecond, info.bytes, info.lost)
                                : progressLine(secondsSince(run->startedNs), recording.frames,
                                               framesPerSecond(recording.frames, recording.firstNs, recording.lastNs),
                                               recording.written, counts.lost);
  if (run->terminal)
    fprintf(stderr, "\r%-70s%s", line.c_str(), last ? "\n" : "");
  else
    fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

// A message on a line of its own, below the status line.
void say(const Run& run, const std::string& text) {
  fprintf(stderr, "%sbrenvik_record: %s\n", run.terminal ? "\n" : "", text.c_str());
  fflush(stderr);
}

// Writes a frame taken, unless --frames are written already (then it is not wanted) or a
// write failed (then it is lost).
void keepFrame(RecordingWriter* recording, Run* run, const BrenvikFrame& frame) {
  if (allWritten(*run, *recording)) return;
  writeFrame(recording, frame);
  if (allWritten(*run, *recording)) run->lastWanted = frame.number;
}

// Takes the next frame within `waitMs` and keeps it. wait_frame's status.
int takeFrame(BrenvikCamera* camera, RecordingWriter* recording, Run* run, uint32_t waitMs) {
  BrenvikFrame frame;
  const int status = brenvik_camera_wait_frame(camera, waitMs, &frame);
  if (status == BRENVIK_OK) keepFrame(recording, run, frame);
  return status;
}

// Records until a limit, a request to end, or a failed write.
void recordFrames(BrenvikCamera* camera, RecordingWriter* recording, Run* run) {
  const Options& options = run->options;
  for (;;) {
    const int64_t now = steadyNowNs();
    if (options.seconds > 0 && now - run->startedNs >= options.seconds * kNsPerS) run->info.ended = "seconds";
    if (allWritten(*run, *recording)) run->info.ended = "frames";
    if (endRequested()) run->info.ended = "interrupted";
    if (!recordingError(recording).empty()) run->info.ended = "write failed";
    if (!run->info.ended.empty()) return;
    takeFrame(camera, recording, run, kWaitMs);
    showProgress(run, camera, *recording, false);
  }
}

enum class Stopped { Returned, Hung, EndedAgain };

// Stops the camera. The frames received already are written and listed first; then Stop
// runs on a thread of its own while the frames that come before it returns are written
// too. Asked again to end meanwhile, it stops waiting for Stop.
Stopped stopCamera(BrenvikCamera* camera, RecordingWriter* recording, Run* run) {
  // Those waiting now, and no more: a camera that delivers faster than they are taken
  // would keep this going.
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  for (uint64_t waiting = counts.received - counts.handed_out - counts.lost;
       waiting > 0 && takeFrame(camera, recording, run, 0) == BRENVIK_OK; --waiting) {
  }
  const int requests = endRequests();
  const auto askedAgain = [requests] { return endRequests() > requests; };
  flushRecording(recording, askedAgain);
  if (askedAgain()) return Stopped::EndedAgain;

  // Shared with the thread, which outlives this call when Stop never returns.
  const auto stopped = std::make_shared<std::atomic<int>>(-1);
  const uint32_t stopMs = static_cast<uint32_t>(run->options.stopTimeout * kMsPerS);
  std::thread stopper([camera, stopped, stopMs] { *stopped = brenvik_camera_stop(camera, stopMs); });
  const int64_t began = steadyNowNs();
  bool told = false;
  const int ended = takeFramesUntilStopped(
      camera, kWaitMs, [recording, run](const BrenvikFrame& frame) { keepFrame(recording, run, frame); },
      [&] {
        if (askedAgain()) return false;
        if (!told && steadyNowNs() - began >= kStopPatienceNs) {
          told = true;
          flushRecording(recording, askedAgain);  // what it says is on the disk
          say(*run, "waiting for the SDK's Stop, " + std::to_string(listedFrames(recording).frames) +
                        " frames recorded; Ctrl-C again ends without waiting");
        }
        return true;
      });
  if (ended < 0) {
    stopper.detach();
    return Stopped::EndedAgain;
  }
  stopper.join();
  return *stopped == BRENVIK_TIMEOUT ? Stopped::Hung : Stopped::Returned;
}

// recording.json's counts: the frames listed, and every frame received and wanted but not
// listed as lost. Once --frames are written, the frames after the last of them are not
// wanted, whether they were taken, waited or were lost.
void tallyRecording(BrenvikCamera* camera, RecordingWriter* recording, Run* run) {
  const RecordingTally listed = listedFrames(recording);
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  // Frames are numbered from 0 as they are received, lost ones included.
  const uint64_t wanted = allWritten(*run, *recording) ? run->lastWanted + 1 : counts.received;
  RecordingInfo& info = run->info;
  info.frames = listed.frames;
  info.bytes = listed.bytes;
  info.framesPerSecond = framesPerSecond(listed.frames, listed.firstNs, listed.lastNs);
  info.lost = wanted - listed.frames;
  info.nullFrames = counts.null_frames;
  info.refused = counts.refused;
  info.seconds = secondsSince(run->startedNs);
}

// Writes recording.json for the last time and the summary line, and says what failed.
// `complete`: the files are final. `sdkFailure`: what the SDK did not do, or empty.
// Returns the exit code.
int finish(BrenvikCamera* camera, RecordingWriter* recording, Run* run, bool complete, const std::string& sdkFailure) {
  tallyRecording(camera, recording, run);
  const std::string failure = recordingError(recording);
  if (!failure.empty()) run->info.ended = "write failed: " + failure;
  run->info.complete = complete;
  std::string infoFailure;
  const bool infoWritten = writeRecordingInfo(recording->dir, run->info, &infoFailure);
  showProgress(run, camera, *recording, true);
  for (const std::string& what : std::vector<std::string>{failure, infoFailure, sdkFailure})
    if (!what.empty()) fprintf(stderr, "brenvik_record: %s\n", what.c_str());
  printf("%s\n", summaryLine(run->info, recording->dir).c_str());
  fflush(stdout);
  return !failure.empty() || !infoWritten || !sdkFailure.empty() ? 1 : run->info.lost > 0 ? 3 : 0;
}

std::string notInTime(const char* call, int seconds) {
  return std::string(call) + " did not return within " + std::to_string(seconds) + " s";
}

}  // namespace

int main(int argc, char** argv) {
  ignoreBrokenPipes();
  catchFileSizeLimit();
  Run run;
  Options& options = run.options;
  const CommandLine line = {
      "brenvik_record",
      kUsage,
      {numberOption("--seconds", 1, 604800, &options.seconds), numberOption("--frames", 1, 999999999, &options.frames),
       numberOption("--queue", 1, 4096, &options.queue),
       numberOption("--start-timeout", 1, 3600, &options.startTimeout),
       numberOption("--stop-timeout", 1, 3600, &options.stopTimeout), pathOption("--sdk", &options.sdk)},
      1};
  std::vector<std::string> operands;
  if (int code = readCommandLine(commandArguments(argc, argv), line, &operands, stdout, stderr); code >= 0) return code;
  const std::string dir = operands.empty() ? defaultRecordingName() : operands[0];

  // Opened as the camera library opens it: --sdk, else BRENVIK_SDK, else the capture tool's
  // places, else the installed simulator, which the first line then names.
  BrenvikCamera* camera = nullptr;
  char message[1024];
  if (int status =
          brenvik_camera_open(options.sdk.empty() ? nullptr : options.sdk.c_str(), &camera, message, sizeof message)) {
    fprintf(stderr, "brenvik_record: %s\n", message);
    return status == BRENVIK_MISSING_EXPORTS || status == BRENVIK_BAD_ARGUMENT ? 2 : 1;  // refused: 2
  }
  const std::string notice = simulatorNotice("brenvik_record", cameraLibraryPath(camera));
  if (!notice.empty()) fprintf(stderr, "%s\n", notice.c_str());
  RecordingWriter recording;
  if (int refused = openRecording(dir, &recording)) {
    fprintf(stderr, "brenvik_record: %s\n", recording.error.c_str());
    closeRecording(&recording);
    brenvik_camera_close(camera);
    return refused;
  }
  // Keeps what it has: a recording without gaps for as long as the disk keeps up.
  brenvik_camera_set_queue(camera, static_cast<uint32_t>(options.queue), 0);
  catchEndRequests();
  run.terminal = isTerminal(stderr);

  // recording.json before Start, and again at the end with why it ended.
  run.info.startedUtc = utcNow();
  run.info.library = cameraLibraryPath(camera);
  run.info.program = std::string("brenvik_record ") + BRENVIK_VERSION;
  std::string failure;
  if (!writeRecordingInfo(dir, run.info, &failure)) {
    fprintf(stderr, "brenvik_record: %s\n", failure.c_str());
    closeRecording(&recording);
    brenvik_camera_close(camera);
    return 1;
  }
  uint8_t started = 0;
  if (brenvik_camera_start(camera, static_cast<uint32_t>(options.startTimeout * kMsPerS), &started) != BRENVIK_OK) {
    run.info.ended = notInTime("Start", options.startTimeout);
    closeRecording(&recording);
    endProcessNow(finish(camera, &recording, &run, true, run.info.ended + "; ending without waiting for the SDK"));
  }
  run.startedNs = run.shownNs = steadyNowNs();
  run.info.startResult = started;

  recordFrames(camera, &recording, &run);

  switch (stopCamera(camera, &recording, &run)) {
    case Stopped::EndedAgain: {
      run.info.ended = "interrupted while Stop ran";
      const bool final = freezeRecording(&recording, kFreezeMs);
      endProcessNow(finish(camera, &recording, &run, final, "ended without waiting for the SDK's Stop"));
    }
    case Stopped::Hung:
      run.info.ended = notInTime("Stop", options.stopTimeout);
      closeRecording(&recording);
      endProcessNow(finish(camera, &recording, &run, true, run.info.ended + "; ending without waiting for the SDK"));
    case Stopped::Returned:
      break;
  }
  closeRecording(&recording);
  const int code = finish(camera, &recording, &run, true, "");
  brenvik_camera_close(camera);
  return code;
}
