#include "recording_files/writer.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

// The sync thread makes a batch durable once it holds this much, or its oldest frame is
// this old, or the caller asks; a larger batch gathers while it syncs one.
const uint64_t kBatchBytes = uint64_t{32} << 20;
const int64_t kBatchAgeNs = 250000000;
// frames.csv's room on the disk grows by at least this much at a time.
const uint64_t kReserveStep = 16384;

std::string filePath(const std::string& dir, const char* file) { return *file ? utf8Text(utf8Path(dir) / file) : dir; }

// Records the first failure. Not with `lock` held.
bool fail(RecordingWriter* w, const char* file, const std::string& why) {
  std::lock_guard<std::mutex> hold(w->lock);
  if (w->error.empty()) w->error = filePath(w->dir, file) + ": " + why;
  w->failed = true;
  w->changed.notify_all();
  return false;
}

// A failure after which nothing more can be listed. With `lock` held.
void stick(RecordingWriter* w, const char* file, const std::string& why) {
  if (w->error.empty()) w->error = filePath(w->dir, file) + ": " + why;
  w->failed = w->stuck = true;
  w->changed.notify_all();
}

// Waits until the pending frames make a batch to list: large or old enough, or wanted
// now. False when the thread is done. With `lock` held, through `hold`.
bool awaitBatch(RecordingWriter* w, std::unique_lock<std::mutex>& hold) {
  for (;;) {
    if (w->frozen || w->stuck) return false;
    if (w->pending.empty()) {
      if (w->closing) return false;
      w->changed.wait(hold);
      continue;
    }
    // Written in the meantime: the pending frames' time.
    const int64_t due = w->pending.front().writtenNs + kBatchAgeNs, now = steadyNowNs();
    if (w->syncNow || w->closing || w->failed || now >= due || w->pending.back().rawEnd - w->listedEnd >= kBatchBytes)
      return true;
    w->changed.wait_for(hold, std::chrono::nanoseconds(due - now));
  }
}

// The sync thread: puts each batch of frames.raw on the disk, then writes and syncs the
// batch's lines. Only it writes frames.csv once the recording is open.
void syncBatches(RecordingWriter* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  while (awaitBatch(w, hold)) {
    const size_t count = w->pending.size();
    hold.unlock();
    std::string why;
    const bool durable = syncFile(w->raw, &why);
    hold.lock();
    if (!durable) {
      stick(w, kRawFileName, why);
      return;
    }
    if (w->frozen) return;
    // The batch's lines leave the pending ones; the frames written meanwhile keep theirs.
    const std::vector<PendingFrame> batch(w->pending.begin(), w->pending.begin() + static_cast<ptrdiff_t>(count));
    const size_t length = batch.back().lineEnd;
    const std::string text = w->lines.substr(0, length);
    w->lines.erase(0, length);
    w->pending.erase(w->pending.begin(), w->pending.begin() + static_cast<ptrdiff_t>(count));
    for (PendingFrame& p : w->pending) p.lineEnd -= length;
    w->listing = true;
    hold.unlock();
    const size_t wrote = writeToFile(w->index, text.data(), text.size(), &why);
    const bool synced = wrote == text.size() && syncFile(w->index, &why);
    hold.lock();
    w->listing = false;
    // Every line written whole is listed; a line cut short is the last thing in the file.
    const size_t whole =
        static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(wrote), '\n'));
    if (whole > 0) {
      if (w->listed.frames == 0) w->listed.firstNs = batch.front().timeNs;
      w->listed.frames += whole;
      w->listed.bytes = w->listedEnd = batch[whole - 1].rawEnd;
      w->listed.lastNs = batch[whole - 1].timeNs;
    }
    if (!synced) stick(w, kIndexFileName, why);
    w->changed.notify_all();
  }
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

int refuse(RecordingWriter* w, int code, const char* file, const std::string& why) {
  w->error = filePath(w->dir, file) + ": " + why;
  return code;
}

}  // namespace

std::string defaultRecordingName() { return timeText("recording-%Y%m%d-%H%M%S", false); }

std::string utcNow() { return timeText("%Y-%m-%dT%H:%M:%SZ", true); }

int openRecording(const std::string& dir, RecordingWriter* w) {
  w->dir = dir;
  const fs::path folder = utf8Path(dir);
  std::error_code error;
  const bool there = fs::exists(folder, error);
  if (error) return refuse(w, 1, "", "can't be read: " + error.message());
  if (there) {
    if (!fs::is_directory(folder, error)) return refuse(w, 2, "", "exists and is not a folder");
    const bool empty = fs::is_empty(folder, error);
    if (error) return refuse(w, 1, "", "can't be read: " + error.message());
    if (!empty) return refuse(w, 2, "", "is not empty: a recording is never written over");
  } else if (!fs::create_directories(folder, error)) {
    return refuse(w, 1, "", "can't be created: " + (error ? error.message() : std::string("it is in the way")));
  }
  std::string why;
  // The new folder's name on the disk, in the folder that holds it.
  const fs::path parent = folder.parent_path();
  if (!there && !syncFolder(parent.empty() ? std::string(".") : utf8Text(parent), &why))
    return refuse(w, 1, "", "can't be put on the disk: " + why);
  if (const char* slow = std::getenv("BRENVIK_RECORD_SLOW_MS")) w->slowDownMs = std::atoi(slow);
  w->raw = createFile(filePath(dir, kRawFileName), false, &why);
  if (w->raw == kNoFile) return refuse(w, 1, kRawFileName, why);
  w->index = createFile(filePath(dir, kIndexFileName), false, &why);
  if (w->index == kNoFile) return refuse(w, 1, kIndexFileName, why);
  const size_t header = sizeof kIndexHeader - 1;
  if (writeToFile(w->index, kIndexHeader, header, &why) != header || !syncFile(w->index, &why))
    return refuse(w, 1, kIndexFileName, why);
  w->indexBytes = w->reserved = header;
  if (!syncFolder(dir, &why)) return refuse(w, 1, "", "can't be put on the disk: " + why);
  w->syncer = std::thread(syncBatches, w);
  return 0;
}

bool writeFrame(RecordingWriter* w, const BrenvikFrame& frame) {
  if (w->slowDownMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(w->slowDownMs));
  {
    std::lock_guard<std::mutex> hold(w->lock);
    if (w->failed) return false;
  }
  // The library hands out only frames whose size describes a buffer.
  const size_t bytes = static_cast<size_t>(int64_t{frame.a} * frame.b * frame.c);
  char line[kIndexLineMax];
  const size_t length = formatIndexLine(
      IndexLine{frame.number, w->written, frame.a, frame.b, frame.c, frame.time_ns, frame.lost_before}, line);
  std::string why;
  // The line's room first: a disk that fills up then stops a frame, never its line.
  if (w->indexBytes + length > w->reserved) {
    const uint64_t more = std::max<uint64_t>(kReserveStep, w->indexBytes + length - w->reserved);
    if (!reserveFileSpace(w->index, w->reserved, more, &why)) return fail(w, kIndexFileName, why);
    w->reserved += more;
  }
  const size_t wrote = writeToFile(w->raw, frame.data, bytes, &why);
  w->written += wrote;
  if (wrote < bytes) return fail(w, kRawFileName, why);
  w->indexBytes += length;
  if (w->frames++ == 0) w->firstNs = frame.time_ns;
  w->lastNs = frame.time_ns;
  bool wake;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->lines.append(line, length);
    w->pending.push_back(PendingFrame{w->written, w->lines.size(), frame.time_ns, steadyNowNs()});
    // The sync thread waits for a first frame, or for a batch this large.
    wake = w->pending.size() == 1 || w->written - w->listedEnd >= kBatchBytes;
  }
  if (wake) w->changed.notify_all();
  return true;
}

bool flushRecording(RecordingWriter* w, const std::function<bool()>& giveUp) {
  std::unique_lock<std::mutex> hold(w->lock);
  if (!w->syncer.joinable()) return false;
  w->syncNow = true;
  w->changed.notify_all();
  bool gaveUp = false;
  while (!w->pending.empty() && !w->stuck && !w->frozen && !gaveUp) {
    w->changed.wait_for(hold, std::chrono::milliseconds(100));
    gaveUp = giveUp && giveUp();
  }
  w->syncNow = false;
  return w->pending.empty() && !gaveUp;
}

bool closeRecording(RecordingWriter* w) {
  if (w->syncer.joinable()) {
    flushRecording(w);
    {
      std::lock_guard<std::mutex> hold(w->lock);
      w->closing = true;
    }
    w->changed.notify_all();
    w->syncer.join();
  }
  std::string why;
  if (w->raw != kNoFile && !closeFile(w->raw, &why)) fail(w, kRawFileName, why);
  if (w->index != kNoFile && !closeFile(w->index, &why)) fail(w, kIndexFileName, why);
  w->raw = w->index = kNoFile;
  return w->error.empty();
}

bool freezeRecording(RecordingWriter* w, int waitMs) {
  std::unique_lock<std::mutex> hold(w->lock);
  w->frozen = true;
  w->changed.notify_all();
  const bool final = w->changed.wait_for(hold, std::chrono::milliseconds(waitMs), [w] { return !w->listing; });
  // It ends by itself, perhaps only when a sync returns: nothing waits for it.
  if (w->syncer.joinable()) w->syncer.detach();
  return final;
}

RecordingTally listedFrames(RecordingWriter* w) {
  std::lock_guard<std::mutex> hold(w->lock);
  return w->listed;
}

std::string recordingError(RecordingWriter* w) {
  std::lock_guard<std::mutex> hold(w->lock);
  return w->error;
}

double framesPerSecond(uint64_t frames, int64_t firstNs, int64_t lastNs) {
  return frames >= 2 && lastNs > firstNs ? static_cast<double>(frames - 1) * 1e9 / static_cast<double>(lastNs - firstNs)
                                         : 0.0;
}

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char ch : validUtf8(text)) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

bool writeRecordingInfo(const std::string& dir, const RecordingInfo& info, std::string* error) {
  char numbers[512];
  snprintf(numbers, sizeof numbers,
           "  \"frames\": %" PRIu64 ",\n  \"lost\": %" PRIu64 ",\n  \"null_frames\": %" PRIu64
           ",\n  \"refused\": %" PRIu64 ",\n  \"seconds\": %.3f,\n  \"frames_per_second\": %.3f,\n  \"bytes\": %" PRIu64
           ",\n",
           info.frames, info.lost, info.nullFrames, info.refused, info.seconds, info.framesPerSecond, info.bytes);
  const std::string text =
      std::string("{\n  \"complete\": ") + (info.complete ? "true" : "false") +
      ",\n  \"started_utc\": " + jsonText(info.startedUtc) + ",\n  \"sdk_library\": " + jsonText(info.library) +
      ",\n  \"start_result\": " + (info.startResult < 0 ? std::string("null") : std::to_string(info.startResult)) +
      ",\n" + numbers + "  \"ended\": " + jsonText(info.ended) + ",\n  \"program\": " + jsonText(info.program) +
      "\n}\n";
  const std::string path = filePath(dir, kInfoFileName), temporary = path + ".new";
  std::string why, ignored;
  const FileHandle file = createFile(temporary, true, &why);
  bool ok = file != kNoFile && writeToFile(file, text.data(), text.size(), &why) == text.size() && syncFile(file, &why);
  if (file != kNoFile && !closeFile(file, ok ? &why : &ignored)) ok = false;
  std::error_code renamed;
  if (ok) fs::rename(utf8Path(temporary), utf8Path(path), renamed);
  if (renamed) why = renamed.message();
  // The new name on the disk, with the data it names.
  if (ok && !renamed && syncFolder(dir, &why)) return true;
  *error = path + ": " + why;
  std::error_code kept;
  if (!ok || renamed) fs::remove(utf8Path(temporary), kept);
  return false;
}

std::string summaryLine(const RecordingInfo& info, const std::string& dir) {
  const double rate = info.seconds > 0 ? static_cast<double>(info.bytes) / 1e6 / info.seconds : 0;
  char text[256];
  snprintf(text, sizeof text, "recorded %" PRIu64 " frames (%" PRIu64 " lost) in %.1f s, %.1f fps, %.1f MB/s into ",
           info.frames, info.lost, info.seconds, info.framesPerSecond, rate);
  return text + dir;
}

std::string progressLine(double seconds, uint64_t frames, double fps, uint64_t bytes, uint64_t lost) {
  char text[160];
  snprintf(text, sizeof text, "%.1f s, %" PRIu64 " frames, %.1f fps, %.1f MB/s, %" PRIu64 " lost", seconds, frames, fps,
           seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0, lost);
  return text;
}
