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

// Where the tool looks for Brenvik.dll and what it finds there.
struct LibraryLookup {
  std::vector<LibrarySearchPlace> places;
  std::vector<bool> present;  // a Brenvik.dll (or something of that name) in each place
  int chosen = -1;            // the place the tool would load it from; -1 none
  std::string path;           // that file
};

// Adds the SDK's directory to the search, as the tool does, and looks in every place.
LibraryLookup lookUpSdkLibrary();

// The checks, each on what the earlier ones found. `self` is what the running program's
// own file is, which a library must match.
Check searchCheck(const LibraryLookup& lookup);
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

// The real load, exactly as the tool does it; `expected` is the file the search found.
// On success `sdk` holds the bound entry points and `bound` is true.
Check loadCheck(const std::string& expected, SdkEntryPoints* sdk, bool* bound);

// The cause of a refusal as the camera library reports it: "load fail N: " and the cause
// (the file's problem, a missing dependency and its chain, or the code's meaning and the
// system's words), or "missing exports: " and the entry points lacking. `path` is the file
// that was loaded; empty when it was searched for.
std::string refusalMessage(int refused, const SdkBinding& binding, const std::string& path);

// One line, starting with `command`'s name, for a command that refused the library with
// exit code `refused` (1 not loaded, 2 a required entry point missing): the cause when a
// look at the file finds it, otherwise where to look further.
std::string refusalHint(int refused, const char* command);
