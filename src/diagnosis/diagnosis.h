#pragma once
// Why the SDK library does or does not load, found without starting the camera: where it
// is looked for, what the file is, what it exports and needs, and the real load. Shared by
// brenvik_doctor, which reports every check, and the capture tool, which names the cause
// of a refusal in one line.
#include <string>
#include <vector>

#include "binfile/binfile.h"
#include "platform/platform.h"
#include "sdk/sdk.h"

enum class Status { Ok, Warn, Fail };

// A named value a check found, for the machine-readable report: a number or a text.
struct Figure {
  std::string name;
  std::string text;
  double number = 0;
  bool isNumber = false;
  Figure(std::string n, std::string t) : name(std::move(n)), text(std::move(t)) {}
  Figure(std::string n, double v) : name(std::move(n)), number(v), isNumber(true) {}
};

// One finding: a status, one line that says what was found, and further lines for the
// details (each place searched, each missing library). `name` is short and fixed, for
// scripts.
struct Check {
  std::string name;
  Status status = Status::Ok;
  std::string summary;
  std::vector<std::string> details;
  std::vector<Figure> figures;
};

const char* statusWord(Status status);  // "ok", "warn", "FAIL"

// Where the SDK library is looked for and what is found there: the capture tool's search,
// and around it the camera library's own places (a path given, BRENVIK_SDK, the installed
// simulated SDK) that every command but the capture tool uses.
struct LibraryLookup {
  std::vector<LibrarySearchPlace> places;  // the capture tool's search, in its order
  std::vector<bool> present;               // a Brenvik.dll (or something of that name) in each place
  int chosen = -1;                         // the place the capture tool would load it from; -1 none
  std::string path;                        // the file that is loaded: the capture tool's, unless `choice` names another
  // The camera library's places, for the commands and the library; the capture tool has
  // none of them.
  bool captureTool = true;  // the capture tool's search alone
  SdkChoice choice;         // where the commands take the library from
  std::string simulator;    // the installed simulated SDK's file (listed last for the commands); empty: none
  std::string option;       // the command's option that names the file ("--sdk"); empty: none
};

// The capture tool's search: adds the SDK's directory to the search, as the tool does,
// and looks in every place; names the installed simulated SDK for its hints.
LibraryLookup lookUpSdkLibrary();

// The camera library's choice (chooseSdk) for the commands and the library itself:
// `given` a path given (empty: none), `option` the command's option for it ("--sdk"), or
// null for the library.
LibraryLookup lookUpCameraSdk(const std::string& given, const char* option);

// The checks, each on what the earlier ones found. `self` is what the running program's
// own file is, which a library must match.
Check searchCheck(const LibraryLookup& lookup);
// Whether the capture tool would load the file the commands load: needed (`applies`) when
// the commands take it from elsewhere than the tool's own search; a warning with the line
// that makes the tool find it when the tool does not.
Check captureCheck(const LibraryLookup& lookup, bool* applies);
Check permissionCheck(const LibraryLookup& lookup);
Check fileCheck(const std::string& path, bool readable, const BinaryInfo& file, const BinaryInfo& self);
Check entryPointCheck(const std::string& path, const BinaryInfo& file);
// The dependency check's summary names what is missing: "Brenvik.dll needs X.dll, which is
// not found ..." when the library needs it itself, otherwise the whole chain to it
// ("Brenvik.dll -> Mid.dll -> Leaf.dll, which is not found ..."); the capture tool's hint
// and the camera library's message say the same.
Check dependencyCheck(const std::string& path, const BinaryInfo& file, const BinaryInfo& self,
                      const std::vector<LibrarySearchPlace>& places);

// The static checks up to the file's dependencies: search, permissions, file, entry points,
// dependencies. Those that need a file are left out when there is none.
std::vector<Check> inspectSdkLibrary(const LibraryLookup& lookup);

// The checks of the library file at `path` itself: file, entry points, dependencies (looked
// for in `places`); those after a failed file check are left out.
std::vector<Check> inspectLibraryFile(const std::string& path, const std::vector<LibrarySearchPlace>& places);

// The real load, exactly as the lookup's commands do it (the capture tool's way when they
// take the tool's search); the lookup's path is the file the search named. On success
// `sdk` holds the bound entry points and `bound` is true.
Check loadCheck(const LibraryLookup& lookup, SdkEntryPoints* sdk, bool* bound);

// The cause of a refusal as the camera library reports it: "load fail N: " and the cause
// (the file's problem, a missing dependency and its chain, or the code's meaning and the
// system's words), or "missing exports: " and the entry points lacking. `path` is the file
// that was given; empty when the library chose it.
std::string refusalMessage(int refused, const SdkBinding& binding, const std::string& path);

// One line, starting with `command`'s name, for a command that refused the library that
// `lookup` chose with exit code `refused` (1 not loaded, 2 a required entry point
// missing): the cause when a look at the file finds it, otherwise where to look further.
std::string refusalHint(int refused, const char* command, const LibraryLookup& lookup);

// One line for a command that loaded the installed simulated SDK, saying so; empty for
// any other library.
std::string simulatorNotice(const char* command, const std::string& path);
