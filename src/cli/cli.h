#pragma once
// What the commands' command lines have in common.

// True when `text` is a whole decimal number from `low` to `high` (digits only, no sign),
// stored in `value`.
bool wholeNumber(const char* text, int low, int high, int* value);
