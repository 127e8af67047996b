// Arbitrary bytes as a recording: frames.raw's size, recording.json and frames.csv. Every
// frame the reader accepts must lie whole within frames.raw, right after the one before
// it, and no more of them than a complete recording.json counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "recording_files/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Four bytes of size, then recording.json up to the first form feed, then frames.csv.
  if (size < 4) return 0;
  uint32_t rawSize;
  std::memcpy(&rawSize, data, sizeof rawSize);
  const std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const size_t split = rest.find('\f');
  const std::string json = rest.substr(0, split);
  const std::string csv = split == std::string::npos ? std::string() : rest.substr(split + 1);

  const RecordingSummary summary = readRecordingSummary(json);
  const IndexRead read = readIndexText(csv, rawSize, summary);
  uint64_t end = 0;
  for (const IndexLine& frame : read.frames) {
    const uint64_t bytes =
        static_cast<uint64_t>(frame.a) * static_cast<uint64_t>(frame.b) * static_cast<uint64_t>(frame.c);
    if (frame.a < 0 || frame.b < 0 || frame.c < 0 || frame.offset != end || bytes > rawSize - frame.offset)
      __builtin_trap();
    end = frame.offset + bytes;
  }
  if (summary.complete && read.frames.size() > summary.frames) __builtin_trap();
  if (csv.empty() && read.why.empty()) __builtin_trap();  // an empty index is always named
  return 0;
}
