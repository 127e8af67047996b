/*
 * Turns recorded frames into PNG pictures, from one of two layouts: a folder where a metadata file
 * lists each frame and its dimensions and each frame sits in its own raw file, or a recording
 * whose index gives each frame's offset into one shared raw file. Both paths check the dimensions
 * with pictureProblem, read exactly width × height × channels bytes and hand them to writePng
 * through pictureFrom. Each bad frame is reported on `err` and the loop moves on to the next one,
 * so the return value only tells whether any frame failed. `swapSides` exchanges which of a and b
 * is taken as the width.
 */
#include "preview/preview.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "pixels/pixels.h"
#include "platform/platform.h"
#include "recorder/files.h"
#include "recording_files/reader.h"

namespace fs = std::filesystem;

namespace {

const char* channelName(int32_t channels) {
  switch (channels) {
    case 1:
      return "grey";
    case 2:
      return "16-bit grey";
    case 3:
      return "RGB";
    default:
      return "RGBA";
  }
}

std::string frameFile(const fs::path& dir, int32_t n, const char* extension) {
  return utf8Text(dir / frameFileName(n, extension));
}

// Declared ahead of convert, which calls it.
std::string pictureFrom(const std::string& raw, uint64_t offset, int32_t width, int32_t height, int32_t channels,
                        const std::string& picture);

// Converts one frame; returns what went wrong, or an empty string.
std::string convert(const fs::path& dir, const FrameLine& f, bool swapSides, std::string* picture) {
  // For example, a = 640 and b = 480 with `swapSides` give width 480 and height 640.
  const int32_t width = swapSides ? f.b : f.a, height = swapSides ? f.a : f.b;
  std::string problem = pictureProblem(width, height, f.c);
  if (!problem.empty()) return problem;
  const std::string raw = frameFile(dir, f.n, "rgb");
  *picture = frameFile(dir, f.n, "png");

  // Computed in 64 bits, so 640 × 480 × 4 = 1228800 is compared with the file's size without
  // overflowing int.
  const uint64_t expected = static_cast<uint64_t>(width) * height * f.c;
  std::error_code error;
  // An error while checking also reads as a missing file.
  if (!fs::exists(utf8Path(raw), error)) return "the frame file is missing";
  const uintmax_t size = fs::file_size(utf8Path(raw), error);
  if (error) return "can't read the frame file";
  if (size != expected)
    return "the frame file holds " + std::to_string(size) + " bytes, " + std::to_string(expected) + " expected";

  // Offset 0, because each frame file holds exactly one frame.
  return pictureFrom(raw, 0, width, height, f.c, *picture);
}

// Reads a frame's bytes from `raw` at `offset` and writes them as the PNG `picture`;
// returns what went wrong, or an empty string.
std::string pictureFrom(const std::string& raw, uint64_t offset, int32_t width, int32_t height, int32_t channels,
                        const std::string& picture) {
  // The read must fill the whole buffer; a shorter file fails the read rather than giving a
  // partial picture.
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels);
  std::ifstream in(utf8Path(raw), std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(offset)) ||
      !in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size())))
    return "can't read the frame's bytes";
  if (!writePng(picture, pixels.data(), width, height, channels)) return "can't write " + picture;
  return std::string();
}

}  // namespace

// Each of the four values must start, after blanks, with '-' or a digit, so '+' and letters are
// rejected. errno is cleared first so that ERANGE comes only from this strtoll, and values outside
// int32 are refused. After the fourth value only blanks and CR may follow. For example, "7 640 480
// 3\r" gives {7, 640, 480, 3}, while "7 640 480 3 x" fails.
bool parseFrameLine(const std::string& line, FrameLine* frame) {
  int32_t values[4];
  const char* p = line.c_str();
  for (int32_t& value : values) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!(*p == '-' || (*p >= '0' && *p <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
    value = static_cast<int32_t>(number);
    p = end;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (*p != '\0') return false;
  *frame = FrameLine{values[0], values[1], values[2], values[3]};
  return true;
}

int previewFrames(const std::string& dir, bool swapSides, FILE* out, FILE* err) {
  const fs::path folder = utf8Path(dir);
  const std::string metaPath = utf8Text(folder / kMetaFileName);
  std::ifstream meta(folder / kMetaFileName, std::ios::binary);
  if (!meta) {
    fprintf(err, "brenvik_preview: %s: can't be read\n", metaPath.c_str());
    return 2;
  }
  bool failed = false;
  std::string line;
  // `number` counts every line, blank ones included, so the line numbers in messages match the
  // file.
  for (int number = 1; std::getline(meta, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    FrameLine frame;
    if (!parseFrameLine(line, &frame) || frame.n < 0) {
      // The CR is removed only for the message, so the quoted line prints cleanly.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      fprintf(err, "brenvik_preview: %s:%d: not a line \"N A B C\": \"%s\"\n", metaPath.c_str(), number, line.c_str());
      failed = true;
      continue;
    }
    std::string picture;
    const std::string problem = convert(folder, frame, swapSides, &picture);
    if (!problem.empty()) {
      fprintf(err, "brenvik_preview: %s: %s\n", frameFile(folder, frame.n, "rgb").c_str(), problem.c_str());
      failed = true;
      continue;
    }
    // Prints the same width and height that convert used.
    fprintf(out, "%s: %d x %d %s\n", picture.c_str(), swapSides ? frame.b : frame.a, swapSides ? frame.a : frame.b,
            channelName(frame.c));
  }
  return failed ? 1 : 0;
}

// Any error while checking counts as not a recording.
bool isRecording(const std::string& dir) {
  std::error_code error;
  return fs::exists(utf8Path(dir) / kIndexFileName, error);
}

namespace {

// What recording.json says, with a line on `err` when it can't be read; a recording
// without one is read by its index alone.
RecordingSummary readSummary(const fs::path& folder, FILE* err) {
  std::ifstream file(folder / kInfoFileName, std::ios::binary);
  // A missing or unopenable file gives a default summary, with no message.
  if (!file) return RecordingSummary();
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string problem;
  const RecordingSummary summary = readRecordingSummary(text, &problem);
  if (!summary.readable)
    fprintf(err, "brenvik_preview: %s: %s; the frames are read by %s alone\n", utf8Text(folder / kInfoFileName).c_str(),
            problem.c_str(), kIndexFileName);
  return summary;
}

}  // namespace

int previewRecording(const std::string& dir, bool swapSides, uint64_t first, uint64_t last, FILE* out, FILE* err) {
  const fs::path folder = utf8Path(dir);
  const std::string indexPath = utf8Text(folder / kIndexFileName), raw = utf8Text(folder / kRawFileName);
  std::ifstream index(folder / kIndexFileName, std::ios::binary);
  std::error_code error;
  IndexReader reader;
  reader.rawSize = fs::file_size(folder / kRawFileName, error);
  if (!index || error) {
    // If the index opened, the failure was the raw file's size, so the raw file is the one named.
    fprintf(err, "brenvik_preview: %s: can't be read\n", (index ? raw : indexPath).c_str());
    return 2;
  }
  reader.summary = readSummary(folder, err);
  bool failed = false;
  std::string line, why;
  for (bool whole = true; whole && std::getline(index, line);) {
    // After getline, eof is set only when the last line had no line end. Such a line is passed as
    // not whole, and the loop stops after it.
    whole = !index.eof();
    IndexLine e;
    const IndexStep step = readIndexLine(&reader, line, whole, &e, &why);
    // Stop ends the run at once with 1. Pictures already written stay.
    if (step == IndexStep::Stop) {
      fprintf(err, "brenvik_preview: %s:%d: %s; no frame from here on is read\n", indexPath.c_str(), reader.line,
              why.c_str());
      return 1;
    }
    // Both bounds are inclusive, and index lines that are not frames are skipped.
    if (step != IndexStep::Frame || e.number < first || e.number > last) continue;
    const int32_t width = swapSides ? e.b : e.a, height = swapSides ? e.a : e.b;
    char name[64];
    // The number is zero-padded to six digits, so frame 42 gives frame_000042.png; larger numbers
    // just get more digits.
    snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(e.number));
    const std::string picture = utf8Text(folder / name);
    std::string problem = pictureProblem(width, height, e.c);
    if (problem.empty()) problem = pictureFrom(raw, e.offset, width, height, e.c, picture);
    if (!problem.empty()) {
      fprintf(err, "brenvik_preview: %s: frame %llu: %s\n", raw.c_str(), static_cast<unsigned long long>(e.number),
              problem.c_str());
      failed = true;
      continue;
    }
    fprintf(out, "%s: %d x %d %s\n", picture.c_str(), width, height, channelName(e.c));
  }
  // Checked after the loop, and a non-empty result marks the run as failed.
  const std::string shortfall = indexShortfall(reader);
  if (!shortfall.empty()) {
    fprintf(err, "brenvik_preview: %s: %s\n", indexPath.c_str(), shortfall.c_str());
    failed = true;
  }
  return failed ? 1 : 0;
}
