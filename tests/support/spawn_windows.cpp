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

ProcessResult run(const fs::path& program, const fs::path& cwd, const Environment& env,
                  const std::vector<std::string>& args, int endAfterMs) {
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
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  const std::string exe = program.string(), dir = cwd.string();
  std::string commandLine = "\"" + exe + "\"";
  for (const std::string& arg : args) commandLine += " \"" + arg + "\"";  // no quotes inside, in these tests
  // A console event needs a console, shared with the child: this process's, made when it
  // has none (under a test runner whose output is a pipe).
  if (endAfterMs >= 0 && GetConsoleWindow() == nullptr) AllocConsole();
  // A group of its own, so that a console event can be sent to it alone.
  const DWORD flags = endAfterMs >= 0 ? CREATE_NEW_PROCESS_GROUP : 0;
  BOOL started = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags, &block[0], dir.c_str(),
                                &startup, &process);
  DWORD failure = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return ProcessResult{-1000, "", "CreateProcess failed: " + std::to_string(failure)};

  bool noConsole = false;
  DWORD consoleFailure = 0;
  if (endAfterMs >= 0 && WaitForSingleObject(process.hProcess, static_cast<DWORD>(endAfterMs)) == WAIT_TIMEOUT &&
      !GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId)) {
    noConsole = true;
    consoleFailure = GetLastError();
    TerminateProcess(process.hProcess, 1);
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

const char kLibrarySearchVariable[] = "PATH";
const char kPathListSeparator[] = ";";
const char kNewline[] = "\r\n";
const bool kWindows = true;

void setEnvironment(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
