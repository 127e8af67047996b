#include "record/recording.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// A batch is written once it holds this much, or its oldest frame is this old: large
// sequential writes, and little to lose if the process ends.
const size_t kBatchBytes = size_t{16} << 20;
const int64_t kBatchAgeNs = 250000000;

// Records the first failure; the caller holds r->lock or the writer has not started.
bool fail(Recording* r, const std::string& file, const std::string& why) {
  if (r->error.empty()) r->error = (fs::path(r->dir) / file).string() + ": " + why;
  return false;
}

std::string systemError() { return std::strerror(errno); }

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      out += escaped;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

}  // namespace

namespace {

// The time now in `format` (strftime's), local or in UTC.
std::string timeText(const char* format, bool utc) {
  const std::time_t now = std::time(nullptr);
  std::tm parts = {};
  if (const std::tm* found = utc ? std::gmtime(&now) : std::localtime(&now)) parts = *found;
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

}  // namespace

std::string defaultRecordingName() { return timeText("recording-%Y%m%d-%H%M%S", false); }

std::string utcNow() { return timeText("%Y-%m-%dT%H:%M:%SZ", true); }

namespace {

// Writes one batch: its bytes to frames.raw and onto the disk, and only then its lines to
// frames.csv, so that a line never names bytes that are not on the disk. Returns the
// failure, or empty.
std::string writeBatch(Recording* r, const Batch& batch) {
  const std::string raw = (fs::path(r->dir) / kRawFileName).string();
  const std::string index = (fs::path(r->dir) / kIndexFileName).string();
  if (!batch.bytes.empty() &&
      (std::fwrite(batch.bytes.data(), 1, batch.bytes.size(), r->raw) != batch.bytes.size() || !syncToDisk(r->raw)))
    return raw + ": " + systemError();
  if (!batch.lines.empty() &&
      (std::fwrite(batch.lines.data(), 1, batch.lines.size(), r->index) != batch.lines.size() || !syncToDisk(r->index)))
    return index + ": " + systemError();
  return std::string();
}

// The writer thread: writes each batch handed over, one at a time, until closed. Only it
// touches the files after opening; nothing more is written after a failure.
void writeBatches(Recording* r) {
  std::unique_lock<std::mutex> hold(r->lock);
  for (;;) {
    r->changed.wait(hold, [r] { return r->busy || r->closing; });
    if (!r->busy) return;
    hold.unlock();
    const std::string failure = writeBatch(r, r->full);
    hold.lock();
    if (!failure.empty() && r->error.empty()) r->error = failure;
    r->full.bytes.clear();
    r->full.lines.clear();
    r->busy = false;
    r->changed.notify_all();
  }
}

// Hands the filling batch to the writer, after the one before is written. False after a
// failure.
bool handOver(Recording* r) {
  std::unique_lock<std::mutex> hold(r->lock);
  r->changed.wait(hold, [r] { return !r->busy; });
  if (!r->error.empty()) return false;
  std::swap(r->full, r->filling);
  r->filling.sinceNs = -1;
  r->busy = true;
  r->changed.notify_all();
  return true;
}

}  // namespace

bool openRecording(const std::string& dir, Recording* r) {
  r->dir = dir;
  std::error_code error;
  if (fs::exists(dir, error)) {
    if (!fs::is_directory(dir, error)) return fail(r, "", "exists and is not a folder");
    if (!fs::is_empty(dir, error)) return fail(r, "", "is not empty: a recording is never written over");
  } else if (!fs::create_directories(dir, error)) {
    return fail(r, "", error.message());
  }
  if (const char* slow = std::getenv("BRENVIK_RECORD_SLOW_MS")) r->slowDownMs = std::atoi(slow);
  // Binary: the index's lines end in LF on every system.
  r->raw = std::fopen((fs::path(dir) / kRawFileName).string().c_str(), "wb");
  if (r->raw == nullptr) return fail(r, kRawFileName, systemError());
  r->index = std::fopen((fs::path(dir) / kIndexFileName).string().c_str(), "wb");
  if (r->index == nullptr) return fail(r, kIndexFileName, systemError());
  if (std::fputs(kIndexHeader, r->index) == EOF || !syncToDisk(r->index)) return fail(r, kIndexFileName, systemError());
  r->filling.bytes.reserve(kBatchBytes);
  r->full.bytes.reserve(kBatchBytes);
  r->writer = std::thread(writeBatches, r);
  return true;
}

bool addFrame(Recording* r, const BrenvikFrame& frame, int64_t nowNs) {
  if (r->slowDownMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r->slowDownMs));
  const size_t bytes = static_cast<size_t>(int64_t{frame.a} * frame.b * frame.c);
  // A frame larger than a batch goes to the writer right after the ones before it.
  if (bytes > kBatchBytes && !r->filling.bytes.empty() && !handOver(r)) return false;
  char line[160];
  snprintf(line, sizeof line, "%" PRIu64 ",%" PRIu64 ",%d,%d,%d,%" PRId64 ",%" PRIu64 "\n", frame.number, r->bytes,
           static_cast<int>(frame.a), static_cast<int>(frame.b), static_cast<int>(frame.c), frame.time_ns,
           frame.lost_before);
  Batch& batch = r->filling;
  if (batch.sinceNs < 0) batch.sinceNs = nowNs;
  batch.bytes.insert(batch.bytes.end(), frame.data, frame.data + bytes);
  batch.lines += line;
  ++r->frames;
  r->bytes += bytes;
  if (batch.bytes.size() >= kBatchBytes || nowNs - batch.sinceNs >= kBatchAgeNs) return handOver(r);
  return true;
}

bool closeRecording(Recording* r) {
  if (r->writer.joinable()) {
    if (!r->filling.bytes.empty() || !r->filling.lines.empty()) handOver(r);
    {
      std::lock_guard<std::mutex> hold(r->lock);
      r->closing = true;
    }
    r->changed.notify_all();
    r->writer.join();
  }
  bool closed = true;
  if (r->raw && std::fclose(r->raw) != 0) closed = fail(r, kRawFileName, systemError());
  if (r->index && std::fclose(r->index) != 0) closed = fail(r, kIndexFileName, systemError());
  r->raw = r->index = nullptr;
  return closed && r->error.empty();
}

std::string recordingError(Recording* r) {
  std::lock_guard<std::mutex> hold(r->lock);
  return r->error;
}

bool writeRecordingInfo(const std::string& dir, const RecordingInfo& info, std::string* error) {
  const double fps = info.seconds > 0 ? static_cast<double>(info.frames) / info.seconds : 0;
  char numbers[512];
  snprintf(numbers, sizeof numbers,
           "  \"start_result\": %d,\n  \"frames\": %" PRIu64 ",\n  \"lost\": %" PRIu64 ",\n  \"null_frames\": %" PRIu64
           ",\n  \"refused\": %" PRIu64 ",\n  \"seconds\": %.3f,\n  \"frames_per_second\": %.3f,\n  \"bytes\": %" PRIu64
           ",\n",
           info.startResult, info.frames, info.lost, info.nullFrames, info.refused, info.seconds, fps, info.bytes);
  const std::string text =
      std::string("{\n  \"complete\": ") + (info.complete ? "true" : "false") +
      ",\n  \"started_utc\": " + jsonText(info.startedUtc) + ",\n  \"sdk_library\": " + jsonText(info.library) + ",\n" +
      numbers + "  \"ended\": " + jsonText(info.ended) + ",\n  \"program\": " + jsonText(info.program) + "\n}\n";
  const fs::path path = fs::path(dir) / kInfoFileName;
  const fs::path temporary = fs::path(dir) / (std::string(kInfoFileName) + ".new");
  FILE* file = std::fopen(temporary.string().c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size() && syncToDisk(file);
  const std::string why = ok ? std::string() : systemError();
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  std::error_code renamed;
  if (ok) fs::rename(temporary, path, renamed);
  if (!ok || renamed) {
    *error = path.string() + ": " + (renamed ? renamed.message() : why);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

std::string summaryLine(const RecordingInfo& info, const std::string& dir) {
  const double fps = info.seconds > 0 ? static_cast<double>(info.frames) / info.seconds : 0;
  const double rate = info.seconds > 0 ? static_cast<double>(info.bytes) / 1e6 / info.seconds : 0;
  char text[256];
  snprintf(text, sizeof text, "recorded %" PRIu64 " frames (%" PRIu64 " lost) in %.1f s, %.1f fps, %.1f MB/s into ",
           info.frames, info.lost, info.seconds, fps, rate);
  return text + dir;
}

std::string progressLine(double seconds, uint64_t frames, uint64_t bytes, uint64_t lost) {
  char text[160];
  snprintf(text, sizeof text, "%.1f s, %" PRIu64 " frames, %.1f fps, %.1f MB/s, %" PRIu64 " lost", seconds, frames,
           seconds > 0 ? static_cast<double>(frames) / seconds : 0.0,
           seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0, lost);
  return text;
}
