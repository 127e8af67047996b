/*
 * Starts a program as a child process on POSIX, sending its standard streams to files in a
 * temporary directory. It can also stage faults: output to a given file, output to a pipe with no
 * reader, a file-size limit, and one or two SIGTERMs. runProgram and the ending runners all go
 * through runProgramWithFaults, which waits for the child, reaps it and reads back what it wrote.
 * The file also defines the Linux values of the platform constants and of setEnvironment.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "faults_posix.h"
#include "test_support.h"

extern char** environ;

std::vector<std::string> childSettings(const Environment& env) {
  std::vector<std::string> inherited;
  for (char** e = environ; *e != nullptr; ++e) inherited.push_back(*e);
  return childEnvironment(inherited, env);
}

ProcessResult runProgramWithFaults(const fs::path& program, const fs::path& cwd, const Environment& env,
                                   const ChildFaults& faults, const std::vector<std::string>& args) {
  // settings must outlive execve because envp points into its strings, so nothing may resize them
  // after this.
  std::vector<std::string> settings = childSettings(env);
  std::vector<char*> envp;
  for (std::string& s : settings) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  TempDir streams;
  const std::string outPath = faults.stdoutPath ? faults.stdoutPath : (streams.path() / "out").string();
  const std::string errPath = (streams.path() / "err").string();
  const std::string dir = cwd.string(), exe = program.string();
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int in = open("/dev/null", O_RDONLY);
  int out = -1;
  if (faults.stdoutReaderGone) {
    int ends[2];
    if (pipe(ends) != 0) return ProcessResult{-1000, "", "pipe failed"};
    close(ends[0]);  // before the child exists, so its very first write already fails
    out = ends[1];
  } else {
    out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Exit status 127 reports a failed chdir or a failed exec alike.
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (faults.fileSizeLimit >= 0) {
      // Soft and hard limits are set alike. With SIGXFSZ ignored, a write past the limit fails
      // with EFBIG instead of killing the child.
      struct rlimit limit = {static_cast<rlim_t>(faults.fileSizeLimit), static_cast<rlim_t>(faults.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);
    }
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  if (pid < 0) return ProcessResult{-1000, "", "fork failed"};

  if (faults.endAfterMs >= 0) {
    usleep(static_cast<useconds_t>(faults.endAfterMs) * 1000);
    kill(pid, SIGTERM);
  }
  if (!faults.endAgainWhen.empty()) {
    // Whether the child has ended, without reaping it.
    auto running = [pid] {
      siginfo_t info = {};
      // WNOWAIT leaves the child unreaped, so its pid can't be reused before the kill below;
      // si_pid stays 0 while the child still runs.
      return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    // Polls every 20 ms. With kEndAgainPatienceMs at 30000 that is up to 1500 checks before the
    // second signal becomes SIGKILL.
    int waited = 0;
    while (running() && readFile(errPath).find(faults.endAgainWhen) == std::string::npos &&
           waited < kEndAgainPatienceMs) {
      usleep(20000);
      waited += 20;
    }
    kill(pid, waited < kEndAgainPatienceMs ? SIGTERM : SIGKILL);
  }
  int status = 0;
  // Blocks until the child ends, retrying when waitpid fails, such as on EINTR.
  while (waitpid(pid, &status, 0) < 0) {
  }
  ProcessResult result;
  // A child ended by SIGTERM (15) reports -15; a normal exit reports its exit status.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  // Output sent to stdoutPath or to a readerless pipe is not read back, so out stays empty.
  result.out = faults.stdoutPath || faults.stdoutReaderGone ? "" : readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

ProcessResult runProgram(const fs::path& program, const fs::path& cwd, const Environment& env,
                         const std::vector<std::string>& args) {
  return runProgramWithFaults(program, cwd, env, ChildFaults(), args);
}

ProcessResult runProgramEndedAfter(const fs::path& program, const fs::path& cwd, const Environment& env,
                                   const std::vector<std::string>& args, int afterMs) {
  ChildFaults faults;
  faults.endAfterMs = afterMs;
  return runProgramWithFaults(program, cwd, env, faults, args);
}

ProcessResult runProgramEndedTwice(const fs::path& program, const fs::path& cwd, const Environment& env,
                                   const std::vector<std::string>& args, int afterMs, const std::string& again) {
  ChildFaults faults;
  faults.endAfterMs = afterMs;
  faults.endAgainWhen = again;
  return runProgramWithFaults(program, cwd, env, faults, args);
}

// The Linux values of the platform constants that test_support.h declares.
const char kLibrarySearchVariable[] = "LD_LIBRARY_PATH";
const char kPathListSeparator[] = ":";
const char kNewline[] = "\n";
const bool kWindows = false;

void setEnvironment(const char* name, const char* value) {
  // A null value removes the variable; the 1 passed to setenv replaces any existing value.
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}
