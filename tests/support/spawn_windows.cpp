#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "test_support.h"

namespace {

HANDLE openInherited(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

namespace {

// The UTF-8 `text` in UTF-16, for the wide calls that take any name.
std::wstring wide(const std::string& text) { return u8Path(text).wstring(); }

// Sends Ctrl-Break to the process group; false when no console can carry it.
bool sendBreak(DWORD process) { return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process) != 0; }

ProcessResult run(const fs::path& program, const fs::path& cwd, const Environment& env,
                  const std::vector<std::string>& args, int endAfterMs, const std::string& again = "") {
  std::vector<std::string> inherited;
  char* strings = GetEnvironmentStringsA();
  for (char* s = strings; *s != '\0'; s += std::strlen(s) + 1) inherited.push_back(s);
  FreeEnvironmentStringsA(strings);
  std::string block;
  for (const std::string& setting : childEnvironment(inherited, env)) block += setting + '\0';
  block += '\0';

  TempDir streams;
  const std::string outPath = (streams.path() / "out").string(), errPath = (streams.path() / "err").string();
  HANDLE in = openInherited("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = openInherited(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = openInherited(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // Wide, so that arguments (UTF-8 here) and paths of any language arrive whole.
  const std::wstring exe = program.wstring(), dir = cwd.wstring();
  std::wstring commandLine = L"\"" + exe + L"\"";
  for (const std::string& arg : args) commandLine += L" \"" + wide(arg) + L"\"";  // no quotes inside, in these tests
  // A console event needs a console, shared with the child: this process's, made when it
  // has none (under a test runner whose output is a pipe).
  if (endAfterMs >= 0 && GetConsoleWindow() == nullptr) AllocConsole();
  // A group of its own, so that a console event can be sent to it alone.
  const DWORD flags = endAfterMs >= 0 ? CREATE_NEW_PROCESS_GROUP : 0;
  BOOL started = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags, &block[0], dir.c_str(),
                                &startup, &process);
  DWORD failure = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return ProcessResult{-1000, "", "CreateProcess failed: " + std::to_string(failure)};

  bool noConsole = false;
  DWORD consoleFailure = 0;
  if (endAfterMs >= 0 && WaitForSingleObject(process.hProcess, static_cast<DWORD>(endAfterMs)) == WAIT_TIMEOUT &&
      !sendBreak(process.dwProcessId)) {
    noConsole = true;
    consoleFailure = GetLastError();
    TerminateProcess(process.hProcess, 1);
  }
  if (!noConsole && !again.empty()) {
    int waited = 0;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT &&
           readFile(errPath).find(again) == std::string::npos && (waited += 20) < kEndAgainPatienceMs) {
    }
    if (waited >= kEndAgainPatienceMs || !sendBreak(process.dwProcessId)) TerminateProcess(process.hProcess, 1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ProcessResult result;
  result.exitCode = noConsole ? kNoConsole : static_cast<int>(code);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  if (noConsole) result.err += "GenerateConsoleCtrlEvent failed: " + std::to_string(consoleFailure);
  return result;
}

}  // namespace

ProcessResult runProgram(const fs::path& program, const fs::path& cwd, const Environment& env,
                         const std::vector<std::string>& args) {
  return run(program, cwd, env, args, -1);
}

ProcessResult runProgramEndedAfter(const fs::path& program, const fs::path& cwd, const Environment& env,
                                   const std::vector<std::string>& args, int afterMs) {
  return run(program, cwd, env, args, afterMs);
}

ProcessResult runProgramEndedTwice(const fs::path& program, const fs::path& cwd, const Environment& env,
                                   const std::vector<std::string>& args, int afterMs, const std::string& again) {
  return run(program, cwd, env, args, afterMs, again);
}

const char kLibrarySearchVariable[] = "PATH";
const char kPathListSeparator[] = ";";
const char kNewline[] = "\r\n";
const bool kWindows = true;

// In UTF-16, as the system holds it: a value beyond the ANSI code page stays whole.
void setEnvironment(const char* name, const char* value) {
  const auto wideText = [](const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], length);
    return std::wstring(out.c_str());
  };
  _wputenv_s(wideText(name).c_str(), wideText(value ? value : "").c_str());
}
