#include "brenvik_capture/run.h"

#include "probe/probe.h"
#include "recorder/recorder.h"

namespace {

const DWORD kPollMs = 200;
const int32_t kEnoughFrames = 7;   // more than this ends the run
const DWORD kTimeLimitMs = 14999;  // more elapsed than this ends the run

}  // namespace

int runCapture(const SdkEntryPoints& sdk, const RunClock& clock, FILE* console) {
  openMeta();
  configureSdk(sdk, onIR, onDist, onDistErr);

  fputs("Start...\n", console);
  fflush(console);
  unsigned started = sdk.Start();
  fprintf(console, "Start=%d\n", static_cast<int>(started));
  fflush(console);

  // Taken after Start returns: time spent starting the camera is not the run's.
  const DWORD t0 = clock.tick();
  ProbeSweep sweep = {t0, 0};
  for (;;) {
    if (g_saved > kEnoughFrames) break;
    // Unsigned subtraction keeps the elapsed time right across the tick count's wrap.
    if (static_cast<DWORD>(clock.tick() - t0) > kTimeLimitMs) break;
    clock.sleep(kPollMs);
    probeTurn(&sweep, sdk, clock, console);
  }

  fprintf(console, "saved %d frames\n", static_cast<int>(g_saved));
  closeMeta();
  sdk.Stop();
  fputs("done\n", console);
  return 0;
}
