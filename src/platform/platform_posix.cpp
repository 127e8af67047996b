// Linux stand-ins for the Windows calls declared in platform.h.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "binfile/binfile.h"
#include "platform/platform.h"

namespace {

thread_local DWORD t_lastError = 0;
thread_local std::string t_loadMessage;  // the dynamic loader's words for the last failed load

std::mutex s_directoryLock;
std::string s_dllDirectory;  // guarded by s_directoryLock

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Maps the dynamic loader's complaint to the code Windows gives for the same failure.
DWORD loadErrorCode(const char* message) {
  if (message == nullptr) return kErrorModNotFound;
  if (std::strstr(message, "cannot open shared object file")) return kErrorModNotFound;
  if (std::strstr(message, "undefined symbol")) return kErrorProcNotFound;
  return kErrorBadExeFormat;
}

// The dynamic loader maps a truncated library (one whose loadable segments reach past
// its end) and then dies of SIGBUS touching it, where Windows refuses a truncated DLL as
// a bad image. The library reader tells such a file, with its own words for why.
std::string truncation(const std::string& path) {
  bool readable;
  const BinaryInfo file = readBinaryFile(path, &readable);
  return readable && file.format == BinaryFormat::Truncated ? file.problem : std::string();
}

HMODULE openLibrary(const std::string& path) {
  t_loadMessage.clear();
  if (isDirectory(path)) {
    t_lastError = kErrorAccessDenied;
    return nullptr;
  }
  const std::string cut = truncation(path);
  if (!cut.empty()) {
    t_lastError = kErrorBadExeFormat;
    t_loadMessage = path + ": " + cut;
    return nullptr;
  }
  dlerror();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* message = dlerror();
    t_lastError = loadErrorCode(message);
    t_loadMessage = message ? message : "";
  }
  return module;
}

}  // namespace

BOOL SetDllDirectoryA(LPCSTR dir) {
  std::lock_guard<std::mutex> hold(s_directoryLock);
  s_dllDirectory = dir ? dir : "";
  return 1;
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    t_lastError = kErrorModNotFound;
    return nullptr;
  }
  if (std::strchr(name, '/')) return openLibrary(name);

  // The first file of that name wins, loadable or not, as on Windows; so does a
  // directory, which fails as Windows fails to open it.
  std::string remembered;
  {
    std::lock_guard<std::mutex> hold(s_directoryLock);
    remembered = s_dllDirectory;
  }
  for (const LibrarySearchPlace& place : librarySearchPlaces(remembered)) {
    if (!place.searched) continue;
    std::string path = place.directory + "/" + name;
    if (exists(path)) return openLibrary(path);
  }
  t_lastError = kErrorModNotFound;
  t_loadMessage = std::string(name) + ": no such file in any of the places searched";
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size) {
  std::string file;
  if (module == nullptr) {
    file = executablePath();
  } else {
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) file = map->l_name;
  }
  if (file.empty() || size == 0) return 0;
  const size_t length = std::min<size_t>(file.size(), size - 1);
  std::memcpy(path, file.data(), length);
  path[length] = '\0';
  return static_cast<DWORD>(length);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* symbol = module ? dlsym(module, name) : nullptr;
  if (symbol == nullptr) {
    t_lastError = kErrorProcNotFound;
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetLastError(void) { return t_lastError; }

DWORD GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

void Sleep(DWORD milliseconds) {
  struct timespec left, rest;
  left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  while (nanosleep(&left, &rest) == -1 && errno == EINTR) left = rest;
}

namespace {

// Directories that /etc/ld.so.conf names, following its includes (whose patterns are
// relative to the including file's directory) a few levels deep.
void configuredDirectories(const std::string& file, int depth, std::vector<std::string>* dirs) {
  FILE* conf = depth < 8 ? std::fopen(file.c_str(), "r") : nullptr;
  if (conf == nullptr) return;
  const std::string base = file.substr(0, file.find_last_of('/') + 1);
  char line[4096];
  while (std::fgets(line, sizeof line, conf)) {
    std::string text = line;
    text = text.substr(0, text.find('#'));
    std::vector<std::string> words;
    for (size_t at = 0; (at = text.find_first_not_of(" \t\r\n:,", at)) != std::string::npos;) {
      size_t end = text.find_first_of(" \t\r\n:,", at);
      words.push_back(text.substr(at, end - at));
      at = end;
    }
    if (words.size() >= 2 && words[0] == "include") {
      for (size_t w = 1; w < words.size(); ++w) {
        std::string pattern = words[w][0] == '/' ? words[w] : base + words[w];
        glob_t found;
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
          for (size_t k = 0; k < found.gl_pathc; ++k) configuredDirectories(found.gl_pathv[k], depth + 1, dirs);
        globfree(&found);
      }
    } else if (!words.empty() && words[0] != "hwcap") {
      for (const std::string& word : words)
        if (word[0] == '/') dirs->push_back(word);
    }
  }
  std::fclose(conf);
}

void addPlace(std::vector<LibrarySearchPlace>* places, const std::string& dir, LibrarySearchPlace::Origin origin,
              const std::string& source) {
  LibrarySearchPlace place{dir, origin, source, true, std::string()};
  // The dynamic loader takes no relative directory for a library name without a
  // slash, and neither do we: it would be relative to whatever the working directory is.
  if (dir.empty() || dir[0] != '/') {
    place.searched = false;
    place.skipped = dir.empty() ? "an empty entry (the working directory)" : "not an absolute path";
  }
  places->push_back(place);
}

}  // namespace

std::vector<std::string> loaderConfigDirectories(const std::string& configFile) {
  std::vector<std::string> dirs;
  configuredDirectories(configFile, 0, &dirs);
  return dirs;
}

std::vector<LibrarySearchPlace> librarySearchPlaces(const std::string& dllDirectory) {
  std::vector<LibrarySearchPlace> places;
  const std::string exe = executablePath();
  addPlace(&places, exe.substr(0, exe.find_last_of('/')), LibrarySearchPlace::ExecutableDirectory, "");
  if (!dllDirectory.empty()) addPlace(&places, dllDirectory, LibrarySearchPlace::DllDirectory, "");
  // The system's search: LD_LIBRARY_PATH, then the directories the dynamic loader is
  // configured with and its own.
  if (const char* searchPath = std::getenv("LD_LIBRARY_PATH")) {
    std::string rest = searchPath;
    for (size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1))
      addPlace(&places, rest.substr(0, colon), LibrarySearchPlace::SystemSearch, "LD_LIBRARY_PATH");
    addPlace(&places, rest, LibrarySearchPlace::SystemSearch, "LD_LIBRARY_PATH");
  }
  std::vector<std::string> system = loaderConfigDirectories("/etc/ld.so.conf");
  for (const char* dir : {"/lib64", "/usr/lib64", "/lib", "/usr/lib"}) system.push_back(dir);
  std::vector<std::string> seen;
  for (const std::string& dir : system) {
    char real[PATH_MAX];
    if (realpath(dir.c_str(), real) == nullptr || !isDirectory(real)) continue;
    bool again = false;
    for (const std::string& s : seen) again = again || s == real;
    if (again) continue;
    seen.push_back(real);
    addPlace(&places, dir, LibrarySearchPlace::SystemSearch, "the dynamic loader's directories");
  }
  return places;
}

std::string executablePath() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string moduleFilePath() {
  Dl_info info;
  struct link_map* map = nullptr;
  // The executable's own entry has no name: its file is found the executable's way.
  if (dladdr1(reinterpret_cast<void*>(&moduleFilePath), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0')
    return executablePath();
  char real[PATH_MAX];
  return realpath(map->l_name, real) ? std::string(real) : std::string(map->l_name);
}

std::string withLibraryDirectory(const std::string& dir, const std::string& command) {
  // Quoted for the shell where the name holds more than letters, digits and the usual
  // punctuation of paths: a space or a quote would break the line, a $ change it.
  const bool plain = !dir.empty() && dir.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789/._+,:@%=-") == std::string::npos;
  std::string quoted = "'";
  for (char c : dir) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return "LD_LIBRARY_PATH=" + (plain ? dir : quoted) + " " + command;
}

std::string loadErrorMessage(DWORD code) {
  if (!t_loadMessage.empty()) return t_loadMessage;
  return code == kErrorAccessDenied ? "a directory, not a file" : std::string();
}

void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

namespace {
volatile sig_atomic_t s_endRequests = 0;
// Runs in whichever thread the signal interrupts; only counts.
void onEndRequest(int) { s_endRequests = s_endRequests + 1; }
}  // namespace

void catchEndRequests() {
  struct sigaction action = {};
  action.sa_handler = onEndRequest;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool endRequested() { return s_endRequests != 0; }

int endRequests() { return s_endRequests; }

void catchFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

bool isTerminal(FILE* file) { return isatty(fileno(file)) == 1; }

std::vector<std::string> commandArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::filesystem::path utf8Path(const std::string& text) { return std::filesystem::path(text); }

std::string utf8Text(const std::filesystem::path& path) { return path.string(); }

FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string modulePath(HMODULE module) {
  char path[PATH_MAX];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, length);
}

HMODULE loadLibraryFile(const std::string& path) { return LoadLibraryA(path.c_str()); }

namespace {

bool failed(std::string* error) {
  *error = std::strerror(errno);
  return false;
}

}  // namespace

FileHandle createFile(const std::string& path, bool replace, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0666);
  if (fd < 0) failed(error);
  return fd < 0 ? kNoFile : fd;
}

size_t writeToFile(FileHandle file, const void* data, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(static_cast<int>(file), static_cast<const char*>(data) + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      failed(error);
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  return done;
}

bool syncFile(FileHandle file, std::string* error) { return fdatasync(static_cast<int>(file)) == 0 || failed(error); }

bool reserveFileSpace(FileHandle file, uint64_t offset, uint64_t size, std::string* error) {
  if (fallocate(static_cast<int>(file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(size)) == 0)
    return true;
  // A file system that can't reserve: writing there will find out for itself.
  return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL || failed(error);
}

bool closeFile(FileHandle file, std::string* error) { return close(static_cast<int>(file)) == 0 || failed(error); }

bool syncFolder(const std::string& path, std::string* error) {
  const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(error);
  // Some file systems can't sync a folder, and need not: EINVAL.
  const bool synced = fsync(fd) == 0 || errno == EINVAL || failed(error);
  close(fd);
  return synced;
}

std::string writableByOthers(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::string();
  // A directory with the sticky bit lets others add files but not replace ours.
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return std::string();
  const bool group = (st.st_mode & S_IWGRP) != 0, others = (st.st_mode & S_IWOTH) != 0;
  return group && others ? "group and others" : group ? "group" : others ? "others" : "";
}

void endProcessNow(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
