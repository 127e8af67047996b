// The calls of our own that platform.h declares, on Windows. The Windows calls
// themselves come from <windows.h>.
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

std::string directoryOf(const std::string& file) {
  const size_t slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

void addPlace(std::vector<LibrarySearchPlace>* places, const std::string& dir, LibrarySearchPlace::Origin origin,
              const std::string& source) {
  if (dir.empty()) return;
  places->push_back(LibrarySearchPlace{dir, origin, source, true, std::string()});
}

}  // namespace

// The standard search order once SetDllDirectoryA has named a directory: that directory
// takes the working directory's place, which is no longer searched.
std::vector<LibrarySearchPlace> librarySearchPlaces(const std::string& dllDirectory) {
  std::vector<LibrarySearchPlace> places;
  addPlace(&places, directoryOf(executablePath()), LibrarySearchPlace::ExecutableDirectory, "");
  addPlace(&places, dllDirectory, LibrarySearchPlace::DllDirectory, "");
  char dir[MAX_PATH + 1];
  DWORD length = GetSystemDirectoryA(dir, sizeof dir);
  if (length > 0 && length < sizeof dir)
    addPlace(&places, dir, LibrarySearchPlace::SystemSearch, "the system directory");
  length = GetWindowsDirectoryA(dir, sizeof dir);
  if (length > 0 && length < sizeof dir) {
    addPlace(&places, std::string(dir) + "\\System", LibrarySearchPlace::SystemSearch, "the 16-bit system directory");
    addPlace(&places, dir, LibrarySearchPlace::SystemSearch, "the Windows directory");
  }
  if (const char* path = std::getenv("PATH")) {
    std::string rest = path;
    for (size_t end = 0; !rest.empty(); rest.erase(0, end == std::string::npos ? std::string::npos : end + 1)) {
      end = rest.find(';');
      std::string entry = rest.substr(0, end);
      if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
      if (entry.empty()) continue;
      LibrarySearchPlace place{entry, LibrarySearchPlace::SystemSearch, "PATH", true, std::string()};
      // Windows searches such an entry from the working directory, wherever that is.
      const bool absolute = (entry.size() >= 3 && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/')) ||
                            entry.compare(0, 2, "\\\\") == 0;
      if (!absolute) place.source = "PATH, relative to the working directory";
      places.push_back(place);
    }
  }
  return places;
}

std::string executablePath() {
  char path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

std::string moduleFilePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&moduleFilePath), &module))
    return executablePath();
  char path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  return length > 0 && length < sizeof path ? std::string(path, length) : executablePath();
}

std::string withLibraryDirectory(const std::string& dir, const std::string& command) {
  return "set \"PATH=" + dir + ";%PATH%\" && " + command;
}

std::string loadErrorMessage(DWORD code) {
  char* text = nullptr;
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

std::vector<std::string> loaderConfigDirectories(const std::string&) { return {}; }

// A write to a broken pipe fails on Windows already.
void ignoreBrokenPipes() {}

namespace {
std::atomic<bool> s_endRequested{false};

// Runs on a thread Windows starts for the event. A closed console ends the process as
// soon as this returns, so it gives the command Windows' own 5 s to end by itself first.
BOOL WINAPI onConsoleEvent(DWORD event) {
  s_endRequested = true;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(5000);
  return TRUE;
}
}  // namespace

void catchEndRequests() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool endRequested() { return s_endRequested; }

bool isTerminal(FILE* file) { return _isatty(_fileno(file)) != 0; }

bool syncToDisk(FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

std::string writableByOthers(const std::string&) { return std::string(); }

void endProcessNow(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(1000);  // TerminateProcess does not return for the calling process
}
