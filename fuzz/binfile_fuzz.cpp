// Arbitrary bytes as a library file: the reader must stay within them, terminate, and
// keep no more than a few times their size.
#include <cstddef>
#include <cstdint>

#include "binfile/binfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const BinaryInfo info = readBinary(data, size);
  size_t kept = 0;
  for (const std::string& name : info.exports) kept += name.size();
  for (const std::string& name : info.imports) kept += name.size();
  if (kept != info.nameBytes || kept > 4 * size + 4096) __builtin_trap();
  return 0;
}
