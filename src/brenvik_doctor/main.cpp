// brenvik_doctor: explains why the camera SDK library does or does not load.
#include <cstdio>
#include <cstring>

#include "diagnosis/diagnosis.h"
#include "doctor/report.h"

namespace {

const char kUsage[] =
    "usage: brenvik_doctor [--static]\n"
    "Checks, without starting the camera, why brenvik_capture can or can't use the camera\n"
    "SDK library Brenvik.dll, and prints one line per check (ok, warn or FAIL):\n"
    "  search        every place the tool looks for Brenvik.dll, in its order, and which\n"
    "                file it loads; a warning when that file hides one in the SDK's directory\n"
    "                or comes from the system's search\n"
    "  permissions   (only when it applies) users other than the owner can replace the file\n"
    "  file          what the file is (Windows DLL or ELF shared object, its processor),\n"
    "                read from the file itself, compared with the tool's own\n"
    "  entry points  which of the SDK's eight entry points it exports; a missing required\n"
    "                one fails, a missing optional one warns\n"
    "  dependencies  every library it needs, looked for where the system looks, each\n"
    "                missing one named with the chain that needs it\n"
    "  load          the real load, as the tool does it, with the system's error\n"
    "Then one verdict line. It writes no file.\n"
    "Options:\n"
    "  --static      only these checks (the default for now)\n"
    "  -h, --help    this text\n"
    "Exit codes: 0 nothing failed, 1 a check failed, 2 a mistake on the command line.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--static") != 0) {
      fprintf(stderr, "brenvik_doctor: unknown argument \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }

  const LibraryLookup lookup = lookUpSdkLibrary();
  std::vector<Check> checks = inspectSdkLibrary(lookup);
  SdkEntryPoints sdk;
  bool bound = false;
  checks.push_back(loadCheck(lookup.path, &sdk, &bound));
  printReport(checks, stdout);
  return verdictCode(checks);
}
