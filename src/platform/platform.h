#pragma once
// The Windows calls the tool is written against, under their Windows names. On Windows
// this is <windows.h> itself; elsewhere platform_posix.cpp stands in for them with the
// same semantics, so no other file needs to know which system it is built for. Below
// them, a few calls of our own that both systems provide: where libraries are looked
// for, and what the system says about a failed load.

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Marks the entry points that a shared library (the simulated camera SDK) exports.
#define BRENVIK_EXPORT extern "C" __declspec(dllexport)

#else

#include <cstdint>

typedef int BOOL;
typedef uint32_t DWORD;
typedef const char* LPCSTR;
typedef void* HMODULE;
typedef void (*FARPROC)(void);

#define BRENVIK_EXPORT extern "C" __attribute__((visibility("default")))

// Remembers `dir` for the loads that follow; always succeeds.
BOOL SetDllDirectoryA(LPCSTR dir);
// A bare file name is looked for in the places librarySearchPlaces() lists, and the
// first file of that name is loaded; a name with a slash is loaded as given. Null on
// failure, with GetLastError() telling why: 126 no such file (or a library it needs is
// missing), 193 a file of that name that is not a loadable library, 5 a directory.
HMODULE LoadLibraryA(LPCSTR name);
// The full path of the file `module` was loaded from (null: the executable), copied
// into `path`; returns its length, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size);
// The exported function of exactly that name, or null (GetLastError() then gives 127).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The code left by the last failed call of this thread.
DWORD GetLastError(void);
// Milliseconds of a monotonic clock, truncated to 32 bits, so it wraps as Windows' does.
DWORD GetTickCount(void);
// Sleeps the whole interval, even when a signal interrupts it.
void Sleep(DWORD milliseconds);

#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The codes GetLastError() gives for a failed load, on Windows and from the Linux
// stand-ins alike.
const DWORD kErrorAccessDenied = 5;   // a directory, or a file that can't be read
const DWORD kErrorModNotFound = 126;  // no such file, or a library it needs is missing
const DWORD kErrorProcNotFound = 127;
const DWORD kErrorBadExeFormat = 193;  // a file that is no loadable library
// A load error code in a few words: "the file, or a library it needs, was not found".
inline const char* loadErrorMeaning(DWORD code) {
  switch (code) {
    case kErrorModNotFound:
      return "the file, or a library it needs, was not found";
    case kErrorBadExeFormat:
      return "the file is not a library this tool can load";
    case kErrorAccessDenied:
      return "access denied: a directory, or a file that can't be read";
    default:
      return "the library did not load";
  }
}

// One place where LoadLibraryA looks for a bare file name, in the order it looks.
struct LibrarySearchPlace {
  enum Origin { ExecutableDirectory, DllDirectory, SystemSearch };
  std::string directory;
  Origin origin;
  std::string source;  // for the system's search, where the place comes from ("PATH", ...)
  bool searched;       // false: listed, but passed over for `skipped`
  std::string skipped;
};
// The places a bare name given to LoadLibraryA is looked for in once SetDllDirectoryA has
// been given `dllDirectory` (empty: none): the executable's directory, that directory,
// then the system's search. Changes nothing itself. The loader walks this list on Linux;
// on Windows it is Windows' own order.
std::vector<LibrarySearchPlace> librarySearchPlaces(const std::string& dllDirectory);
// The absolute directories that a dynamic loader configuration file (/etc/ld.so.conf)
// names, following its includes; empty where the system has no such file.
std::vector<std::string> loaderConfigDirectories(const std::string& configFile);
// The running executable's full path.
std::string executablePath();
// The full path of the file this code is linked into: the executable, or the shared
// library (the camera library) that holds it.
std::string moduleFilePath();
// The command line that runs `command` with `dir` searched for libraries before the
// system's own places: "LD_LIBRARY_PATH=DIR command" (DIR quoted for the shell where it
// needs it), or on Windows "set "PATH=DIR;%PATH%" && command".
std::string withLibraryDirectory(const std::string& dir, const std::string& command);
// The system's own words for the last failed LoadLibraryA of this thread, which failed
// with `code`.
std::string loadErrorMessage(DWORD code);
// Ends the process at once with exit code `code`, standard output and error flushed
// first: no static destructors, no library's unload code, no waiting for other threads.
[[noreturn]] void endProcessNow(int code);
// Makes a write to a pipe whose reader has gone fail, as it does on Windows, instead of
// ending the process (Linux's SIGPIPE). For commands whose output may be piped.
void ignoreBrokenPipes();
// Asks that a request to end the process from outside (Ctrl-C, Ctrl-Break, a closed
// console or terminal, SIGTERM) set a flag instead of ending it; endRequested() then
// tells, and endRequests() how many came. For a command that ends cleanly on its own
// when asked, and at once when asked again.
void catchEndRequests();
bool endRequested();
int endRequests();
// Makes a write beyond the file-size limit (ulimit -f) fail as a full disk does, instead
// of ending the process (Linux's SIGXFSZ). For a command that keeps what it wrote.
void catchFileSizeLimit();
// Whether `file` (stdout, stderr) is a terminal or console rather than a file or pipe.
bool isTerminal(FILE* file);

// Text is UTF-8 everywhere in the program; these are where it meets the system's names.
//
// The command's arguments as UTF-8, the program first. On Windows they are read anew
// from the wide command line, since argv holds them in the ANSI code page, which can't
// hold every name, and a console is set to show UTF-8 for as long as the command runs;
// elsewhere they are argv as it is.
std::vector<std::string> commandArguments(int argc, char** argv);
// How many bytes from `p` make one UTF-8 character, or 0 when they make none.
inline size_t utf8Length(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  return length;
}

// `text` with each byte that is no UTF-8 replaced by U+FFFD: what the program writes or
// hands on is UTF-8, whatever bytes a path or a file held.
inline std::string validUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8Length(p + at, text.size() - at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}
// The environment variable `name` as the system holds it, in UTF-8 on Windows (not through
// the ANSI code page, which lacks most names); empty when it is not set.
std::string environmentVariable(const char* name);
// A UTF-8 path for std::filesystem and the streams, and a path back as UTF-8.
std::filesystem::path utf8Path(const std::string& text);
std::string utf8Text(const std::filesystem::path& path);
// std::fopen for a UTF-8 path.
FILE* openFile(const std::string& path, const char* mode);
// The full path (UTF-8) of the file `module` was loaded from (null: the executable);
// empty on failure.
std::string modulePath(HMODULE module);
// Loads the library at the full path `path` (UTF-8), as LoadLibraryA loads a path.
HMODULE loadLibraryFile(const std::string& path);

// A file written through the system's own calls, so that a short write is seen as it
// happened: a descriptor on Linux, a HANDLE on Windows. Each call below that fails says
// why in `error`, in the system's words ("No space left on device").
typedef intptr_t FileHandle;
const FileHandle kNoFile = -1;
// Creates the file at `path` (UTF-8) for writing. `replace`: empties one that is there;
// otherwise there must be none. kNoFile on failure.
FileHandle createFile(const std::string& path, bool replace, std::string* error);
// Writes all `size` bytes, going on after a short write, until one fails (a full disk, the
// file-size limit). Returns how many were written: `size`, or fewer with `error` set.
size_t writeToFile(FileHandle file, const void* data, size_t size, std::string* error);
// Has the system put the file's data (and its size) on the disk.
bool syncFile(FileHandle file, std::string* error);
// Has the disk keep `size` bytes from `offset` for the file without growing it, so that
// writing there later can't find the disk full. True where the file system can't reserve.
bool reserveFileSpace(FileHandle file, uint64_t offset, uint64_t size, std::string* error);
bool closeFile(FileHandle file, std::string* error);
// Has the system put the folder's names (files created, renamed) on the disk. Windows
// keeps them in the file system's journal: there it does what the system allows.
bool syncFolder(const std::string& path, std::string* error);
// Who besides the owner may replace the file or directory at `path` ("group", "others",
// "group and others"), or empty; always empty where the system has no such modes.
std::string writableByOthers(const std::string& path);
