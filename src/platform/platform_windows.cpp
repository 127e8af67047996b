// The calls of our own that platform.h declares, on Windows. The Windows calls
// themselves come from <windows.h>.
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"
// After <windows.h>, which platform.h brings.
#include <shellapi.h>

namespace {

// Converts in two passes: the first call, with no buffer, returns the count of UTF-16 units
// needed, and the second fills a string of exactly that size. The length is passed explicitly, so
// no terminating null is counted or stored. A failed conversion makes the first call return 0 and
// so yields an empty string.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring out(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
  if (!out.empty()) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &out[0], static_cast<int>(out.size()));
  return out;
}

// Mirrors `wide`: `length` counts wchar_t units, the first call sizes the UTF-8 buffer and the
// second fills it. A failed conversion gives an empty string.
std::string utf8(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int size = static_cast<int>(length);
  std::string out(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr)), '\0');
  if (!out.empty())
    WideCharToMultiByte(CP_UTF8, 0, text, size, &out[0], static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

std::string utf8(const std::wstring& text) { return utf8(text.data(), text.size()); }

// The system's words for `code`, in UTF-8, without the line end it comes with; empty when
// it has none.
std::string systemWords(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate `text`, so it is freed with LocalFree
  // whether or not conversion happened.
  std::string message = length > 0 && text ? utf8(text, length) : std::string();
  if (text) LocalFree(text);
  // System texts usually end in CR LF, so trailing CR, LF and spaces are trimmed, leaving only the
  // sentence itself.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

std::string systemMessage(DWORD code) {
  const std::string words = systemWords(code);
  // When the system has no text for the code, this falls back to the number, so code 1234 gives
  // "error 1234".
  return words.empty() ? "error " + std::to_string(code) : words;
}

// Returns false so that callers can write `return call() || failed(error);`. It must run before
// anything else that could change the thread's last-error value.
bool failed(std::string* error) {
  *error = systemMessage(GetLastError());
  return false;
}

std::string directoryOf(const std::string& file) {
  // Both separators are accepted. For example, "C:\\app\\tool.exe" gives "C:\\app", and a bare
  // file name gives an empty string, which addPlace then skips.
  const size_t slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

void addPlace(std::vector<LibrarySearchPlace>* places, const std::string& dir, LibrarySearchPlace::Origin origin,
              const std::string& source) {
  // An empty directory adds nothing, so an executable path that can't be read, or an empty
  // `dllDirectory`, drops out of the list.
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
  wchar_t dir[MAX_PATH + 1];
  // The call returns the length without the null when the path fits, or the size it needs when it
  // doesn't. With a buffer of MAX_PATH + 1, a result above MAX_PATH means the path didn't fit, and
  // 0 means the call failed; both are skipped.
  UINT length = GetSystemDirectoryW(dir, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH)
    addPlace(&places, utf8(dir, length), LibrarySearchPlace::SystemSearch, "the system directory");
  length = GetWindowsDirectoryW(dir, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) {
    const std::string windows = utf8(dir, length);
    // The System subdirectory is listed ahead of the Windows directory itself.
    addPlace(&places, windows + "\\System", LibrarySearchPlace::SystemSearch, "the 16-bit system directory");
    addPlace(&places, windows, LibrarySearchPlace::SystemSearch, "the Windows directory");
  }
  if (const wchar_t* path = _wgetenv(L"PATH")) {
    std::string rest = utf8(path, wcslen(path));
    // Each pass takes the text up to the next ';' and the update erases it together with that ';'.
    // When no ';' is left, `end` is npos and the whole rest is erased, which ends the loop. A
    // `continue` still runs the erase. For example, "C:\\a;;bin" gives "C:\\a", then an empty
    // entry that is skipped, then "bin".
    for (size_t end = 0; !rest.empty(); rest.erase(0, end == std::string::npos ? std::string::npos : end + 1)) {
      end = rest.find(';');
      std::string entry = rest.substr(0, end);
      // One pair of surrounding quotes is removed, so "\"C:\\my tools\"" becomes "C:\\my tools".
      if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') entry = entry.substr(1, entry.size() - 2);
      if (entry.empty()) continue;
      LibrarySearchPlace place{entry, LibrarySearchPlace::SystemSearch, "PATH", true, std::string()};
      // Windows searches such an entry from the working directory, wherever that is.
      const bool absolute = (entry.size() >= 3 && entry[1] == ':' && (entry[2] == '\\' || entry[2] == '/')) ||
                            entry.compare(0, 2, "\\\\") == 0;
      // An entry counts as absolute when it has a drive letter followed by a slash or backslash,
      // or starts with two backslashes. So "C:\\bin" and "\\\\host\\share" are absolute, while
      // "bin" and "C:bin" get the relative description.
      if (!absolute) place.source = "PATH, relative to the working directory";
      places.push_back(place);
    }
  }
  return places;
}

// A null module handle asks for the file of the running executable.
std::string executablePath() { return modulePath(nullptr); }

// Finds the module that holds this function's own code by looking up its address.
// UNCHANGED_REFCOUNT means the handle needs no freeing. If the lookup fails, or the path comes
// back empty, the executable's path is used instead.
std::string moduleFilePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&moduleFilePath), &module))
    return executablePath();
  const std::string path = modulePath(module);
  return path.empty() ? executablePath() : path;
}

std::string withLibraryDirectory(const std::string& dir, const std::string& command) {
  // This is command-interpreter syntax. For example, dir "C:\\sdk" and command "run.exe" give `set
  // "PATH=C:\sdk;%PATH%" && run.exe`. The quotes around the assignment keep spaces and special
  // characters in `dir` out of the command syntax.
  return "set \"PATH=" + dir + ";%PATH%\" && " + command;
}

// Unlike systemMessage, this stays empty when the system has no text for the code.
std::string loadErrorMessage(DWORD code) { return systemWords(code); }

std::vector<std::string> loaderConfigDirectories(const std::string&) { return {}; }

// A write to a broken pipe fails on Windows already.
void ignoreBrokenPipes() {}

namespace {
// Counts console control events. It is atomic because onConsoleEvent runs on a thread the system
// starts, while the main code reads the count.
std::atomic<int> s_endRequests{0};

// Runs on a thread Windows starts for the event. A closed console ends the process as
// soon as this returns, so it gives the command Windows' own 5 s to end by itself first.
BOOL WINAPI onConsoleEvent(DWORD event) {
  ++s_endRequests;
  // For Ctrl+C and Ctrl+Break the handler returns at once. Returning TRUE stops the default
  // handling, which would end the process, so the count is the only effect.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(5000);
  return TRUE;
}
}  // namespace

void catchEndRequests() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool endRequested() { return s_endRequests > 0; }

// Returns the count itself rather than a flag, so a caller can compare it with a value read
// earlier.
int endRequests() { return s_endRequests; }

// A write beyond a limit fails on Windows already.
void catchFileSizeLimit() {}

bool isTerminal(FILE* file) { return _isatty(_fileno(file)) != 0; }

namespace {

// A value of 0 means the console's code page has not been changed.
UINT s_consoleOutput = 0;  // the console's own code page, while it shows UTF-8 for us

// Setting the value back to 0 makes any later call do nothing.
void restoreConsole() {
  if (s_consoleOutput != 0) SetConsoleOutputCP(s_consoleOutput);
  s_consoleOutput = 0;
}

}  // namespace

// `argv` is used only as a fallback. The arguments are rebuilt from the wide command line so that
// every character comes through as UTF-8. The array is one block and is freed with LocalFree only
// after every argument has been converted.
std::vector<std::string> commandArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wideArguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wideArguments == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(wideArguments[i], wcslen(wideArguments[i])));
  LocalFree(wideArguments);
  // Switches the console to UTF-8 once, and only when stdout or stderr is a terminal.
  // restoreConsole is registered only when the switch worked; otherwise the saved page is cleared
  // again.
  if ((isTerminal(stdout) || isTerminal(stderr)) && s_consoleOutput == 0) {
    s_consoleOutput = GetConsoleOutputCP();
    if (SetConsoleOutputCP(CP_UTF8))
      std::atexit(restoreConsole);
    else
      s_consoleOutput = 0;
  }
  return arguments;
}

std::string environmentVariable(const char* name) {
  // Reads the wide environment so that non-ASCII values keep their characters. A missing variable
  // and an empty one both give "".
  const wchar_t* value = _wgetenv(wide(name).c_str());
  return value ? utf8(std::wstring(value)) : std::string();
}

std::filesystem::path utf8Path(const std::string& text) { return std::filesystem::path(wide(text)); }

std::string utf8Text(const std::filesystem::path& path) { return utf8(path.native()); }

// The mode is converted too, because _wfopen takes a wide mode string.
FILE* openFile(const std::string& path, const char* mode) { return _wfopen(wide(path).c_str(), wide(mode).c_str()); }

std::string modulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the path was cut short, so the buffer is doubled and
    // the call retried. Starting from MAX_PATH (260), it grows through 520 and so on up to 33280.
    // If even that buffer is filled, an empty string is returned.
    const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) return utf8(path.data(), length);
    if (path.size() >= 32768) return std::string();
    path.resize(path.size() * 2);
  }
}

HMODULE loadLibraryFile(const std::string& path) { return LoadLibraryW(wide(path).c_str()); }

FileHandle createFile(const std::string& path, bool replace, std::string* error) {
  // `replace` selects CREATE_ALWAYS, which empties an existing file, or CREATE_NEW, which fails if
  // the file exists. FILE_SHARE_READ lets others read the file while it is written, but not write
  // to it.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) failed(error);
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

size_t writeToFile(FileHandle file, const void* data, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    // WriteFile takes a DWORD count, so the writing goes in chunks of at most 1 GiB; 3 GiB, for
    // example, takes three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, size_t{1} << 30));
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file), static_cast<const char*>(data) + done, chunk, &wrote, nullptr)) {
      failed(error);
      break;
    }
    // A write that reports success but moves no bytes is reported as disk full, which also keeps
    // the loop from spinning.
    if (wrote == 0) {
      *error = systemMessage(ERROR_DISK_FULL);
      break;
    }
    done += wrote;
  }
  // Returns the bytes written so far, on failure too, so callers compare the result with `size`.
  return done;
}

bool syncFile(FileHandle file, std::string* error) {
  return FlushFileBuffers(reinterpret_cast<HANDLE>(file)) || failed(error);
}

bool reserveFileSpace(FileHandle file, uint64_t offset, uint64_t size, std::string* error) {
  FILE_ALLOCATION_INFO allocation = {};
  // The allocation is the file's total size, so offset 100 and size 50 reserve 150 bytes.
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(offset + size);
  if (SetFileInformationByHandle(reinterpret_cast<HANDLE>(file), FileAllocationInfo, &allocation, sizeof allocation))
    return true;
  // A file system that can't reserve: writing there will find out for itself.
  const DWORD code = GetLastError();
  // Only disk-full and file-too-large errors are reported. Any other failure returns true.
  return !(code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_FILE_TOO_LARGE) || failed(error);
}

bool closeFile(FileHandle file, std::string* error) {
  return CloseHandle(reinterpret_cast<HANDLE>(file)) || failed(error);
}

bool syncFolder(const std::string& path, std::string*) {
  // A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS. An empty path means the working
  // directory. Every failure is ignored and the result is always true.
  HANDLE folder = CreateFileW(wide(path.empty() ? "." : path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return true;
  FlushFileBuffers(folder);
  CloseHandle(folder);
  return true;
}

std::string writableByOthers(const std::string&) { return std::string(); }

void endProcessNow(int code) {
  // TerminateProcess skips atexit handlers and the C runtime's own flushing, so the output is
  // flushed and the console restored here.
  std::fflush(stdout);
  std::fflush(stderr);
  restoreConsole();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(1000);  // TerminateProcess does not return for the calling process
}
