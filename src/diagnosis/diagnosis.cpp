/*
 * Finds out why the SDK library would or would not load: where the capture tool's search finds it,
 * who may replace it, what kind of binary it is, what it exports, whether the libraries it needs
 * can be found, and what the real bind says. inspectSdkLibrary chains the static checks, each
 * relying on the earlier ones, and stops early when there is no file or the file check fails. The
 * dependency walkers share one DependencyWalk across their recursion, pushing and popping a chain
 * of names around each import so each finding names its path from the root. refusalHint and
 * refusalMessage rerun those checks and quote the first failure that fits the refusal code.
 */
#include "diagnosis/diagnosis.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "sdk/sdk.h"

namespace fs = std::filesystem;

namespace {

// Dependencies nest no deeper than this; each file is visited once anyway.
const int kMaxDepth = 16;

std::string lower(std::string text) {
  // Casts through unsigned char, since std::tolower on a negative char other than EOF is
  // undefined; the text is lowered byte by byte.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string joinPath(const std::string& dir, const std::string& name) { return utf8Text(utf8Path(dir) / name); }

bool isFile(const std::string& path) {
  // True for anything at the path, a directory included; a filesystem error counts as not there
  // instead of throwing.
  std::error_code error;
  return fs::exists(utf8Path(path), error);
}

// The library at `path` (UTF-8), read as the library reader reads any file.
BinaryInfo readLibraryFile(const std::string& path, bool* readable) {
  return readBinaryStream(openFile(path, "rb"), readable);
}

// The file name at the end of `path`.
std::string fileName(const std::string& path) { return utf8Text(utf8Path(path).filename()); }

// `name` in `dir`, matched as Windows matches file names, whatever case the system keeps.
std::string findIgnoringCase(const std::string& dir, const std::string& name) {
  // The exact name is tried first, so the usual case costs one lookup. Otherwise the first entry
  // whose lower-cased name equals the lower-cased `name` wins, returned with the case it has on
  // disk. An unreadable directory, or no match within its first 100000 entries, gives empty.
  const std::string exact = joinPath(dir, name);
  if (isFile(exact)) return exact;
  std::error_code error;
  fs::directory_iterator entries(utf8Path(dir), error);
  if (error) return std::string();
  const std::string wanted = lower(name);
  int budget = 100000;  // a directory of millions of files is not read to its end
  for (const fs::directory_entry& entry : entries) {
    if (--budget < 0) break;
    if (lower(utf8Text(entry.path().filename())) == wanted) return utf8Text(entry.path());
  }
  return std::string();
}

std::string placeName(const LibrarySearchPlace& place) {
  switch (place.origin) {
    case LibrarySearchPlace::ExecutableDirectory:
      return "the tool's own directory";
    case LibrarySearchPlace::DllDirectory:
      return "the SDK's directory";
    default:
      return "the system's search: " + place.source;
  }
}

// "a 64-bit x64 Windows DLL (PE32+)" and the like.
std::string describe(const BinaryInfo& file) {
  // A zero `bits` leaves out the "N-bit " part, and an empty machine name shows the raw machine
  // number instead.
  const std::string kind = file.format == BinaryFormat::Pe
                               ? (file.library ? "Windows DLL" : "Windows program")
                               : (file.library ? "Linux shared object" : "ELF file that is no shared library");
  std::string machine =
      file.machineName.empty() ? "an unknown processor (" + std::to_string(file.machine) + ")" : file.machineName;
  std::string bits = file.bits ? std::to_string(file.bits) + "-bit " : "";
  return "a " + bits + machine + " " + kind + " (" + file.formatName + ")";
}

bool sameMachine(const BinaryInfo& a, const BinaryInfo& b) {
  return a.format == b.format && a.machine == b.machine && a.bits == b.bits;
}

std::string bitsAndMachine(const BinaryInfo& file) {
  return (file.bits ? std::to_string(file.bits) + "-bit " : "") +
         (file.machineName.empty() ? "machine " + std::to_string(file.machine) : file.machineName);
}

// The system's own DLLs, which every Windows has and which load from its known DLLs.
bool systemDll(const std::string& name) {
  // Names are lower-cased before the lookup, so an entry of the included list can match only if it
  // is written in lower case.
  static const char* const known[] = {
#include "diagnosis/system_dlls.inc"
  };
  const std::string l = lower(name);
  if (startsWith(l, "api-ms-win-") || startsWith(l, "ext-ms-")) return true;  // API sets
  return std::find(std::begin(known), std::end(known), l) != std::end(known);
}

bool visualCppRuntime(const std::string& name) {
  const std::string l = lower(name);
  // Prefix tests, so versioned names such as msvcp140.dll or vcruntime140_1.dll count.
  return startsWith(l, "msvcp") || startsWith(l, "vcruntime") || startsWith(l, "msvcr") || startsWith(l, "ucrtbase");
}

std::string chainText(const std::vector<std::string>& chain) {
  std::string text;
  for (const std::string& link : chain) text += (text.empty() ? "" : " -> ") + link;
  return text;
}

// State shared by one whole recursive walk. `root` is the library under test, whose machine every
// dependency must match; both references must outlive the walk. `visited` holds lower-cased names
// for PE and canonical paths for ELF. `missingNames` and `missingChains` run in parallel, one
// entry per missing library.
struct DependencyWalk {
  const BinaryInfo& root;
  const std::vector<LibrarySearchPlace>& places;
  std::set<std::string> visited;
  std::vector<std::string> missing;    // one line each, with the chain
  std::vector<std::string> wrongKind;  // likewise
  std::vector<std::string> missingNames;
  std::vector<std::string> missingChains;  // the chain down to each missing library
  bool runtimeMissing = false;
  int found = 0;
};

// A Windows DLL's imports, looked for where Windows looks when the tool loads the SDK.
void walkPe(DependencyWalk* walk, const BinaryInfo& file, std::vector<std::string>* chain) {
  // The chain starts with the root's own name, so this stops once it holds 17 names. Each import
  // enters `visited` before it is looked for, so a DLL needed by several others is searched,
  // reported or descended into once, and system DLLs are skipped entirely.
  if (static_cast<int>(chain->size()) > kMaxDepth) return;
  for (const std::string& name : file.imports) {
    if (systemDll(name) || !walk->visited.insert(lower(name)).second) continue;
    std::string path;
    const LibrarySearchPlace* where = nullptr;
    // Places are tried in the search's order, and the first searched one holding the name wins, as
    // lookUpSdkLibrary picks the SDK itself.
    for (const LibrarySearchPlace& place : walk->places) {
      if (!place.searched) continue;
      path = findIgnoringCase(place.directory, name);
      if (!path.empty()) {
        where = &place;
        break;
      }
    }
    chain->push_back(name);
    if (where == nullptr) {
      walk->missing.push_back(name + " is not found (needed by " + chainText(*chain) + ")");
      walk->missingNames.push_back(name);
      walk->missingChains.push_back(chainText(*chain));
      walk->runtimeMissing = walk->runtimeMissing || visualCppRuntime(name);
    } else {
      // Counted before the machine test, so a DLL of the wrong kind adds to `found` as well as to
      // `wrongKind`.
      ++walk->found;
      bool readable;
      const BinaryInfo dll = readLibraryFile(path, &readable);
      if (!sameMachine(dll, walk->root)) {
        walk->wrongKind.push_back(path + " is " +
                                  (dll.format == BinaryFormat::Pe ? describe(dll) : "not a Windows DLL") + ", not " +
                                  bitsAndMachine(walk->root) + " (needed by " + chainText(*chain) + ")");
      } else if (where->origin != LibrarySearchPlace::SystemSearch || where->source == "PATH") {
        walkPe(walk, dll, chain);  // what the system's own directories hold is the system's business
      }
    }
    // Popping here keeps `chain` the path from the root to the current file for the next import
    // and for the caller.
    chain->pop_back();
  }
}

// A shared object's DT_NEEDED libraries, looked for as the dynamic loader looks: its own
// run path, then the system's search. A library of another class or processor is passed
// over there, as the loader passes over it.
void walkElf(DependencyWalk* walk, const std::string& path, const BinaryInfo& file, std::vector<std::string>* chain) {
  if (static_cast<int>(chain->size()) > kMaxDepth) return;
  // Run paths resolve $ORIGIN against this file's directory: /opt/sdk/lib/libA.so with run path
  // $ORIGIN/../dep gives /opt/sdk/lib/../dep. Only absolute results are kept, and the
  // system-search places follow them.
  const std::string origin = utf8Text(utf8Path(path).parent_path());
  std::vector<std::string> dirs;
  for (std::string dir : file.runPaths) {
    for (const char* token : {"$ORIGIN", "${ORIGIN}"})
      for (size_t at; (at = dir.find(token)) != std::string::npos;) dir.replace(at, std::string(token).size(), origin);
    if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
  }
  for (const LibrarySearchPlace& place : walk->places)
    if (place.searched && place.origin == LibrarySearchPlace::SystemSearch) dirs.push_back(place.directory);

  for (const std::string& name : file.imports) {
    std::vector<std::string> candidates;
    // A name with a slash is a path and is tried alone, without the search directories.
    if (name.find('/') != std::string::npos)
      candidates.push_back(name);
    else
      for (const std::string& dir : dirs) candidates.push_back(joinPath(dir, name));
    std::string foundPath, passedOver;
    BinaryInfo dll;
    // The first existing candidate of the root's machine wins, and of those passed over only the
    // first is described in the message. `dll` is left holding the match, since the loop breaks
    // right after reading it.
    for (const std::string& candidate : candidates) {
      if (!isFile(candidate)) continue;
      bool readable;
      dll = readLibraryFile(candidate, &readable);
      if (sameMachine(dll, walk->root)) {
        foundPath = candidate;
        break;
      }
      if (passedOver.empty()) passedOver = candidate + " is " + describe(dll);
    }
    chain->push_back(name);
    if (foundPath.empty()) {
      walk->missing.push_back(name + " is not found (needed by " + chainText(*chain) + ")" +
                              (passedOver.empty() ? "" : "; passed over: " + passedOver));
      walk->missingNames.push_back(name);
      walk->missingChains.push_back(chainText(*chain));
    } else if (walk->visited.insert(utf8Text(fs::weakly_canonical(utf8Path(foundPath)))).second) {
      ++walk->found;
      walkElf(walk, foundPath, dll, chain);
    }
    chain->pop_back();
  }
}

}  // namespace

const char* statusWord(Status status) {
  // Fail and any value outside the enum both read "FAIL".
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Warn:
      return "warn";
    default:
      return "FAIL";
  }
}

LibraryLookup lookUpSdkLibrary() {
  // `chosen` is the first searched place holding kSdkFile, and `present` records every place so
  // later copies can be reported as hidden; a place not searched counts as not holding it.
  LibraryLookup lookup;
  lookup.places = librarySearchPlaces(kSdkDirectory);
  for (size_t i = 0; i < lookup.places.size(); ++i) {
    const LibrarySearchPlace& place = lookup.places[i];
    const bool there = place.searched && isFile(joinPath(place.directory, kSdkFile));
    lookup.present.push_back(there);
    if (there && lookup.chosen < 0) {
      lookup.chosen = static_cast<int>(i);
      lookup.path = joinPath(place.directory, kSdkFile);
    }
  }
  return lookup;
}

Check searchCheck(const LibraryLookup& lookup) {
  Check check;
  check.name = "search";
  int sdkDirectory = -1;
  for (size_t i = 0; i < lookup.places.size(); ++i) {
    const LibrarySearchPlace& place = lookup.places[i];
    if (place.origin == LibrarySearchPlace::DllDirectory) sdkDirectory = static_cast<int>(i);
    std::string state = !place.searched                        ? "not searched: " + place.skipped
                        : static_cast<int>(i) == lookup.chosen ? std::string(kSdkFile) + " here, the one the tool loads"
                        : lookup.present[i] && lookup.chosen >= 0
                            ? std::string(kSdkFile) + " here, hidden by the one above"
                            : "no " + std::string(kSdkFile);
    check.details.push_back(std::to_string(i + 1) + ". " + place.directory + " (" + placeName(place) + "): " + state);
  }
  check.figures.push_back({"places", static_cast<double>(lookup.places.size())});
  if (lookup.chosen < 0) {
    check.status = Status::Fail;
    check.summary = std::string("no ") + kSdkFile + " in any of the " + std::to_string(lookup.places.size()) +
                    " places the tool searches: install the SDK into " + kSdkDirectory + " or put its " + kSdkFile +
                    " beside the tool";
    return check;
  }
  const LibrarySearchPlace& chosen = lookup.places[static_cast<size_t>(lookup.chosen)];
  check.figures.push_back({"library", lookup.path});
  check.summary = "the tool loads " + lookup.path + ", found in " + placeName(chosen);
  // Two cases warn: the tool's directory holds the copy while the SDK's directory, the last place
  // of that origin, also has one; or the copy came from the system's search. Otherwise the status
  // stays Ok.
  if (chosen.origin == LibrarySearchPlace::ExecutableDirectory && sdkDirectory >= 0 &&
      lookup.present[static_cast<size_t>(sdkDirectory)]) {
    check.status = Status::Warn;
    check.summary += "; it hides " + joinPath(lookup.places[static_cast<size_t>(sdkDirectory)].directory, kSdkFile) +
                     " in the SDK's directory, which the tool never loads while it is there";
  } else if (chosen.origin == LibrarySearchPlace::SystemSearch) {
    check.status = Status::Warn;
    check.summary += ": any program that can write to " + chosen.directory +
                     " can replace the camera SDK; install it into " + kSdkDirectory + " or beside the tool";
  }
  return check;
}

Check permissionCheck(const LibraryLookup& lookup) {
  Check check;
  check.name = "permissions";
  const std::string dir = utf8Text(utf8Path(lookup.path).parent_path());
  // Both the file and its directory are asked, an empty answer meaning no one else can write.
  // details[0] is read only after a detail was pushed, since the status leaves Ok only then.
  for (const std::string& path : {lookup.path, dir}) {
    const std::string who = writableByOthers(path);
    if (who.empty()) continue;
    check.status = Status::Warn;
    check.details.push_back(path + " can be written by " + who);
  }
  check.summary = check.status == Status::Ok
                      ? "only their owner can replace " + lookup.path + " or its directory"
                      : "users other than the owner can replace the library the tool loads: " + check.details[0];
  return check;
}

Check fileCheck(const std::string& path, bool readable, const BinaryInfo& file, const BinaryInfo& self) {
  Check check;
  check.name = "file";
  // Starts as Fail and only the last branch can lift it, so the order of tests picks the message:
  // unreadable, truncated, no library format, another format than the tool, another machine, then
  // a program rather than a library. A recorded problem only lowers Ok to Warn.
  check.status = Status::Fail;
  check.figures = {
      {"format", file.formatName}, {"machine", file.machineName}, {"bits", static_cast<double>(file.bits)}};
  if (!readable) {
    check.summary = path + " can't be read";
  } else if (file.format == BinaryFormat::Truncated) {
    check.summary = path + " is a truncated " + file.formatName + " file: " + file.problem + "; copy it again";
  } else if (file.format == BinaryFormat::Unknown) {
    check.summary = path + " is not a library at all (neither a Windows DLL nor an ELF shared object)";
  } else if (file.format != self.format) {
    check.summary = path + " is " + describe(file) + "; on this system the tool needs " +
                    (self.format == BinaryFormat::Pe ? "a Windows DLL" : "a Linux shared object (ELF)");
  } else if (!sameMachine(file, self)) {
    check.summary = path + " is " + describe(file) + " and the tool is " + bitsAndMachine(self) + ": the SDK's " +
                    bitsAndMachine(self) + " library is needed";
  } else if (!file.library) {
    check.summary = path + " is " + describe(file) + ", a program, not a library";
  } else {
    check.status = file.problem.empty() ? Status::Ok : Status::Warn;
    check.summary =
        path + " is " + describe(file) + ", as the tool is" + (file.problem.empty() ? "" : "; but " + file.problem);
  }
  return check;
}

Check entryPointCheck(const std::string& path, const BinaryInfo& file) {
  Check check;
  check.name = "entry points";
  // Without a readable export table nothing can be told either way, so this warns rather than
  // fails.
  if (!file.exportsRead) {
    check.status = Status::Warn;
    check.summary = path + " has no table of exported names that could be read" +
                    (file.problem.empty() ? "" : " (" + file.problem + ")");
    return check;
  }
  auto exports = [&file](const std::string& name) {
    return std::find(file.exports.begin(), file.exports.end(), name) != file.exports.end();
  };
  // Names lacking from the list chosen by `true` fail the check; those from the list chosen by
  // `false` only warn.
  const std::string missing = sdkEntryPointsLacking(exports, true);
  const std::string absent = sdkEntryPointsLacking(exports, false);
  check.figures = {{"missing", missing}, {"absent", absent}};
  if (!missing.empty()) {
    check.status = Status::Fail;
    check.summary = path + " lacks " + missing +
                    ", which the tool requires: it is not the camera SDK's library, or another version of it";
  } else if (!absent.empty()) {
    check.status = Status::Warn;
    check.summary = path + " exports the " + countWord(kSdkRequiredEntryPoints) + " required entry points but lacks " +
                    absent + "; the tool skips calls to them";
  } else {
    check.summary = path + " exports all " + countWord(kSdkEntryPoints) + " entry points";
  }
  return check;
}

Check dependencyCheck(const std::string& path, const BinaryInfo& file, const BinaryInfo& self,
                      const std::vector<LibrarySearchPlace>& places) {
  Check check;
  check.name = "dependencies";
  DependencyWalk walk{file, places, {}, {}, {}, {}, {}, false, 0};
  // The chain starts with the library's file name, so every chain text names it first. Any format
  // but PE goes to the ELF walker; inspectLibraryFile calls this only after the file check passed.
  std::vector<std::string> chain = {fileName(path)};
  if (file.format == BinaryFormat::Pe)
    walkPe(&walk, file, &chain);
  else
    walkElf(&walk, path, file, &chain);
  check.details = walk.missing;
  check.details.insert(check.details.end(), walk.wrongKind.begin(), walk.wrongKind.end());
  check.figures = {{"found", static_cast<double>(walk.found)},
                   {"missing", static_cast<double>(walk.missing.size())},
                   {"wrong_kind", static_cast<double>(walk.wrongKind.size())}};
  if (walk.runtimeMissing)
    check.details.push_back("the Microsoft Visual C++ runtime is missing: install the Visual C++ Redistributable for " +
                            self.machineName);
  if (!walk.missing.empty() || !walk.wrongKind.empty()) {
    check.status = Status::Fail;
    // The library needs what is missing itself, or through the chain that leads to it.
    const bool direct = std::all_of(walk.missingChains.begin(), walk.missingChains.end(),
                                    [](const std::string& c) { return c.find(" -> ") == c.rfind(" -> "); });
    // A chain with exactly one arrow names a library the root imports itself: "Brenvik.dll ->
    // X.dll" is direct, "Brenvik.dll -> Mid.dll -> Leaf.dll" is not. An empty list counts as
    // direct, which matters only when just wrong-kind libraries were found. Once any chain is
    // indirect, every missing library is named by its whole chain.
    std::string names;
    for (const std::string& name : direct ? walk.missingNames : walk.missingChains)
      names += (names.empty() ? "" : ", ") + name;
    // Missing libraries take precedence; only with none missing does the summary quote the first
    // wrong-kind line, and "which is" or "which are" follows the count of missing names.
    check.summary = !walk.missing.empty() ? (direct ? fileName(path) + " needs " : "") + names +
                                                (walk.missingNames.size() == 1 ? ", which is" : ", which are") +
                                                " not found where the system looks for it"
                                          : "a library the SDK needs is of the wrong kind: " + walk.wrongKind[0];
    if (walk.runtimeMissing) check.summary += "; install the Visual C++ Redistributable for " + self.machineName;
    return check;
  }
  // The first number counts only the names the library itself imports, the second everything found
  // across the whole walk.
  check.summary = "every library " + fileName(path) + " needs was found (it names " +
                  std::to_string(file.imports.size()) + "; " + std::to_string(walk.found) +
                  (file.format == BinaryFormat::Pe ? " found beyond the system's own DLLs)" : " found in all)");
  return check;
}

std::vector<Check> inspectSdkLibrary(const LibraryLookup& lookup) {
  // With no file found only the search check is returned; the permission check is included only
  // when it does not come back Ok.
  std::vector<Check> checks = {searchCheck(lookup)};
  if (lookup.chosen < 0) return checks;
  const Check permissions = permissionCheck(lookup);
  if (permissions.status != Status::Ok) checks.push_back(permissions);
  for (Check& check : inspectLibraryFile(lookup.path, lookup.places)) checks.push_back(check);
  return checks;
}

std::vector<Check> inspectLibraryFile(const std::string& path, const std::vector<LibrarySearchPlace>& places) {
  bool readable, selfReadable;
  const BinaryInfo file = readLibraryFile(path, &readable);
  // The running program's own file is read as the reference every library must match in format,
  // machine and bits.
  const BinaryInfo self = readLibraryFile(executablePath(), &selfReadable);
  std::vector<Check> checks = {fileCheck(path, readable, file, self)};
  // Entry points and dependencies need a parsed file, so a failed file check ends the list.
  if (checks.back().status == Status::Fail) return checks;
  checks.push_back(entryPointCheck(path, file));
  checks.push_back(dependencyCheck(path, file, self, places));
  return checks;
}

Check loadCheck(const std::string& expected, SdkEntryPoints* sdk, bool* bound) {
  Check check;
  check.name = "load";
  SdkBinding binding;
  // Here 1 is read as a failed load with its code in loadError, and 2 as a library that loaded but
  // lacks a required entry point, named in `missing`.
  const int refused = bindSdk(sdk, &binding);
  *bound = refused == 0;
  if (refused == 1) {
    const DWORD code = binding.loadError;
    check.status = Status::Fail;
    check.summary = "the tool's load fails with error " + std::to_string(code) + ": " + loadErrorMeaning(code);
    const std::string message = loadErrorMessage(code);
    if (!message.empty()) check.details.push_back("the system says: " + message);
    check.figures = {{"error", static_cast<double>(code)}};
    return check;
  }
  const std::string path = modulePath(binding.library);
  check.figures = {{"loaded", path}};
  if (refused == 2) {
    check.status = Status::Fail;
    check.summary = "loaded " + path + ", but " + binding.missing + " can't be bound: the tool refuses it";
    return check;
  }
  check.summary = "loaded " + path + "; the " + countWord(kSdkRequiredEntryPoints) + " required entry points bind";
  std::error_code error;
  // A successful bind still warns when no file was expected or the loaded module is not the
  // expected file; a filesystem error in the comparison counts as different.
  if (expected.empty() || !fs::equivalent(utf8Path(path), utf8Path(expected), error)) {
    check.status = Status::Warn;
    check.summary += "; but the search named " + (expected.empty() ? std::string("no file") : expected);
  }
  if (!binding.absent.empty()) check.details.push_back("absent, their calls skipped: " + binding.absent);
  return check;
}

namespace {

// The first failed check that explains a refusal of the library at `path` (empty: the one
// the search finds), or empty. A library that did not load is explained by its file or
// what it needs; one that loaded but was refused, by its entry points.
std::string refusalCause(int refused, const std::string& path) {
  // A given path that does not exist is reported as such without inspecting anything.
  if (!path.empty() && !isFile(path)) return path + ": no such file";
  const std::vector<Check> checks = path.empty() ? inspectSdkLibrary(lookUpSdkLibrary())
                                                 : inspectLibraryFile(path, librarySearchPlaces(kSdkDirectory));
  for (const Check& check : checks)
    if (check.status == Status::Fail && (check.name == "entry points") == (refused == 2)) return check.summary;
  return std::string();
}

}  // namespace

std::string refusalHint(int refused, const char* command) {
  const std::string cause = refusalCause(refused, "");
  return std::string(command) + ": " +
         (cause.empty() ? std::string(kSdkFile) + " was not accepted; run brenvik_doctor to find out why" : cause);
}

std::string refusalMessage(int refused, const SdkBinding& binding, const std::string& path) {
  std::string cause = refusalCause(refused, path);
  // For 2 the fallback names what the binding lacks; for other codes it falls back on the code's
  // meaning, with the system's words in parentheses when there are any: "load fail N: meaning
  // (words)".
  if (refused == 2) return "missing exports: " + (cause.empty() ? "the library lacks " + binding.missing : cause);
  if (cause.empty()) {
    cause = loadErrorMeaning(binding.loadError);
    const std::string system = loadErrorMessage(binding.loadError);
    if (!system.empty()) cause += " (" + system + ")";
  }
  return "load fail " + std::to_string(binding.loadError) + ": " + cause;
}
