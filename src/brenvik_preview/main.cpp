// brenvik_preview: turns the raw frames that brenvik_capture saved into PNG pictures.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/platform.h"
#include "preview/preview.h"

namespace {

const char kUsage[] =
    "usage: brenvik_preview [--swap] [DIR]\n"
    "       brenvik_preview [--swap] [--frames FIRST-LAST] RECORDING\n"
    "Writes official_ir_NN.png beside each frame that DIR/official_meta.txt lists (DIR: the\n"
    "current directory). A is the width and B the height; --swap takes them the other way round.\n"
    "Given a RECORDING of brenvik_record (a folder with frames.csv), writes frame_NNNNNN.png\n"
    "there for its frames numbered FIRST to LAST (--frames; default all).\n";

// "FIRST-LAST", two whole numbers, FIRST at most LAST.
bool frameRange(const std::string& text, int* first, int* last) {
  // find takes the first dash, so "3-7" splits into "3" and "7", and a text without a dash fails
  // before any number is read.
  const size_t dash = text.find('-');
  // Each side must be a whole number from 0 to 999999999, and FIRST at most LAST: "3-7" gives 3
  // and 7, while "7-3" parses both sides and then fails on the last test.
  return dash != std::string::npos && wholeNumber(text.substr(0, dash).c_str(), 0, 999999999, first) &&
         wholeNumber(text.substr(dash + 1).c_str(), 0, 999999999, last) && *first <= *last;
}

}  // namespace

int main(int argc, char** argv) {
  bool swapSides = false;
  std::string frames;
  const CommandLine line = {
      "brenvik_preview", kUsage, {flagOption("--swap", &swapSides), textOption("--frames", &frames)}, 1};
  std::vector<std::string> folders;
  // A code of 0 or more from readCommandLine ends main with that code; only a negative one lets it
  // go on to the folders.
  if (int code = readCommandLine(commandArguments(argc, argv), line, &folders, stdout, stderr); code >= 0) return code;
  const std::string dir = folders.empty() ? "." : folders[0];
  // Without --frames, the range runs from 0 to the largest number frameRange would accept, so
  // every frame is taken.
  int first = 0, last = 999999999;
  if (!frames.empty() && !frameRange(frames, &first, &last)) {
    fprintf(stderr, "brenvik_preview: --frames takes FIRST-LAST, two whole numbers, not \"%s\"\n%s", frames.c_str(),
            kUsage);
    return 2;
  }
  // Only a recording uses the frame range; for a plain DIR it is parsed and checked but not passed
  // on.
  if (isRecording(dir)) return previewRecording(dir, swapSides, first, last, stdout, stderr);
  return previewFrames(dir, swapSides, stdout, stderr);
}
