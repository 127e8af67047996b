/*
 * Checks a recording's frames.csv against the size of frames.raw and the counts in recording.json,
 * one line at a time, and decides how far the index can be trusted. readIndexLine carries its
 * state in an IndexReader: lines taken, frames accepted, where the last frame ends and its number.
 * Every check on a line must pass before that state moves. readIndexText splits the text at each
 * LF and stops at the first Stop. After the last line, indexShortfall reports a complete
 * recording.json that counts more frames than were read.
 */
#include "recording_files/reader.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace {

// A line as a message shows it: printable ASCII, at most 60 characters.
std::string shown(std::string_view line) {
  std::string text;
  // Other bytes show as '?'; a 70-character line shows its first 60 characters and "...".
  for (size_t i = 0; i < line.size() && i < 60; ++i) text += line[i] >= 0x20 && line[i] < 0x7f ? line[i] : '?';
  return line.size() > 60 ? text + "..." : text;
}

std::string number(uint64_t value) { return std::to_string(value); }

IndexStep stop(std::string* why, const std::string& text) {
  *why = text;
  return IndexStep::Stop;
}

}  // namespace

RecordingSummary readRecordingSummary(const std::string& json, std::string* problem) {
  RecordingSummary summary;
  // Texts that are no UTF-8 (written by an older recorder) still tell their numbers.
  const nlohmann::json info = nlohmann::json::parse(validUtf8(json), nullptr, false);
  // Parsing without exceptions gives a discarded value on bad JSON; an array or number is refused
  // too.
  if (info.is_discarded() || !info.is_object()) {
    if (problem) *problem = "not a JSON object";
    return summary;
  }
  summary.readable = true;
  const auto complete = info.find("complete"), frames = info.find("frames");
  // Only a literal true with an unsigned count makes the summary complete; a negative or
  // fractional count puts no limit on the frames.
  if (complete != info.end() && *complete == true && frames != info.end() && frames->is_number_unsigned()) {
    summary.complete = true;
    summary.frames = frames->get<uint64_t>();
  }
  return summary;
}

IndexStep readIndexLine(IndexReader* r, std::string_view line, bool whole, IndexLine* frame, std::string* why) {
  if (++r->line == 1) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The size less two drops both the LF and the closing NUL; a header line that has no LF still
    // stops.
    const std::string_view header(kIndexHeader, sizeof kIndexHeader - 2);  // without its LF
    if (whole && line == header) return IndexStep::Header;
    return stop(why, "not a recording's index: its first line is not \"" + std::string(header) + "\"");
  }
  if (!whole) return stop(why, "a line cut short: the recording ended while it was written");
  // Once the count is reached, any further line stops, even a well-formed one.
  if (r->summary.complete && r->frames >= r->summary.frames)
    return stop(why, "a line beyond the " + number(r->summary.frames) + " frames recording.json counts");
  IndexLine e;
  if (!parseIndexLine(line, &e))
    return stop(why, "not a line number,offset,a,b,c,time_ns,lost_before: \"" + shown(line) + "\"");
  const std::string name = "frame " + number(e.number);
  if (e.a < 0 || e.b < 0 || e.c < 0)
    return stop(why, name + ": dimensions " + std::to_string(e.a) + " x " + std::to_string(e.b) + " x " +
                         std::to_string(e.c) + " describe no frame");
  // a and b are non-negative int32 values, so each is below 2^31 and their product below 2^62;
  // dividing instead of multiplying keeps the c check from overflowing.
  const uint64_t area = static_cast<uint64_t>(e.a) * static_cast<uint64_t>(e.b);  // below 2^62
  if (e.c != 0 && area > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(e.c))
    return stop(why, name + ": " + std::to_string(e.a) + " x " + std::to_string(e.b) + " x " + std::to_string(e.c) +
                         " bytes is more than any file holds");
  const uint64_t bytes = area * static_cast<uint64_t>(e.c);
  // Numbers must strictly increase, but gaps are allowed.
  if (r->frames > 0 && e.number <= r->lastNumber)
    return stop(why, name + " does not follow frame " + number(r->lastNumber));
  // end starts at 0, so the first frame must start at byte 0.
  if (e.offset != r->end)
    return stop(why,
                name + " starts at byte " + number(e.offset) + ", where the frame before it ends at " + number(r->end));
  // The offset is tested first so that the subtraction cannot wrap. For example, with 100 raw
  // bytes, a frame of 50 bytes at offset 60 stops, because 50 > 40.
  if (e.offset > r->rawSize || bytes > r->rawSize - e.offset)
    return stop(why, name + ": its " + number(bytes) + " bytes from byte " + number(e.offset) + " end beyond " +
                         kRawFileName + " (" + number(r->rawSize) + " bytes)");
  ++r->frames;
  r->end = e.offset + bytes;
  r->lastNumber = e.number;
  *frame = e;
  return IndexStep::Frame;
}

std::string indexShortfall(const IndexReader& r) {
  if (r.line == 0) return "empty: not even the header line of a recording's index";
  if (r.summary.complete && r.frames < r.summary.frames)
    return "recording.json counts " + number(r.summary.frames) + " frames, but only " + number(r.frames) +
           " are listed whole";
  return std::string();
}

IndexRead readIndexText(std::string_view text, uint64_t rawSize, const RecordingSummary& summary) {
  IndexRead read;
  IndexReader reader;
  reader.rawSize = rawSize;
  reader.summary = summary;
  for (size_t at = 0; at < text.size();) {
    const size_t lf = text.find('\n', at);
    const bool whole = lf != std::string_view::npos;
    // Text ending in LF yields no empty last line, since the loop ends at its size.
    const std::string_view line = text.substr(at, whole ? lf - at : std::string_view::npos);
    IndexLine frame;
    const IndexStep step = readIndexLine(&reader, line, whole, &frame, &read.why);
    if (step == IndexStep::Stop) {
      read.stopLine = reader.line;
      return read;
    }
    if (step == IndexStep::Frame) read.frames.push_back(frame);
    at = whole ? lf + 1 : text.size();
  }
  read.why = indexShortfall(reader);
  return read;
}
