// brenvik_capture: captures the first frames of a thermal camera through its SDK,
// Brenvik.dll, into the current directory.
#include <cstdio>

#include "brenvik_capture/run.h"
#include "diagnosis/diagnosis.h"
#include "sdk/sdk.h"

int main(int argc, char**) {
  ignoreBrokenPipes();
  // It takes no arguments and runs as always; a mistyped option should not pass unseen,
  // since the run writes over the last capture.
  if (argc > 1)
    fprintf(stderr,
            "brenvik_capture: takes no arguments and ignores the %d given; capturing into the current directory\n",
            argc - 1);
  SdkEntryPoints sdk;
  int refused = loadSdk(&sdk, stdout);
  if (refused != 0) {
    // Standard output stays as it is; the cause, when a look at the file finds it, goes
    // to standard error.
    fprintf(stderr, "%s\n", refusalHint(refused, "brenvik_capture", lookUpSdkLibrary()).c_str());
    return refused;
  }
  return runCapture(sdk, kSystemClock, stdout);
}
