#pragma once
// Reading a recording back: where a reader must stop trusting frames.csv. The rules are
// the Python package's too (python/brenvik/recording.py): every frame read is whole and
// well formed, and none lies beyond what recording.json counts when it is complete.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recording_files/format.h"

// What recording.json says that a reader needs.
struct RecordingSummary {
  bool readable = false;  // a JSON object
  bool complete = false;  // "complete": true, with a count of frames: the counts are final
  uint64_t frames = 0;    // its "frames" when complete
};

// Reads recording.json's text; `problem` (if not null) says why it is not readable.
RecordingSummary readRecordingSummary(const std::string& json, std::string* problem = nullptr);

// Reads frames.csv a line at a time, against frames.raw's size and recording.json.
struct IndexReader {
  uint64_t rawSize = 0;
  RecordingSummary summary;
  int line = 0;         // lines taken so far, the header's included
  uint64_t frames = 0;  // frames accepted
  uint64_t end = 0;     // where the last accepted frame ends in frames.raw
  uint64_t lastNumber = 0;
};

enum class IndexStep { Header, Frame, Stop };

// Takes frames.csv's next line, without its LF; `whole` is false for a last line that has
// none. Header for the first line when it is the header; Frame with `*frame` for a frame
// to read; Stop with `*why` (what is wrong with the line) when reading must stop at this
// line, no later line being trustworthy: a line cut short, one that is not seven numbers, a frame of negative
// dimensions, one that does not start where the frame before it ends, one that ends
// beyond frames.raw, a number that does not follow the one before, or a frame more than a
// complete recording.json counts.
IndexStep readIndexLine(IndexReader* reader, std::string_view line, bool whole, IndexLine* frame, std::string* why);

// After the last line: when a complete recording.json counts more frames than were read,
// says so; otherwise empty.
std::string indexShortfall(const IndexReader& reader);

// frames.csv's whole text read by the rules above: the frames, and where and why reading
// stopped (line 0 when it read to the end).
struct IndexRead {
  std::vector<IndexLine> frames;
  int stopLine = 0;
  std::string why;
};
IndexRead readIndexText(std::string_view text, uint64_t rawSize, const RecordingSummary& summary);
