// brenviksrc: a live push source in time format over the camera library. It opens the
// camera on NULL to READY, starts it on the first PAUSED to PLAYING (a live source
// delivers only while playing), stops it on PAUSED to READY and closes it on READY to
// NULL.
//
// Threads. Properties, state changes (open, start, stop, close), unlock and queries come
// from the application's threads; create, negotiate and decide_allocation run on the
// streaming thread, which exists only between the base class's start and stop, so it uses
// the camera without a lock. What the two share lives in BrenvikSrcState, guarded by its
// `lock`, a std::mutex rather than the object lock: GLib's locks are invisible to
// ThreadSanitizer. The lock is never held while waiting for a frame, while calling Start
// or Stop, or while posting a message.
#include "gst/brenviksrc.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <mutex>
#include <string>

#include "brenvik_camera.h"

GST_DEBUG_CATEGORY_STATIC(brenvik_src_debug);
#define GST_CAT_DEFAULT brenvik_src_debug

namespace {

// How long a create waits for a frame before it looks whether unlock was called. The
// library's wait wakes only for a frame, its timeout, Stop or close, and the last two
// end the camera's run, which unlock must not: it also comes on PLAYING to PAUSED, where
// the camera keeps running. A thread of ours waiting in its place would put a hand-over
// and a wake-up on every frame's path. While frames come more often than this, no slice
// expires; without frames, it is a hundred short wake-ups a second.
const uint32_t kWaitSliceMs = 10;
// The frame interval is the median of the last so many.
const int kIntervalSamples = 16;
// A new interval estimate is posted as a latency message when it differs from the one
// posted by more than a tenth, looked at once a second.
const int64_t kLatencyRepostNs = 1000000000;
const int64_t kNsPerMs = 1000000;
// While frames flow, the library's counts of frames it skipped (null, refused) are looked
// at this often, not at every frame: each look takes the lock that the SDK's thread takes.
const int64_t kCountsLookNs = 100 * kNsPerMs;
// How long a reading of the pipeline clock against the steady clock serves.
const int64_t kClockMappingNs = 100 * kNsPerMs;

const uint32_t kDefaultQueueSize = 16;
const uint32_t kMaxQueueSize = 4096;
const uint32_t kDefaultStartTimeoutMs = 30000, kDefaultStopTimeoutMs = 10000, kDefaultFrameTimeoutMs = 5000;
const double kDefaultTempLow = 30.0, kDefaultTempHigh = 44.0, kDefaultTempReference = 37.0;

enum {
  PROP_0,
  PROP_SDK_PATH,
  PROP_QUEUE_SIZE,
  PROP_KEEP_NEWEST,
  PROP_START_TIMEOUT,
  PROP_STOP_TIMEOUT,
  PROP_FRAME_TIMEOUT,
  PROP_UNIT_MODE,
  PROP_TEMP_LOW,
  PROP_TEMP_HIGH,
  PROP_TEMP_REFERENCE,
  PROP_FRAMES_RECEIVED,
  PROP_FRAMES_LOST,
  PROP_FRAMES_SKIPPED,
};

// What the properties set; taken at open (sdk-path) and at start (the rest).
struct Settings {
  std::string sdkPath;  // empty: the library's own search
  uint32_t queueSize = kDefaultQueueSize;
  bool keepNewest = true;
  uint32_t startTimeoutMs = kDefaultStartTimeoutMs, stopTimeoutMs = kDefaultStopTimeoutMs,
           frameTimeoutMs = kDefaultFrameTimeoutMs;
  int32_t unitMode = 0;
  double tempLow = kDefaultTempLow, tempHigh = kDefaultTempHigh, tempReference = kDefaultTempReference;
};

// What the streaming thread keeps between frames, from one start of the base class to
// the next.
struct Stream {
  // The frames the caps describe (0 before the first), and whether downstream reads a
  // GstVideoMeta, as the last allocation query said.
  int32_t a = 0, b = 0, c = 0;
  bool metaAllowed = false;

  // Time. Start's return on the steady clock, as first measured after it returned and then
  // lowered as frames show it was earlier (none can arrive after it was handed out).
  int64_t startSteadyNs = 0;
  GstClockTime lastPts = 0;
  // The number of the first frame that came after PLAYING was last entered: those before
  // belong to no running time. Numbers, given in order of arrival, tell that exactly; a
  // frame's time only as well as startSteadyNs is known, which is late by however long
  // this thread was held after Start returned, until a frame taken promptly shows it.
  uint64_t playingFromNumber = 0;

  // The pipeline clock against the steady clock, for this clock and base time, looked at
  // again every so often (a clock other than the system's may drift from it). GStreamer's
  // monotonic system clock reads the steady clock itself: a steady time is its internal
  // time, turned into the clock's time by its calibration. Any other clock: its time less
  // the steady time, as read together.
  const GstClock* mappedClock = nullptr;  // compared, never used
  GstClockTime mappedBase = 0;
  int64_t mappedAtNs = 0;
  bool steadyIsInternal = false;
  GstClockTime calibration[4] = {0, 0, 1, 1};  // internal, external, rate's numerator and denominator
  int64_t clockLessSteadyNs = 0;

  // Numbers: the one the next frame has when none is lost, and the QoS figures.
  bool pushedAny = false;
  uint64_t expected = 0;
  uint64_t pushed = 0, dropped = 0;

  // The frame interval: the median of the last samples, and the one last posted.
  bool haveLast = false;
  uint64_t lastNumber = 0;
  int64_t lastTimeNs = 0;
  int64_t samples[kIntervalSamples] = {};
  int sampleCount = 0, nextSample = 0;
  int64_t postedIntervalNs = 0, lookedAtNs = 0;

  // Frames not pushed: of another C or of no pixels (null and refused ones the library
  // counts, looked at when last), and which kinds were warned of.
  uint64_t skipped = 0;
  int64_t countsLookedAtNs = 0;
  bool warnedNull = false, warnedRefused = false, warnedFormat = false;
};

}  // namespace

struct BrenvikSrcState {
  std::mutex lock;  // guards everything below but `flushing`
  Settings settings;
  BrenvikCamera* camera = nullptr;
  bool running = false;          // started and not stopped
  BrenvikCounts closedCounts{};  // the counts when the camera was last closed
  Stream stream;
  std::atomic<bool> flushing{false};  // unlock was called, unlock_stop not yet
};

struct _GstBrenvikSrc {
  GstPushSrc parent;
  BrenvikSrcState* state;
};

#define gst_brenvik_src_parent_class parent_class
G_DEFINE_TYPE(GstBrenvikSrc, gst_brenvik_src, GST_TYPE_PUSH_SRC)
GST_ELEMENT_REGISTER_DEFINE(brenviksrc, "brenviksrc", GST_RANK_NONE, GST_TYPE_BRENVIK_SRC)

namespace {

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format = (string) { GRAY8, GRAY16_LE, RGB, RGBA }, "
                                            "width = (int) [ 1, 2147483647 ], height = (int) [ 1, 2147483647 ], "
                                            "framerate = (fraction) 0/1"));

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// C bytes a pixel as a video format: 1 grey, 2 16-bit little-endian grey, 3 RGB, 4 RGBA.
GstVideoFormat formatOf(int32_t c) {
  switch (c) {
    case 1:
      return GST_VIDEO_FORMAT_GRAY8;
    case 2:
      return GST_VIDEO_FORMAT_GRAY16_LE;
    case 3:
      return GST_VIDEO_FORMAT_RGB;
    case 4:
      return GST_VIDEO_FORMAT_RGBA;
    default:
      return GST_VIDEO_FORMAT_UNKNOWN;
  }
}

bool pushable(const BrenvikFrame& frame) {
  return frame.data != nullptr && frame.a > 0 && frame.b > 0 && formatOf(frame.c) != GST_VIDEO_FORMAT_UNKNOWN;
}

GstCaps* capsFor(int32_t a, int32_t b, int32_t c) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, formatOf(c), static_cast<guint>(a), static_cast<guint>(b));
  info.fps_n = 0;  // the camera keeps its own time
  info.fps_d = 1;
  return gst_video_info_to_caps(&info);
}

// How a frame lies in a buffer: rows padded to four bytes, GStreamer's default layout; or,
// where downstream reads a GstVideoMeta, the frame's bytes as they are, with the meta
// giving their stride.
struct Layout {
  gsize stride, size;
  bool meta;
};
Layout layoutFor(int32_t a, int32_t b, int32_t c, bool metaAllowed) {
  const gsize row = static_cast<gsize>(a) * static_cast<gsize>(c);
  const gsize padded = GST_ROUND_UP_4(row);
  if (metaAllowed && row != padded) return Layout{row, row * static_cast<gsize>(b), true};
  return Layout{padded, padded * static_cast<gsize>(b), false};
}

// The pipeline's clock less the steady clock, from readings of both taken together;
// readings that a preemption split are taken again.
int64_t clockLessSteady(GstClock* clock, int64_t* readAtNs) {
  int64_t best = 0, bestSpan = INT64_MAX;
  for (int i = 0; i < 3 && bestSpan > 20000; ++i) {
    const int64_t before = steadyNs();
    const GstClockTime time = gst_clock_get_time(clock);
    const int64_t after = steadyNs();
    if (after - before < bestSpan) {
      bestSpan = after - before;
      *readAtNs = before + bestSpan / 2;
      best = static_cast<int64_t>(time) - *readAtNs;
    }
  }
  return best;
}

// The element's clock and base time, as the streaming thread sees them now.
GstClock* clockAndBase(GstBrenvikSrc* self, GstClockTime* base) {
  GST_OBJECT_LOCK(self);
  GstClock* clock = GST_ELEMENT_CLOCK(self);
  if (clock != nullptr) gst_object_ref(clock);
  *base = GST_ELEMENT_CAST(self)->base_time;
  GST_OBJECT_UNLOCK(self);
  return clock;
}

// Whether the clock's internal time is the steady clock's: GStreamer's own system clock
// (not a subclass, such as an audio clock) of the monotonic type reads CLOCK_MONOTONIC,
// as std::chrono::steady_clock does on Linux, where alone the plugin is built.
bool readsTheSteadyClock(GstClock* clock) {
  if (G_OBJECT_TYPE(clock) != GST_TYPE_SYSTEM_CLOCK) return false;
  GstClockType type = GST_CLOCK_TYPE_REALTIME;
  g_object_get(clock, "clock-type", &type, nullptr);
  return type == GST_CLOCK_TYPE_MONOTONIC;
}

// A steady time in the element's running time: the pipeline clock's time then, less the
// base time; negative before the running time began. Without a clock, the time since
// the camera started. The mapping of the two clocks is kept in *s, under the lock.
int64_t runningTimeOf(Stream* s, GstClock* clock, GstClockTime base, int64_t steady, int64_t nowNs) {
  if (clock == nullptr) return steady - s->startSteadyNs;
  if (clock != s->mappedClock || base != s->mappedBase || nowNs - s->mappedAtNs > kClockMappingNs) {
    s->steadyIsInternal = readsTheSteadyClock(clock);
    if (s->steadyIsInternal) {
      gst_clock_get_calibration(clock, &s->calibration[0], &s->calibration[1], &s->calibration[2], &s->calibration[3]);
      s->mappedAtNs = nowNs;
    } else {
      s->clockLessSteadyNs = clockLessSteady(clock, &s->mappedAtNs);
    }
    s->mappedClock = clock;
    s->mappedBase = base;
  }
  if (s->steadyIsInternal && steady >= 0) {
    const GstClockTime time =
        gst_clock_adjust_with_calibration(clock, static_cast<GstClockTime>(steady), s->calibration[0],
                                          s->calibration[1], s->calibration[2], s->calibration[3]);
    return static_cast<int64_t>(time) - static_cast<int64_t>(base);
  }
  return steady + s->clockLessSteadyNs - static_cast<int64_t>(base);
}

void resetStream(Stream* s) { *s = Stream(); }

// One more frame interval, from the frame's time and number against the last frame's:
// lost frames are spread over the gap.
void measureInterval(Stream* s, const BrenvikFrame& frame) {
  if (s->haveLast && frame.number > s->lastNumber) {
    s->samples[s->nextSample] = (frame.time_ns - s->lastTimeNs) / static_cast<int64_t>(frame.number - s->lastNumber);
    s->nextSample = (s->nextSample + 1) % kIntervalSamples;
    s->sampleCount = std::min(s->sampleCount + 1, kIntervalSamples);
  }
  s->haveLast = true;
  s->lastNumber = frame.number;
  s->lastTimeNs = frame.time_ns;
}

// The frame interval: the median of the samples; 0 before the first.
int64_t intervalOf(const Stream& s) {
  if (s.sampleCount == 0) return 0;
  int64_t sorted[kIntervalSamples];
  std::copy(s.samples, s.samples + s.sampleCount, sorted);
  std::nth_element(sorted, sorted + s.sampleCount / 2, sorted + s.sampleCount);
  return std::max<int64_t>(0, sorted[s.sampleCount / 2]);
}

// The first null, refused and unpushable frame each get a warning on the bus; they are
// counted in frames-skipped. Looks at the library's counts, at `nowNs`.
void warnOfSkippedFrames(GstBrenvikSrc* self, BrenvikCamera* camera, const BrenvikFrame* unpushable, int64_t nowNs) {
  BrenvikSrcState* st = self->state;
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  bool warnNull = false, warnRefused = false, warnFormat = false;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    Stream& s = st->stream;
    s.countsLookedAtNs = nowNs;
    if (unpushable != nullptr) ++s.skipped;
    warnNull = counts.null_frames > 0 && !s.warnedNull;
    warnRefused = counts.refused > 0 && !s.warnedRefused;
    warnFormat = unpushable != nullptr && !s.warnedFormat;
    s.warnedNull = s.warnedNull || warnNull;
    s.warnedRefused = s.warnedRefused || warnRefused;
    s.warnedFormat = s.warnedFormat || warnFormat;
  }
  if (warnNull)
    GST_ELEMENT_WARNING(self, STREAM, FAILED, ("The camera delivered a frame without data; such frames are skipped"),
                        ("%" PRIu64 " so far; counted in frames-skipped", counts.null_frames));
  if (warnRefused)
    GST_ELEMENT_WARNING(self, STREAM, FAILED,
                        ("The camera delivered a frame whose dimensions describe no buffer; such frames are skipped"),
                        ("%" PRIu64 " so far; counted in frames-skipped", counts.refused));
  if (warnFormat)
    GST_ELEMENT_WARNING(self, STREAM, FORMAT,
                        ("The camera delivered a frame of %d x %d x %d (A x B x C), which makes no picture "
                         "(C must be 1, 2, 3 or 4, A and B positive); such frames are skipped",
                         unpushable->a, unpushable->b, unpushable->c),
                        ("frame %" PRIu64 "; counted in frames-skipped", unpushable->number));
}

// A frame of other dimensions than the caps renegotiates before its buffer.
bool negotiateFor(GstBrenvikSrc* self, const BrenvikFrame& frame) {
  if (gst_base_src_negotiate(GST_BASE_SRC(self))) return true;
  GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                    ("The camera delivers %d x %d frames of %s, which the elements after brenviksrc do not take",
                     frame.a, frame.b, gst_video_format_to_string(formatOf(frame.c))),
                    ("negotiation failed for frame %" PRIu64, frame.number));
  return false;
}

// Copies the frame into a buffer of the negotiated layout.
GstFlowReturn fillBuffer(GstBrenvikSrc* self, const BrenvikFrame& frame, bool metaAllowed, GstBuffer** out) {
  const Layout layout = layoutFor(frame.a, frame.b, frame.c, metaAllowed);
  GstBuffer* buffer = nullptr;
  const GstFlowReturn ret =
      GST_BASE_SRC_CLASS(parent_class)->alloc(GST_BASE_SRC(self), GST_BUFFER_OFFSET_NONE, layout.size, &buffer);
  if (ret != GST_FLOW_OK) return ret;
  GstMapInfo map;
  const gsize size = gst_buffer_get_size(buffer);
  if (size < layout.size || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT,
                      ("No buffer of %" G_GSIZE_FORMAT " bytes for a frame", layout.size), (nullptr));
    return GST_FLOW_ERROR;
  }
  const gsize row = static_cast<gsize>(frame.a) * static_cast<gsize>(frame.c);
  if (layout.stride == row) {
    memcpy(map.data, frame.data, row * static_cast<gsize>(frame.b));
  } else {
    for (int32_t y = 0; y < frame.b; ++y) {
      guint8* to = map.data + layout.stride * static_cast<gsize>(y);
      memcpy(to, frame.data + row * static_cast<gsize>(y), row);
      memset(to + row, 0, layout.stride - row);
    }
  }
  gst_buffer_unmap(buffer, &map);
  if (size != layout.size) gst_buffer_set_size(buffer, static_cast<gssize>(layout.size));
  if (layout.meta) {
    gsize offset[GST_VIDEO_MAX_PLANES] = {0};
    gint stride[GST_VIDEO_MAX_PLANES] = {static_cast<gint>(layout.stride)};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, formatOf(frame.c), static_cast<guint>(frame.a),
                                   static_cast<guint>(frame.b), 1, offset, stride);
  }
  *out = buffer;
  return GST_FLOW_OK;
}

// What became of a frame handed out by the camera.
enum class Taken { Pushed, Stale, Failed };

// Makes the frame's buffer: its bytes, its arrival as PTS, its number as OFFSET, DISCONT
// after frames that were not pushed, and a QoS message for that gap.
Taken takeFrame(GstBrenvikSrc* self, const BrenvikFrame& frame, int64_t poppedAtNs, GstBuffer** out,
                GstFlowReturn* failure) {
  BrenvikSrcState* st = self->state;
  int64_t arrival;
  bool resized, metaAllowed;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    Stream& s = st->stream;
    s.startSteadyNs = std::min(s.startSteadyNs, poppedAtNs - frame.time_ns);
    arrival = s.startSteadyNs + frame.time_ns;
    // From before PLAYING (while paused): its running time has passed. The gap it leaves
    // shows at the next frame pushed.
    if (frame.number < s.playingFromNumber) {
      GST_LOG_OBJECT(self, "frame %" PRIu64 " came before PLAYING: not pushed", frame.number);
      return Taken::Stale;
    }
    resized = s.a != frame.a || s.b != frame.b || s.c != frame.c;
    s.a = frame.a, s.b = frame.b, s.c = frame.c;
    metaAllowed = s.metaAllowed;
  }
  if (resized) {
    if (!negotiateFor(self, frame)) {
      *failure = GST_FLOW_NOT_NEGOTIATED;
      return Taken::Failed;
    }
    std::lock_guard<std::mutex> hold(st->lock);
    metaAllowed = st->stream.metaAllowed;  // as the new allocation query said
  }
  GstBuffer* buffer = nullptr;
  *failure = fillBuffer(self, frame, metaAllowed, &buffer);
  if (*failure != GST_FLOW_OK) return Taken::Failed;
  GstClockTime base;
  GstClock* clock = clockAndBase(self, &base);

  uint64_t lost, pushed, dropped;
  int64_t interval;
  GstClockTime pts;
  bool discont, postLatency;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    Stream& s = st->stream;
    const int64_t running = runningTimeOf(&s, clock, base, arrival, poppedAtNs);
    pts = std::max<GstClockTime>(s.lastPts, static_cast<GstClockTime>(std::max<int64_t>(running, 0)));
    s.lastPts = pts;
    lost = frame.number > s.expected ? frame.number - s.expected : 0;
    discont = lost > 0 || !s.pushedAny;
    s.expected = frame.number + 1;
    s.pushedAny = true;
    pushed = ++s.pushed;
    dropped = s.dropped += lost;
    measureInterval(&s, frame);
    // The estimate is taken until it is first posted, then once a second, and for a gap.
    const bool first = s.postedIntervalNs == 0, due = poppedAtNs - s.lookedAtNs >= kLatencyRepostNs;
    interval = first || due || lost > 0 ? intervalOf(s) : s.postedIntervalNs;
    if (due) s.lookedAtNs = poppedAtNs;
    postLatency = interval > 0 && (first || (due && std::abs(interval - s.postedIntervalNs) * 10 > s.postedIntervalNs));
    if (postLatency) s.postedIntervalNs = interval;
  }
  if (clock != nullptr) gst_object_unref(clock);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_OFFSET(buffer) = frame.number;
  GST_BUFFER_OFFSET_END(buffer) = frame.number + 1;
  if (discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);

  if (lost > 0) {
    GST_WARNING_OBJECT(self, "%" PRIu64 " frames lost before frame %" PRIu64, lost, frame.number);
    GstMessage* qos = gst_message_new_qos(GST_OBJECT(self), TRUE, pts, GST_CLOCK_TIME_NONE, pts,
                                          interval > 0 ? lost * static_cast<uint64_t>(interval) : GST_CLOCK_TIME_NONE);
    gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, pushed, dropped);
    gst_element_post_message(GST_ELEMENT(self), qos);
  }
  if (postLatency) {
    GST_INFO_OBJECT(self, "frame interval %" GST_TIME_FORMAT, GST_TIME_ARGS(interval));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
  }
  *out = buffer;
  return Taken::Pushed;
}

// ---- The camera, as the state changes drive it.

bool openCamera(GstBrenvikSrc* self) {
  BrenvikSrcState* st = self->state;
  std::string path;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    path = st->settings.sdkPath;
  }
  BrenvikCamera* camera = nullptr;
  char message[1024] = "";
  const int status = brenvik_camera_open(path.empty() ? nullptr : path.c_str(), &camera, message, sizeof message);
  if (status != BRENVIK_OK) {
    const char* cause = message[0] != '\0' ? message : brenvik_camera_status_text(status);
    const char* where = path.empty() ? "the SDK's own search" : path.c_str();
    if (status == BRENVIK_WRONG_STATE)
      GST_ELEMENT_ERROR(self, RESOURCE, BUSY, ("%s", cause), ("opening the camera (%s)", where));
    else if (status == BRENVIK_BAD_ARGUMENT)
      GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", cause), ("sdk-path \"%s\"", where));
    else
      GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", cause),
                        ("loading the camera's SDK library (%s): %s", where, brenvik_camera_status_text(status)));
    return false;
  }
  std::lock_guard<std::mutex> hold(st->lock);
  st->camera = camera;
  st->running = false;
  return true;
}

void closeCamera(GstBrenvikSrc* self) {
  BrenvikSrcState* st = self->state;
  BrenvikCamera* camera;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    camera = st->camera;
    st->camera = nullptr;
    st->running = false;
    if (camera != nullptr) brenvik_camera_counts(camera, &st->closedCounts);
  }
  brenvik_camera_close(camera);
}

// Configures the camera as the properties say and starts it, once per start of the base
// class; later PAUSED to PLAYING changes find it running.
bool playCamera(GstBrenvikSrc* self) {
  BrenvikSrcState* st = self->state;
  BrenvikCamera* camera;
  Settings settings;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    if (st->running) {
      BrenvikCounts counts;  // every frame numbered so far came before PLAYING
      brenvik_camera_counts(st->camera, &counts);
      st->stream.playingFromNumber = counts.received;
      return true;
    }
    camera = st->camera;
    settings = st->settings;
  }
  if (camera == nullptr) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("The camera is not open"), (nullptr));
    return false;
  }
  int status = brenvik_camera_set_queue(camera, settings.queueSize, settings.keepNewest ? 1 : 0);
  if (status == BRENVIK_OK) status = brenvik_camera_set_unit_mode(camera, settings.unitMode);
  if (status == BRENVIK_OK)
    status = brenvik_camera_set_temp_boundary(camera, settings.tempLow, settings.tempHigh, settings.tempReference);
  uint8_t result = 0;
  const int64_t calling = steadyNs();
  if (status == BRENVIK_OK) status = brenvik_camera_start(camera, settings.startTimeoutMs, &result);
  const int64_t returned = steadyNs();
  GST_DEBUG_OBJECT(self, "start took %" G_GINT64_FORMAT " ns", returned - calling);
  if (status == BRENVIK_TIMEOUT) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED,
                      ("The camera's Start did not return within %u ms (start-timeout); the camera can't be used "
                       "again until the process ends",
                       settings.startTimeoutMs),
                      (nullptr));
    return false;
  }
  if (status != BRENVIK_OK) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("The camera can't be started: %s", brenvik_camera_status_text(status)),
                      (nullptr));
    return false;
  }
  GST_INFO_OBJECT(self, "Start returned %u", result);
  std::lock_guard<std::mutex> hold(st->lock);
  st->running = true;
  st->stream.startSteadyNs = returned;
  return true;
}

// ---- GObject and GStreamer's virtual methods.

GstStateChangeReturn gst_brenvik_src_change_state(GstElement* element, GstStateChange transition) {
  GstBrenvikSrc* self = GST_BRENVIK_SRC(element);
  switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY:
      if (!openCamera(self)) return GST_STATE_CHANGE_FAILURE;
      break;
    case GST_STATE_CHANGE_PAUSED_TO_PLAYING:
      if (!playCamera(self)) return GST_STATE_CHANGE_FAILURE;
      break;
    default:
      break;
  }
  const GstStateChangeReturn ret = GST_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_READY_TO_NULL ||
      (transition == GST_STATE_CHANGE_NULL_TO_READY && ret == GST_STATE_CHANGE_FAILURE))
    closeCamera(self);
  return ret;
}

gboolean gst_brenvik_src_start(GstBaseSrc* base) {
  BrenvikSrcState* st = GST_BRENVIK_SRC(base)->state;
  std::lock_guard<std::mutex> hold(st->lock);
  resetStream(&st->stream);
  return TRUE;
}

// Stops a started camera. A Stop that hangs is an error, but the element still reaches
// READY: nothing waits for that call any more.
gboolean gst_brenvik_src_stop(GstBaseSrc* base) {
  GstBrenvikSrc* self = GST_BRENVIK_SRC(base);
  BrenvikSrcState* st = self->state;
  BrenvikCamera* camera;
  uint32_t timeoutMs;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    if (!st->running) return TRUE;
    st->running = false;
    camera = st->camera;
    timeoutMs = st->settings.stopTimeoutMs;
  }
  const int status = brenvik_camera_stop(camera, timeoutMs);
  warnOfSkippedFrames(self, camera, nullptr, steadyNs());  // what came since the last look
  if (status == BRENVIK_TIMEOUT)
    GST_ELEMENT_ERROR(self, RESOURCE, CLOSE,
                      ("The camera's Stop did not return within %u ms (stop-timeout); the camera can't be used "
                       "again until the process ends",
                       timeoutMs),
                      (nullptr));
  else if (status != BRENVIK_OK)
    GST_ELEMENT_WARNING(self, RESOURCE, CLOSE, ("The camera can't be stopped: %s", brenvik_camera_status_text(status)),
                        (nullptr));
  return TRUE;
}

gboolean gst_brenvik_src_unlock(GstBaseSrc* base) {
  GST_BRENVIK_SRC(base)->state->flushing = true;
  return TRUE;
}

gboolean gst_brenvik_src_unlock_stop(GstBaseSrc* base) {
  GST_BRENVIK_SRC(base)->state->flushing = false;
  return TRUE;
}

// Waits for the camera's next frame that can be pushed, in slices, so that unlock is seen
// soon; no frame at all for frame-timeout is an error.
GstFlowReturn gst_brenvik_src_create(GstPushSrc* push, GstBuffer** out) {
  GstBrenvikSrc* self = GST_BRENVIK_SRC(push);
  BrenvikSrcState* st = self->state;
  BrenvikCamera* camera;
  uint32_t frameTimeoutMs;
  int64_t countsLookedAtNs;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    camera = st->running ? st->camera : nullptr;
    frameTimeoutMs = st->settings.frameTimeoutMs;
    countsLookedAtNs = st->stream.countsLookedAtNs;
  }
  if (camera == nullptr) return GST_FLOW_FLUSHING;
  int64_t now = steadyNs(), lastFrameNs = now;
  for (;;) {
    if (st->flushing) return GST_FLOW_FLUSHING;
    const int64_t waited = now - lastFrameNs;
    const int64_t limit = int64_t{frameTimeoutMs} * kNsPerMs;
    if (waited >= limit) {
      GST_ELEMENT_ERROR(self, RESOURCE, READ,
                        ("No frame came from the camera for %u ms (frame-timeout)", frameTimeoutMs), (nullptr));
      return GST_FLOW_ERROR;
    }
    const uint32_t slice = static_cast<uint32_t>(std::min<int64_t>(kWaitSliceMs, (limit - waited) / kNsPerMs + 1));
    BrenvikFrame frame;
    const int status = brenvik_camera_wait_frame(camera, slice, &frame);
    now = steadyNs();
    if (status == BRENVIK_TIMEOUT) {
      warnOfSkippedFrames(self, camera, nullptr, now);
      countsLookedAtNs = now;
      continue;
    }
    if (status == BRENVIK_STOPPED) return GST_FLOW_EOS;
    if (status != BRENVIK_OK) {
      GST_ELEMENT_ERROR(self, RESOURCE, READ,
                        ("The camera's frames can't be read: %s", brenvik_camera_status_text(status)), (nullptr));
      return GST_FLOW_ERROR;
    }
    lastFrameNs = now;
    GST_LOG_OBJECT(self, "frame %" PRIu64 ": %d x %d x %d", frame.number, frame.a, frame.b, frame.c);
    if (!pushable(frame)) {
      warnOfSkippedFrames(self, camera, &frame, now);
      countsLookedAtNs = now;
      continue;
    }
    if (now - countsLookedAtNs >= kCountsLookNs) warnOfSkippedFrames(self, camera, nullptr, now);
    GstFlowReturn failure = GST_FLOW_OK;
    switch (takeFrame(self, frame, now, out, &failure)) {
      case Taken::Pushed:
        return GST_FLOW_OK;
      case Taken::Stale:
        continue;
      case Taken::Failed:
        return failure;
    }
  }
}

GstCaps* gst_brenvik_src_get_caps(GstBaseSrc* base, GstCaps* filter) {
  BrenvikSrcState* st = GST_BRENVIK_SRC(base)->state;
  int32_t a, b, c;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    a = st->stream.a, b = st->stream.b, c = st->stream.c;
  }
  GstCaps* caps = a > 0 ? capsFor(a, b, c) : gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
  if (filter != nullptr) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

// Before the first frame there is nothing to negotiate: the caps come with it.
gboolean gst_brenvik_src_negotiate(GstBaseSrc* base) {
  BrenvikSrcState* st = GST_BRENVIK_SRC(base)->state;
  int32_t a, b, c;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    a = st->stream.a, b = st->stream.b, c = st->stream.c;
  }
  if (a <= 0) return TRUE;
  GstCaps* caps = capsFor(a, b, c);
  GstCaps* peer = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(base), caps);
  const bool taken = peer != nullptr && !gst_caps_is_empty(peer) && gst_base_src_set_caps(base, caps);
  GST_DEBUG_OBJECT(base, "caps %" GST_PTR_FORMAT ": %s", caps, taken ? "taken" : "refused");
  if (peer != nullptr) gst_caps_unref(peer);
  gst_caps_unref(caps);
  return taken ? TRUE : FALSE;
}

// A pool of buffers of the layout downstream reads, from the system's memory (a special
// allocator downstream offers may not give plain memory).
gboolean gst_brenvik_src_decide_allocation(GstBaseSrc* base, GstQuery* query) {
  BrenvikSrcState* st = GST_BRENVIK_SRC(base)->state;
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  const bool metaAllowed = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  int32_t a, b, c;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    st->stream.metaAllowed = metaAllowed;
    a = st->stream.a, b = st->stream.b, c = st->stream.c;
  }
  while (gst_query_get_n_allocation_pools(query) > 0) gst_query_remove_nth_allocation_pool(query, 0);
  while (gst_query_get_n_allocation_params(query) > 0) gst_query_remove_nth_allocation_param(query, 0);
  if (caps == nullptr || a <= 0) return TRUE;
  const Layout layout = layoutFor(a, b, c, metaAllowed);
  GstBufferPool* pool = gst_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(layout.size), 0, 0);
  const bool configured = gst_buffer_pool_set_config(pool, config);
  if (configured) gst_query_add_allocation_pool(query, pool, static_cast<guint>(layout.size), 0, 0);
  gst_object_unref(pool);
  return configured ? TRUE : FALSE;
}

// Live: one frame interval as measured at least, up to the queue's worth at most.
gboolean gst_brenvik_src_query(GstBaseSrc* base, GstQuery* query) {
  if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return GST_BASE_SRC_CLASS(parent_class)->query(base, query);
  BrenvikSrcState* st = GST_BRENVIK_SRC(base)->state;
  int64_t interval;
  uint32_t queue;
  {
    std::lock_guard<std::mutex> hold(st->lock);
    interval = intervalOf(st->stream);
    queue = st->settings.queueSize;
  }
  const GstClockTime least = static_cast<GstClockTime>(interval);
  const GstClockTime most = interval > 0 ? least * queue : GST_CLOCK_TIME_NONE;
  GST_DEBUG_OBJECT(base, "latency %" GST_TIME_FORMAT " to %" GST_TIME_FORMAT, GST_TIME_ARGS(least),
                   GST_TIME_ARGS(most));
  gst_query_set_latency(query, TRUE, least, most);
  return TRUE;
}

void gst_brenvik_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  BrenvikSrcState* st = GST_BRENVIK_SRC(object)->state;
  std::lock_guard<std::mutex> hold(st->lock);
  Settings& s = st->settings;
  switch (id) {
    case PROP_SDK_PATH: {
      const gchar* path = g_value_get_string(value);
      s.sdkPath = path != nullptr ? path : "";
      break;
    }
    case PROP_QUEUE_SIZE:
      s.queueSize = g_value_get_uint(value);
      break;
    case PROP_KEEP_NEWEST:
      s.keepNewest = g_value_get_boolean(value);
      break;
    case PROP_START_TIMEOUT:
      s.startTimeoutMs = g_value_get_uint(value);
      break;
    case PROP_STOP_TIMEOUT:
      s.stopTimeoutMs = g_value_get_uint(value);
      break;
    case PROP_FRAME_TIMEOUT:
      s.frameTimeoutMs = g_value_get_uint(value);
      break;
    case PROP_UNIT_MODE:
      s.unitMode = g_value_get_int(value);
      break;
    case PROP_TEMP_LOW:
      s.tempLow = g_value_get_double(value);
      break;
    case PROP_TEMP_HIGH:
      s.tempHigh = g_value_get_double(value);
      break;
    case PROP_TEMP_REFERENCE:
      s.tempReference = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
}

void gst_brenvik_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  BrenvikSrcState* st = GST_BRENVIK_SRC(object)->state;
  std::lock_guard<std::mutex> hold(st->lock);
  const Settings& s = st->settings;
  BrenvikCounts counts = st->closedCounts;
  if (st->camera != nullptr) brenvik_camera_counts(st->camera, &counts);
  switch (id) {
    case PROP_SDK_PATH:
      g_value_set_string(value, s.sdkPath.empty() ? nullptr : s.sdkPath.c_str());
      break;
    case PROP_QUEUE_SIZE:
      g_value_set_uint(value, s.queueSize);
      break;
    case PROP_KEEP_NEWEST:
      g_value_set_boolean(value, s.keepNewest);
      break;
    case PROP_START_TIMEOUT:
      g_value_set_uint(value, s.startTimeoutMs);
      break;
    case PROP_STOP_TIMEOUT:
      g_value_set_uint(value, s.stopTimeoutMs);
      break;
    case PROP_FRAME_TIMEOUT:
      g_value_set_uint(value, s.frameTimeoutMs);
      break;
    case PROP_UNIT_MODE:
      g_value_set_int(value, s.unitMode);
      break;
    case PROP_TEMP_LOW:
      g_value_set_double(value, s.tempLow);
      break;
    case PROP_TEMP_HIGH:
      g_value_set_double(value, s.tempHigh);
      break;
    case PROP_TEMP_REFERENCE:
      g_value_set_double(value, s.tempReference);
      break;
    case PROP_FRAMES_RECEIVED:
      g_value_set_uint64(value, counts.received);
      break;
    case PROP_FRAMES_LOST:
      g_value_set_uint64(value, counts.lost);
      break;
    case PROP_FRAMES_SKIPPED:
      g_value_set_uint64(value, counts.null_frames + counts.refused + st->stream.skipped);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
}

void gst_brenvik_src_finalize(GObject* object) {
  GstBrenvikSrc* self = GST_BRENVIK_SRC(object);
  closeCamera(self);  // an element dropped before NULL
  delete self->state;
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

const GParamFlags kSetting =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
const GParamFlags kCount = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void gst_brenvik_src_class_init(GstBrenvikSrcClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(brenvik_src_debug, "brenviksrc", 0, "Brenvik thermal camera source");

  object->set_property = gst_brenvik_src_set_property;
  object->get_property = gst_brenvik_src_get_property;
  object->finalize = gst_brenvik_src_finalize;

  g_object_class_install_property(
      object, PROP_SDK_PATH,
      g_param_spec_string("sdk-path", "SDK path",
                          "Absolute path of the camera's SDK library (Brenvik.dll) to load; unset: the file "
                          "BRENVIK_SDK names, else the places brenvik_capture searches, else (Linux) the "
                          "simulated camera of brenvik-simulator. Taken when the element goes to READY",
                          nullptr, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object, PROP_QUEUE_SIZE,
      g_param_spec_uint("queue-size", "Queue size", "Frames that may wait between the camera and the pipeline", 1,
                        kMaxQueueSize, kDefaultQueueSize, kSetting));
  g_object_class_install_property(
      object, PROP_KEEP_NEWEST,
      g_param_spec_boolean("keep-newest", "Keep newest",
                           "When the queue is full, lose the oldest waiting frame (true: a viewer) or the arriving "
                           "one (false: a recording without gaps in what it has)",
                           TRUE, kSetting));
  g_object_class_install_property(
      object, PROP_START_TIMEOUT,
      g_param_spec_uint("start-timeout", "Start timeout", "Milliseconds the SDK's Start may take", 1, G_MAXUINT,
                        kDefaultStartTimeoutMs, kSetting));
  g_object_class_install_property(
      object, PROP_STOP_TIMEOUT,
      g_param_spec_uint("stop-timeout", "Stop timeout", "Milliseconds the SDK's Stop may take", 1, G_MAXUINT,
                        kDefaultStopTimeoutMs, kSetting));
  g_object_class_install_property(
      object, PROP_FRAME_TIMEOUT,
      g_param_spec_uint("frame-timeout", "Frame timeout",
                        "Milliseconds without a frame from the camera, while playing, before that is an error", 1,
                        G_MAXUINT, kDefaultFrameTimeoutMs, kSetting));
  g_object_class_install_property(object, PROP_UNIT_MODE,
                                  g_param_spec_int("unit-mode", "Unit mode", "What the SDK's SetUnitMode is given",
                                                   G_MININT, G_MAXINT, 0, kSetting));
  g_object_class_install_property(object, PROP_TEMP_LOW,
                                  g_param_spec_double("temp-low", "Low temperature boundary",
                                                      "What the SDK's SetTempBoundary is given as its low boundary",
                                                      -G_MAXDOUBLE, G_MAXDOUBLE, kDefaultTempLow, kSetting));
  g_object_class_install_property(object, PROP_TEMP_HIGH,
                                  g_param_spec_double("temp-high", "High temperature boundary",
                                                      "What the SDK's SetTempBoundary is given as its high boundary",
                                                      -G_MAXDOUBLE, G_MAXDOUBLE, kDefaultTempHigh, kSetting));
  g_object_class_install_property(object, PROP_TEMP_REFERENCE,
                                  g_param_spec_double("temp-reference", "Reference temperature",
                                                      "What the SDK's SetTempBoundary is given as its reference",
                                                      -G_MAXDOUBLE, G_MAXDOUBLE, kDefaultTempReference, kSetting));
  g_object_class_install_property(object, PROP_FRAMES_RECEIVED,
                                  g_param_spec_uint64("frames-received", "Frames received",
                                                      "Frames the camera delivered with data since it was last started",
                                                      0, G_MAXUINT64, 0, kCount));
  g_object_class_install_property(
      object, PROP_FRAMES_LOST,
      g_param_spec_uint64("frames-lost", "Frames lost",
                          "Frames lost since the camera was last started: the queue was full, or they came after "
                          "Stop",
                          0, G_MAXUINT64, 0, kCount));
  g_object_class_install_property(
      object, PROP_FRAMES_SKIPPED,
      g_param_spec_uint64("frames-skipped", "Frames skipped",
                          "Frames since the camera was last started that make no picture: without data, of "
                          "impossible dimensions, or of another C than 1, 2, 3 or 4",
                          0, G_MAXUINT64, 0, kCount));

  gst_element_class_set_static_metadata(element, "Brenvik thermal camera source", "Source/Video/Hardware",
                                        "Frames of a Brenvik thermal camera, through its SDK library, as live video",
                                        "brenvik_capture developers");
  gst_element_class_add_static_pad_template(element, &src_template);
  element->change_state = gst_brenvik_src_change_state;

  base->start = gst_brenvik_src_start;
  base->stop = gst_brenvik_src_stop;
  base->unlock = gst_brenvik_src_unlock;
  base->unlock_stop = gst_brenvik_src_unlock_stop;
  base->get_caps = gst_brenvik_src_get_caps;
  base->negotiate = gst_brenvik_src_negotiate;
  base->decide_allocation = gst_brenvik_src_decide_allocation;
  base->query = gst_brenvik_src_query;
  push->create = gst_brenvik_src_create;
}

static void gst_brenvik_src_init(GstBrenvikSrc* self) {
  self->state = new BrenvikSrcState;
  gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
