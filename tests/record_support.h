#pragma once
// brenvik_record's files read back as a reader without our code reads them, for the
// recorder's tests on every system and on Linux alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "e2e_support.h"
#include "recording_files/format.h"

inline const fs::path kRecord = BRENVIK_RECORD;

struct Read {
  std::vector<IndexLine> lines;
  std::string raw, info;
  bool headerOk = false;
};

// The recording in `dir`, checked as a reader without our code would read it: the index's
// offsets and sizes add up to frames.raw, line after line.
inline Read readRecording(const fs::path& dir) {
  Read r;
  r.raw = readFile(dir / "frames.raw");
  r.info = readFile(dir / "recording.json");
  std::istringstream index(readFile(dir / "frames.csv"));
  std::string line;
  std::getline(index, line);
  r.headerOk = line + "\n" == kIndexHeader;
  uint64_t offset = 0;
  while (std::getline(index, line)) {
    IndexLine e;
    EXPECT_TRUE(parseIndexLine(line, &e)) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << "LF line ends on every system";
    EXPECT_EQ(e.offset, offset) << line;
    offset += static_cast<uint64_t>(e.a) * e.b * e.c;
    r.lines.push_back(e);
  }
  EXPECT_LE(offset, r.raw.size()) << "a listed frame lies beyond frames.raw";
  return r;
}

// A number of recording.json, as "key": value.
inline long long infoNumber(const std::string& info, const std::string& key) {
  const size_t at = info.find("\"" + key + "\": ");
  if (at == std::string::npos) return -1;
  return std::atoll(info.c_str() + at + key.size() + 4);
}

// A number of recording.json that may have a fraction; NaN when it is missing.
inline double infoReal(const std::string& info, const std::string& key) {
  const size_t at = info.find("\"" + key + "\": ");
  return at == std::string::npos ? std::nan("") : std::strtod(info.c_str() + at + key.size() + 4, nullptr);
}

// A text of recording.json, as it stands between its quotes (escapes left as they are).
inline std::string infoText(const std::string& info, const std::string& key) {
  const std::string start = "\"" + key + "\": \"";
  const size_t at = info.find(start);
  if (at == std::string::npos) return "(missing)";
  size_t end = at + start.size();
  while (end < info.size() && info[end] != '"') end += info[end] == '\\' ? 2 : 1;
  return info.substr(at + start.size(), end - at - start.size());
}

// The numbers of the summary line "recorded N frames (L lost) in ...".
inline bool summaryCounts(const std::string& out, long long* frames, long long* lost) {
  const size_t at = out.find("recorded ");
  return at != std::string::npos &&
         std::sscanf(out.c_str() + at, "recorded %lld frames (%lld lost)", frames, lost) == 2;
}

// The summary line and a complete recording.json agree with frames.csv, however the
// recording ended: the frames and bytes it lists, and at least the losses its lines
// report (the frames lost after the last listed one have no line to report them).
inline void expectCountsAgree(const ProcessResult& r, const Read& rec) {
  long long frames = -1, lost = -1;
  ASSERT_TRUE(summaryCounts(r.out, &frames, &lost)) << r.out;
  uint64_t bytes = 0, reported = 0;
  for (const IndexLine& e : rec.lines) {
    bytes += static_cast<uint64_t>(e.a) * e.b * e.c;
    reported += e.lostBefore;
  }
  EXPECT_EQ(frames, static_cast<long long>(rec.lines.size())) << r.out;
  EXPECT_GE(lost, static_cast<long long>(reported)) << r.out;
  if (r.exitCode == 0 || r.exitCode == 3) {
    EXPECT_EQ(r.exitCode == 3, lost > 0) << r.out << r.err;
  }
  if (rec.info.find("\"complete\": true") == std::string::npos) return;
  EXPECT_EQ(infoNumber(rec.info, "frames"), frames) << rec.info;
  EXPECT_EQ(infoNumber(rec.info, "lost"), lost) << rec.info;
  EXPECT_EQ(infoNumber(rec.info, "bytes"), static_cast<long long>(bytes)) << rec.info;
}

// Each listed frame is the simulator's frame of that number.
inline void expectSdkBytes(const Read& r, int32_t width, int32_t height) {
  for (const IndexLine& e : r.lines) {
    ASSERT_EQ(r.raw.compare(e.offset, static_cast<size_t>(width) * height * 3,
                            rendered(width, height, 3, static_cast<int64_t>(e.number))),
              0)
        << "frame " << e.number;
  }
}

// A recording ended by a write that failed part way (`failure`, the system's words): every
// frame that reached frames.raw whole is listed, and recording.json and the summary line
// agree with frames.csv; or, when recording.json itself could not be written, the one that
// stays says it is not complete.
inline void expectWholeFramesListed(const ProcessResult& r, const fs::path& dir, int32_t width, int32_t height,
                                    const std::string& failure) {
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(failure), std::string::npos) << r.err;
  const Read rec = readRecording(dir);
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  EXPECT_GT(rec.lines.size(), 0u);
  EXPECT_EQ(rec.lines.size(), rec.raw.size() / frameBytes) << "a frame that reached the disk whole is not listed";
  expectSdkBytes(rec, width, height);
  expectCountsAgree(r, rec);
  long long frames = -1, lost = -1;
  ASSERT_TRUE(summaryCounts(r.out, &frames, &lost)) << r.out;
  EXPECT_EQ(frames, static_cast<long long>(rec.lines.size())) << r.out;
  EXPECT_GE(lost, 1) << "the frame that did not fit is lost";
  if (r.err.find("recording.json: ") != std::string::npos) {
    EXPECT_NE(rec.info.find("\"complete\": false"), std::string::npos) << rec.info;
    return;
  }
  EXPECT_NE(rec.info.find("\"complete\": true"), std::string::npos) << rec.info;
  EXPECT_EQ(infoNumber(rec.info, "frames"), frames);
  EXPECT_EQ(infoNumber(rec.info, "lost"), lost);
  EXPECT_EQ(infoNumber(rec.info, "bytes"), static_cast<long long>(rec.lines.size() * frameBytes));
  EXPECT_EQ(infoText(rec.info, "ended").rfind("write failed: ", 0), 0u) << rec.info;
}
