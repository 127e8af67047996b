#pragma once
// A recording's files and the format of its index, for the recorder that writes them and
// for whatever reads them back.
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// How many bytes from `p` make one UTF-8 character, or 0 when they make none: the
// recording's texts are UTF-8, whatever bytes a path held.
inline size_t utf8Length(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  return length;
}

// `text` with each byte that is no UTF-8 replaced by U+FFFD.
inline std::string validUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8Length(p + at, text.size() - at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}
