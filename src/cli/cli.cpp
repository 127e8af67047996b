#include "cli/cli.h"

#include <cstdlib>
#include <cstring>

bool wholeNumber(const char* text, int low, int high, int* value) {
  // Nine digits at most, so that the number always fits an int.
  if (text == nullptr || *text == '\0' || std::strlen(text) > 9) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  *value = std::atoi(text);
  return *value >= low && *value <= high;
}
