// brenvik_doctor: explains why the camera SDK library does or does not load, and then
// whether the camera delivers.
#include <cstdio>

#include "cli/cli.h"
#include "diagnosis/diagnosis.h"
#include "doctor/live.h"
#include "doctor/report.h"

namespace {

// The usage text is split here so that the number of entry points, worked out at run time from
// kSdkEntryPoints, can be put between the two parts.
const char kUsageBeforeCount[] =
    "usage: brenvik_doctor [--static] [--json] [--seconds N] [--start-timeout S] [--stop-timeout S]\n"
    "Checks why brenvik_capture can or can't use the camera SDK library Brenvik.dll, then\n"
    "whether the camera delivers, and prints one line per check (ok, warn or FAIL):\n"
    "  search           every place the tool looks for Brenvik.dll, in its order, and which\n"
    "                   file it loads; a warning when that file hides one in the SDK's\n"
    "                   directory or comes from the system's search\n"
    "  permissions      (only when it applies) users other than the owner can replace it\n"
    "  file             what the file is (Windows DLL or ELF shared object, its processor),\n"
    "                   read from the file itself, compared with the tool's own\n"
    "  entry points     which of the SDK's ";
const char kUsageAfterCount[] =
    " entry points it exports; a missing\n"
    "                   required one fails, a missing optional one warns\n"
    "  dependencies     every library it needs, looked for where the system looks, each\n"
    "                   missing one named with the chain that needs it\n"
    "  load             the real load, as the tool does it, with the system's error\n"
    "When those pass, the live check configures the SDK as the tool does and starts it:\n"
    "  Start            the byte Start returned and how long it took; FAIL when it does\n"
    "                   not return in time (the doctor then ends at once)\n"
    "  first frame      how soon after Start the first frame came; FAIL when none came\n"
    "  frame rate       frames, frames per second, the times between frames; a warning\n"
    "                   when the longest gap is far above the median (dropped frames)\n"
    "  dimensions       A x B x C seen; FAIL for ones that describe no buffer, a warning\n"
    "                   when they change\n"
    "  null frames      frames without data; a warning when there are any\n"
    "  repeated frames  frames equal to the one before; a warning for several in a row\n"
    "  threads          how many of the SDK's threads delivered frames\n"
    "  distance         distance events and errors; a warning for errors\n"
    "  temperature      the record at the centre of the first frame, 24 bytes as the tool\n"
    "                   prints them\n"
    "  Stop             how long Stop took; FAIL when it does not return in time (the\n"
    "                   doctor then ends at once); a warning for frames after it returned\n"
    "Then one verdict line. It writes no file.\n"
    "Options:\n"
    "  --static           only the checks before the live check; nothing in the SDK is called\n"
    "  --json             the whole report as one JSON object instead of text\n"
    "  --seconds N        watch frames for N seconds (1 to 600; default 5)\n"
    "  --start-timeout S  how long Start may take, in seconds (1 to 3600; default 30)\n"
    "  --stop-timeout S   how long Stop may take, in seconds (1 to 3600; default 10)\n"
    "  -h, --help         this text\n"
    "Exit codes: 0 nothing failed, 1 a check failed, 2 a mistake on the command line.\n";

}  // namespace

int main(int argc, char** argv) {
  ignoreBrokenPipes();
  bool staticOnly = false, json = false;
  LiveOptions options;
  // Joins the two parts around the word for the entry point count, so the help names as many entry
  // points as the tool checks.
  const std::string usage = kUsageBeforeCount + countWord(kSdkEntryPoints) + kUsageAfterCount;
  const CommandLine line = {"brenvik_doctor",
                            usage.c_str(),
                            {flagOption("--static", &staticOnly), flagOption("--json", &json),
                             numberOption("--seconds", 1, 600, &options.seconds),
                             numberOption("--start-timeout", 1, 3600, &options.startTimeout),
                             numberOption("--stop-timeout", 1, 3600, &options.stopTimeout)},
                            0};
  std::vector<std::string> operands;
  // A non-negative result ends the program with that code, as after help or a mistaken option; a
  // negative one goes on to the checks.
  if (int code = readCommandLine(commandArguments(argc, argv), line, &operands, stdout, stderr); code >= 0) return code;

  const LibraryLookup lookup = lookUpSdkLibrary();
  // The static checks come first; the load check is appended after them, so the report lists them
  // in the order the usage text gives.
  std::vector<Check> checks = inspectSdkLibrary(lookup);
  SdkEntryPoints sdk;
  bool bound = false;
  // Does the real load and fills sdk; bound reports whether the entry points were bound.
  checks.push_back(loadCheck(lookup.path, &sdk, &bound));

  // The live check runs only without --static, with the entry points bound, and when no check so
  // far has failed, so a broken library is never called.
  const bool live = !staticOnly && bound && verdictCode(checks) == 0;
  LiveResult result;
  if (live) {
    result = runLiveCheck(sdk, options, kSteadyClock);
    // Live checks follow the static ones, and their results count in the same verdict.
    for (Check& check : liveChecks(result, options)) checks.push_back(check);
  }

  // The report is printed before any abrupt end below, so it is written even when the process must
  // not wait for the SDK's threads.
  if (json)
    printJsonReport(checks, stdout);
  else
    printReport(checks, stdout);
  // A Start or Stop that never returned leaves the SDK's threads running: end without
  // waiting for them or running the library's unload code.
  if (live && (!result.startReturned || !result.stopReturned)) endProcessNow(1);
  // The exit code comes from the same verdict as the report: 0 when nothing failed, 1 when a check
  // did.
  return verdictCode(checks);
}
