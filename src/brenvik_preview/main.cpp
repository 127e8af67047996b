// brenvik_preview: turns the raw frames that brenvik_capture saved into PNG pictures.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "preview/preview.h"

namespace {

const char kUsage[] =
    "usage: brenvik_preview [--swap] [DIR]\n"
    "Writes official_ir_NN.png beside each frame that DIR/official_meta.txt lists (DIR: the\n"
    "current directory). A is the width and B the height; --swap takes them the other way round.\n";

}  // namespace

int main(int argc, char** argv) {
  bool swapSides = false;
  const CommandLine line = {"brenvik_preview", kUsage, {flagOption("--swap", &swapSides)}, 1};
  std::vector<std::string> folders;
  if (int code = readCommandLine(argc, argv, line, &folders, stdout, stderr); code >= 0) return code;
  return previewFrames(folders.empty() ? "." : folders[0], swapSides, stdout, stderr);
}
