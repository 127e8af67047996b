// Arbitrary bytes as a line of the metadata file, and what the preview makes of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "preview/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  FrameLine frame;
  if (parseFrameLine(line, &frame)) pictureProblem(frame.a, frame.b, frame.c);
  return 0;
}
