#pragma once
// A recording's files and the format of its index, for the recorder that writes them and
// for whatever reads them back.
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"  // validUtf8: the recording's texts are UTF-8

inline constexpr char kRawFileName[] = "frames.raw";
inline constexpr char kIndexFileName[] = "frames.csv";
inline constexpr char kInfoFileName[] = "recording.json";
inline constexpr char kIndexHeader[] = "number,offset,a,b,c,time_ns,lost_before\n";
// The longest line of the index, its LF included: seven numbers of at most 20 characters.
inline constexpr size_t kIndexLineMax = 7 * 21 + 1;

// One line of frames.csv.
struct IndexLine {
  uint64_t number, offset;
  int32_t a, b, c;
  int64_t timeNs;
  uint64_t lostBefore;
};

// The line for `e`, LF-ended, into `text` (kIndexLineMax bytes); returns its length.
inline size_t formatIndexLine(const IndexLine& e, char* text) {
  const int length =
      snprintf(text, kIndexLineMax, "%" PRIu64 ",%" PRIu64 ",%d,%d,%d,%" PRId64 ",%" PRIu64 "\n", e.number, e.offset,
               static_cast<int>(e.a), static_cast<int>(e.b), static_cast<int>(e.c), e.timeNs, e.lostBefore);
  return length > 0 ? static_cast<size_t>(length) : 0;
}

// Reads "number,offset,a,b,c,time_ns,lost_before" (an optional CR at the end): decimal
// numbers only, a sign only on a, b, c and time_ns, each within its type.
inline bool parseIndexLine(std::string_view text, IndexLine* e) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  int field = 0;
  auto next = [&](auto* value) {
    if (field++ > 0 && (at == end || *at++ != ',')) return false;
    const std::from_chars_result read = std::from_chars(at, end, *value);
    at = read.ptr;
    return read.ec == std::errc();
  };
  IndexLine read;
  if (!next(&read.number) || !next(&read.offset) || !next(&read.a) || !next(&read.b) || !next(&read.c) ||
      !next(&read.timeNs) || !next(&read.lostBefore) || at != end)
    return false;
  *e = read;
  return true;
}
