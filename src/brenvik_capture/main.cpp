// brenvik_capture: captures the first frames of a thermal camera through its SDK,
// Brenvik.dll, into the current directory.
#include <cstdio>

#include "brenvik_capture/run.h"
#include "diagnosis/diagnosis.h"
#include "sdk/sdk.h"

int main() {
  ignoreBrokenPipes();
  SdkEntryPoints sdk;
  int refused = loadSdk(&sdk, stdout);
  if (refused != 0) {
    // Standard output stays as it is; the cause, when a look at the file finds it, goes
    // to standard error.
    fprintf(stderr, "%s\n", refusalHint(refused, "brenvik_capture").c_str());
    return refused;
  }
  return runCapture(sdk, kSystemClock, stdout);
}
