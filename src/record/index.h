#pragma once
// A recording's files and the format of its index, for the recorder that writes them and
// for whatever reads them back.
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr char kRawFileName[] = "frames.raw";
inline constexpr char kIndexFileName[] = "frames.csv";
inline constexpr char kInfoFileName[] = "recording.json";
inline constexpr char kIndexHeader[] = "number,offset,a,b,c,time_ns,lost_before\n";

// One line of frames.csv.
struct IndexLine {
  uint64_t number, offset;
  int32_t a, b, c;
  int64_t timeNs;
  uint64_t lostBefore;
};

// Reads "number,offset,a,b,c,time_ns,lost_before" (an optional CR at the end).
inline bool parseIndexLine(std::string text, IndexLine* e) {
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty() || !(text[0] >= '0' && text[0] <= '9')) return false;
  unsigned long long number, offset, lost;
  long long time;
  int a, b, c, used = 0;
  if (std::sscanf(text.c_str(), "%llu,%llu,%d,%d,%d,%lld,%llu%n", &number, &offset, &a, &b, &c, &time, &lost, &used) !=
          7 ||
      static_cast<size_t>(used) != text.size())
    return false;
  *e = IndexLine{number, offset, a, b, c, time, lost};
  return true;
}
