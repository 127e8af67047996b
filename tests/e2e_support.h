#pragma once
// What the end-to-end tests share: the built tool, the simulator's frames and the console
// of a completed run.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "scene.h"
#include "test_support.h"

const fs::path kTool = BRENVIK_TOOL;  // the full simulator lies beside it
const fs::path kVariants = BRENVIK_VARIANTS;

const char kFullTrace[] =
    "SetUnitMode 0\nSetTempBoundary 30 44 37\nSetNewIRFrameDelegate\nSetNewDistanceDelegate\n"
    "SetDistanceError\nSetNewIRFrameDelegate\nStart\nStop\n";

// The bytes of the simulator's frame `number`.
inline std::string rendered(int32_t width, int32_t height, int32_t channels, int64_t number) {
  std::string bytes(static_cast<size_t>(width) * height * channels, '\0');
  renderFrame(reinterpret_cast<unsigned char*>(&bytes[0]), width, height, channels, number);
  return bytes;
}

// The console of a run without probes, as "\n"-ended lines.
inline std::string console(int startResult, int saved) {
  return "Start...\nStart=" + std::to_string(startResult) + "\nsaved " + std::to_string(saved) + " frames\ndone\n";
}

// The metadata file's lines for `count` frames of one size, as "\n"-ended lines.
inline std::string metaLines(int count, int32_t width, int32_t height, int32_t channels) {
  std::string lines;
  for (int k = 0; k < count; ++k)
    lines += std::to_string(k) + " " + std::to_string(width) + " " + std::to_string(height) + " " +
             std::to_string(channels) + "\n";
  return lines;
}

// A scratch layout for one run: the tool's directory, the working directory, and the
// simulator's call trace.
struct Layout {
  TempDir bin, work, scratch;
  fs::path trace() const { return scratch.path() / "trace.txt"; }
};

// Puts a library of `kind` where a run from `at` finds it, or somewhere it must not:
//   a simulator variant's folder; "full" the whole simulator; "fixture:NAME" every file of
//   that fixture folder; "text", "mz_text" (a text starting as a DLL does), "truncated",
//   "needs_dependency", "needs_deeper" (Linux: its dependency beside it needs a missing one);
//   "search_path" (the simulator, through the system's search only);
//   "working_directory" and "sdk_folder_in_working_directory" (planted there only); "none".
// Returns the environment the run needs for it.
inline Environment placeLibrary(const std::string& kind, const Layout& at) {
  const fs::path library = at.bin.path() / "Brenvik.dll";
  Environment env;
  if (kind == "text" || kind == "mz_text") {
    writeFile(library, kind == "text" ? "This is not a library\n" : "MZ but no library at all\n");
  } else if (kind == "truncated") {
    writeFile(library, readFile(BRENVIK_SIM).substr(0, 4096));
  } else if (kind == "needs_dependency") {
    fs::copy_file(BRENVIK_NEEDS_DEPENDENCY, library);
  } else if (kind == "needs_deeper") {
    for (const fs::directory_entry& file : fs::directory_iterator(kVariants / kind))
      fs::copy_file(file.path(), at.bin.path() / file.path().filename());
  } else if (kind.rfind("fixture:", 0) == 0) {
    for (const fs::directory_entry& file : fs::directory_iterator(fs::path(BRENVIK_FIXTURES) / kind.substr(8)))
      fs::copy_file(file.path(), at.bin.path() / file.path().filename());
  } else if (kind == "search_path") {
    std::string search = fs::path(BRENVIK_SIM).parent_path().string();
    if (const char* now = std::getenv(kLibrarySearchVariable)) search += kPathListSeparator + std::string(now);
    env.push_back({kLibrarySearchVariable, search});
  } else if (kind == "full") {
    fs::copy_file(BRENVIK_SIM, library);
  } else if (kind == "working_directory") {
    fs::copy_file(BRENVIK_SIM, at.work.path() / "Brenvik.dll");
  } else if (kind == "sdk_folder_in_working_directory") {
    const fs::path folder = at.work.path() / "C:\\Project\\ZARVEC\\IR_Camera_SDK-1.0.1\\windows\\windows\\app";
    fs::create_directory(folder);
    fs::copy_file(BRENVIK_SIM, folder / "Brenvik.dll");
  } else if (kind != "none") {
    fs::copy_file(kVariants / kind / "Brenvik.dll", library);
  }
  return env;
}

// A case of a command's command line: whether the usage goes to standard output (asked
// for) or to standard error (a mistake), with which exit code.
struct CommandLine {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  bool usageOnOut, usageOnErr;
};
inline void PrintTo(const CommandLine& c, std::ostream* os) { *os << c.name; }

// Runs `program` with the case's arguments in an empty directory and checks where a text
// starting with `usage` went; nothing may be written.
inline void expectUsage(const fs::path& program, const CommandLine& c, const std::string& usage) {
  TempDir dir;
  ProcessResult r = runProgram(program, dir.path(), {}, c.args);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.out.find(usage) != std::string::npos, c.usageOnOut) << r.out;
  EXPECT_EQ(r.err.find(usage) != std::string::npos, c.usageOnErr) << r.err;
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>());
}

// Every command but the capture tool answers --version: its version and the camera
// library's, one line on standard output, and nothing else happens.
inline void expectVersion(const fs::path& program, const std::string& command) {
  TempDir dir;
  ProcessResult r = runProgram(program, dir.path(), {}, {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind(command + " 1.", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" (brenvik_camera 1."), std::string::npos) << r.out;
  const std::string end = asText("\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.out.size() > end.size() ? r.out.substr(r.out.size() - end.size()) : "", end) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(listDirectory(dir.path()).empty());
}
