// brenviksrc in pipelines and in gst-check's harness, against the simulated camera loaded
// in this process. Everything a test checks of a buffer is recorded on the streaming
// thread that made it and handed over under a std::mutex, so that ThreadSanitizer sees
// the hand-over (GLib's own synchronisation is invisible to it).
#include <dlfcn.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "camera_support.h"

// How long the caller of brenvik_camera_start is held after the call has returned, in
// ms: a thread preempted right then, as a busy machine does now and then. The test
// exports this name, so that the plugin's calls, which the dynamic loader resolves in the
// program before the camera library, come here and go on to the library's.
static std::atomic<int> holdAfterStartMs{0};
extern "C" int brenvik_camera_start(BrenvikCamera* camera, uint32_t timeout_ms, uint8_t* start_result) {
  using Start = int (*)(BrenvikCamera*, uint32_t, uint8_t*);
  static const Start library = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "brenvik_camera_start"));
  const int status = library(camera, timeout_ms, start_result);
  std::this_thread::sleep_for(std::chrono::milliseconds(holdAfterStartMs.load()));
  return status;
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char kRepeat[] = "1000000000";  // every frame shows the simulator's picture 0
// Small frames of one picture as fast as the simulator can send them.
const Environment kSmallAtFullSpeed = {{"BRENVIK_SIM_FPS", "0"},
                                       {"BRENVIK_SIM_REPEAT", kRepeat},
                                       {"BRENVIK_SIM_WIDTH", "16"},
                                       {"BRENVIK_SIM_HEIGHT", "8"}};

void initGst() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(BRENVIK_GST_PLUGIN, &error);
    if (plugin == nullptr) {
      ADD_FAILURE() << "the plugin does not load: " << (error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    gst_object_unref(plugin);
  });
}

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A buffer as it passed a pad.
struct Seen {
  GstClockTime pts;
  uint64_t offset, offsetEnd;
  bool discont;
  gsize size;
  int stride;         // of a GstVideoMeta; -1 without one
  std::string bytes;  // when the watch keeps them
  int cycle;
};

// Records what passes a pad: buffers, and the caps before them, in order.
class Watch {
 public:
  Watch(GstElement* element, const char* pad, bool keepBytes) : keepBytes_(keepBytes) {
    pad_ = gst_element_get_static_pad(element, pad);
    probe_ = gst_pad_add_probe(
        pad_, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), onProbe,
        this, nullptr);
  }
  // Once the streaming thread has stopped: what it recorded last is seen through lock_.
  ~Watch() {
    gst_pad_remove_probe(pad_, probe_);
    gst_object_unref(pad_);
    std::lock_guard<std::mutex> hold(lock_);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Waits until `count` buffers have passed in this cycle.
  bool waitFor(size_t count, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return inCycle_ >= count; });
  }
  void nextCycle() {
    std::lock_guard<std::mutex> hold(lock_);
    ++cycle_;
    inCycle_ = 0;
  }
  std::vector<Seen> buffers() {
    std::lock_guard<std::mutex> hold(lock_);
    return buffers_;
  }
  // "caps 160x120 RGB" and "buffer 57600", in the order they passed.
  std::vector<std::string> sequence() {
    std::lock_guard<std::mutex> hold(lock_);
    return sequence_;
  }

 private:
  static GstPadProbeReturn onProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Watch* w = static_cast<Watch*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
      GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
      if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      GstVideoInfo video;
      std::ostringstream text;
      if (gst_video_info_from_caps(&video, caps))
        text << "caps " << video.width << "x" << video.height << " " << gst_video_format_to_string(video.finfo->format);
      std::lock_guard<std::mutex> hold(w->lock_);
      w->sequence_.push_back(text.str());
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
      GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
      Seen seen = {GST_BUFFER_PTS(buffer),
                   GST_BUFFER_OFFSET(buffer),
                   GST_BUFFER_OFFSET_END(buffer),
                   GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT),
                   gst_buffer_get_size(buffer),
                   -1,
                   "",
                   0};
      if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer)) seen.stride = meta->stride[0];
      if (w->keepBytes_) {
        seen.bytes.resize(seen.size);
        gst_buffer_extract(buffer, 0, seen.bytes.data(), seen.size);
      }
      std::lock_guard<std::mutex> hold(w->lock_);
      seen.cycle = w->cycle_;
      w->buffers_.push_back(std::move(seen));
      w->sequence_.push_back("buffer " + std::to_string(w->buffers_.back().size));
      ++w->inCycle_;
      w->changed_.notify_all();
    }
    return GST_PAD_PROBE_OK;
  }

  const bool keepBytes_;
  GstPad* pad_;
  gulong probe_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Seen> buffers_;
  std::vector<std::string> sequence_;
  int cycle_ = 0;
  size_t inCycle_ = 0;
};

// A pipeline from a launch line; its brenviksrc is named "src", and takes the simulator
// unless the line names an sdk-path of its own.
struct Pipeline {
  GstElement* pipeline = nullptr;
  GstElement* src = nullptr;
  GstBus* bus = nullptr;
  std::list<Watch> watches;  // ended after the pipeline has stopped
  explicit Pipeline(const std::string& line) {
    initGst();
    GError* error = nullptr;
    pipeline = gst_parse_launch(line.c_str(), &error);
    if (pipeline == nullptr) {
      ADD_FAILURE() << line << ": " << (error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gchar* path = nullptr;
    g_object_get(src, "sdk-path", &path, nullptr);
    if (path == nullptr) g_object_set(src, "sdk-path", kSim.c_str(), nullptr);
    g_free(path);
    bus = gst_element_get_bus(pipeline);
    // What is posted on the way to NULL (a hung Stop) stays to be read.
    gst_pipeline_set_auto_flush_bus(GST_PIPELINE(pipeline), FALSE);
  }
  ~Pipeline() {
    if (pipeline == nullptr) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    watches.clear();
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(pipeline);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  GstStateChangeReturn set(GstState state) { return gst_element_set_state(pipeline, state); }
  // Records what passes the pad of the element of that name.
  Watch& watch(const char* element, const char* pad, bool keepBytes = false) {
    GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), element);
    watches.emplace_back(e, pad, keepBytes);
    gst_object_unref(e);
    return watches.back();
  }
  uint64_t count(const char* property) {
    guint64 value = 0;
    g_object_get(src, property, &value, nullptr);
    return value;
  }
  // The next message of these types within the time given; null when none came. Unref it.
  GstMessage* next(GstMessageType types, int timeoutMs) {
    return gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND, types);
  }
};

std::string errorText(GstMessage* message, GError** error = nullptr) {
  GError* e = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &e, &debug);
  else
    gst_message_parse_warning(message, &e, &debug);
  std::string text = e ? e->message : "";
  g_free(debug);
  if (error)
    *error = e;
  else
    g_clear_error(&e);
  return text;
}

// ---- Frames: byte-exact, in the layout downstream reads.

struct FrameLayout {
  const char* name;
  int32_t a, b, c;
  const char* downstream;  // after "brenviksrc name=src ! "
  int stride;              // of the buffers brenviksrc pushes
  bool meta;               // they carry a GstVideoMeta with it
  const char* converted;   // the format the sink gets through videoconvert; null: none
};
void PrintTo(const FrameLayout& c, std::ostream* os) { *os << c.name; }

class BrenvikSrcFrames : public ::testing::TestWithParam<FrameLayout> {};

TEST_P(BrenvikSrcFrames, AreTheDeliveredBytesInTheirLayout) {
  const FrameLayout& c = GetParam();
  Settings env({{"BRENVIK_SIM_FPS", "0"},
                {"BRENVIK_SIM_REPEAT", kRepeat},
                {"BRENVIK_SIM_WIDTH", std::to_string(c.a)},
                {"BRENVIK_SIM_HEIGHT", std::to_string(c.b)},
                {"BRENVIK_SIM_CHANNELS", std::to_string(c.c)}});
  Pipeline p(std::string("brenviksrc name=src num-buffers=8 keep-newest=false ! ") + c.downstream +
             " ! fakesink name=sink");
  Watch& pushed = p.watch("src", "src", true);
  Watch& arrived = p.watch("sink", "sink", true);
  ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstMessage* end = p.next(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 10000);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS) << errorText(end);
  gst_message_unref(end);

  const std::string frame = rendered(c.a, c.b, c.c, 0);
  const size_t row = static_cast<size_t>(c.a) * c.c;
  std::string expected;
  for (int32_t y = 0; y < c.b; ++y) expected += frame.substr(y * row, row) + std::string(c.stride - row, '\0');
  const std::vector<Seen> buffers = pushed.buffers();
  ASSERT_EQ(buffers.size(), 8u);
  for (size_t i = 0; i < buffers.size(); ++i) {
    EXPECT_EQ(buffers[i].offset, i);
    EXPECT_EQ(buffers[i].offsetEnd, i + 1);
    EXPECT_EQ(buffers[i].stride, c.meta ? c.stride : -1) << i;
    EXPECT_TRUE(buffers[i].bytes == expected) << "buffer " << i << " is not the frame's bytes";
  }
  const char* format = c.c == 1 ? "GRAY8" : c.c == 2 ? "GRAY16_LE" : c.c == 3 ? "RGB" : "RGBA";
  EXPECT_EQ(pushed.sequence().front(), "caps " + std::to_string(c.a) + "x" + std::to_string(c.b) + " " + format);

  if (c.converted == nullptr) return;
  // RGB to RGBx: each pixel's three bytes then one more, in rows of four-byte pixels.
  ASSERT_EQ(arrived.buffers().size(), 8u);
  for (const Seen& s : arrived.buffers()) {
    ASSERT_EQ(s.size, static_cast<size_t>(c.a) * c.b * 4);
    for (size_t pixel = 0; pixel < static_cast<size_t>(c.a) * c.b; ++pixel)
      ASSERT_EQ(s.bytes.substr(pixel * 4, 3), frame.substr(pixel * 3, 3)) << "pixel " << pixel;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrenvikSrcFrames,
    ::testing::Values(FrameLayout{"grey", 160, 120, 1, "identity", 160, false, nullptr},
                      FrameLayout{"grey16", 160, 120, 2, "identity", 320, false, nullptr},
                      FrameLayout{"rgb", 160, 120, 3, "identity", 480, false, nullptr},
                      FrameLayout{"rgba", 160, 120, 4, "identity", 640, false, nullptr},
                      // Rows of 483 and 322 bytes: padded to four bytes where downstream
                      // reads no GstVideoMeta, as they are with one where it does.
                      FrameLayout{"odd_width_padded", 161, 120, 3, "identity", 484, false, nullptr},
                      FrameLayout{"odd_width_grey16_padded", 161, 120, 2, "identity", 324, false, nullptr},
                      FrameLayout{"odd_width_through_videoconvert", 161, 120, 3,
                                  "videoconvert ! video/x-raw,format=RGBx", 483, true, "RGBx"}),
    RowName());

// ---- Time, numbers and losses.

// How far a buffer's PTS may be from its frame's arrival. The element knows a frame's
// arrival as well as it knows when brenvik_camera_start returned, which it reads just
// after the return (and lowers as frames show it was earlier): a few microseconds off
// unless the thread is preempted right then. The same under a sanitizer.
const int64_t kArrivalToleranceNs = 2000000;

// What the simulator's BRENVIK_SIM_TIMING file says of each frame, by number (the
// simulator's numbers are ours in a process's first camera): when it called the handler
// and when the handler returned, in ns of the steady clock. The handler was entered
// between the two.
struct HandedOver {
  int64_t calledNs, returnedNs;
};
std::map<uint64_t, HandedOver> handedOver(const fs::path& timing) {
  std::map<uint64_t, HandedOver> frames;
  std::ifstream file(timing);
  std::string line, event;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    long long number, called, returned;
    if (fields >> event >> number >> called >> returned && event == "frame")
      frames[static_cast<uint64_t>(number)] = HandedOver{called * 1000, returned * 1000};
  }
  return frames;
}

// The system clock's time less the steady clock's, from readings of both taken together.
int64_t clockLessSteady(GstClock* clock) {
  int64_t best = 0, bestSpan = INT64_MAX;
  for (int i = 0; i < 20; ++i) {
    const int64_t before = Clock::now().time_since_epoch().count();
    const int64_t time = static_cast<int64_t>(gst_clock_get_time(clock));
    const int64_t after = Clock::now().time_since_epoch().count();
    if (after - before < bestSpan) bestSpan = after - before, best = time - (before + after) / 2;
  }
  return best;
}

// Runs `frames` buffers through brenviksrc on a system clock of that type; checks that each
// buffer's PTS is when its frame entered the SDK's handler, in the pipeline's running time,
// rising. The monotonic clock is the steady clock, which the element uses as it is: no
// PTS may come before its frame's call of the handler. Another clock the element reads
// beside the steady clock, as the test does, each reading a few microseconds off: the
// PTS is within the tolerance either way. The queue holds every frame taken, so that a
// loaded machine loses none.
void expectPtsAtArrival(const Environment& settings, size_t frames, GstClockType type = GST_CLOCK_TYPE_MONOTONIC) {
  TempDir dir;
  const fs::path timing = dir.path() / "timing.txt";
  Environment all = settings;
  all.push_back({"BRENVIK_SIM_TIMING", timing.string()});
  Settings env(all);
  Pipeline p("brenviksrc name=src keep-newest=false queue-size=" + std::to_string(2 * frames) +
             " num-buffers=" + std::to_string(frames) + " ! fakesink");
  GstClock* clock =
      type == GST_CLOCK_TYPE_MONOTONIC
          ? gst_system_clock_obtain()
          : GST_CLOCK(gst_object_ref_sink(g_object_new(GST_TYPE_SYSTEM_CLOCK, "clock-type", type, nullptr)));
  gst_pipeline_use_clock(GST_PIPELINE(p.pipeline), clock);
  const int64_t clockLess = type == GST_CLOCK_TYPE_MONOTONIC ? 0 : clockLessSteady(clock);
  const int64_t below = type == GST_CLOCK_TYPE_MONOTONIC ? 0 : kArrivalToleranceNs;
  gst_object_unref(clock);
  Watch& pushed = p.watch("src", "src");
  ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstMessage* end = p.next(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 10000);
  ASSERT_NE(end, nullptr);
  ASSERT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS) << errorText(end);
  gst_message_unref(end);
  const GstClockTime base = gst_element_get_base_time(p.pipeline);
  p.set(GST_STATE_NULL);  // Stop: every line of the timing file is written

  std::map<uint64_t, HandedOver> arrivals = handedOver(timing);
  const std::vector<Seen> buffers = pushed.buffers();
  ASSERT_EQ(buffers.size(), frames);
  for (size_t i = 0; i < buffers.size(); ++i) {
    const Seen& s = buffers[i];
    ASSERT_EQ(s.offset, i);
    ASSERT_TRUE(arrivals.count(s.offset));
    if (i > 0) {
      EXPECT_GT(s.pts, buffers[i - 1].pts);
    }
    const int64_t arrivalNs = static_cast<int64_t>(s.pts + base) - clockLess;
    EXPECT_GE(arrivalNs, arrivals[s.offset].calledNs - below) << "frame " << i;
    EXPECT_LT(arrivalNs, arrivals[s.offset].returnedNs + kArrivalToleranceNs) << "frame " << i;
  }
}

// Each frame's PTS is when it entered the SDK's handler, not when the pipeline took it.
TEST(BrenvikSrcTime, PtsIsTheFramesArrival) {
  expectPtsAtArrival({{"BRENVIK_SIM_FPS", "100"}, {"BRENVIK_SIM_FIRST_FRAME_MS", "100"}}, 30);
}

// The same on a clock that is not the steady clock: the wall clock.
TEST(BrenvikSrcTime, PtsIsTheFramesArrivalOnAnotherClock) {
  expectPtsAtArrival({{"BRENVIK_SIM_FPS", "100"}, {"BRENVIK_SIM_FIRST_FRAME_MS", "100"}}, 30, GST_CLOCK_TYPE_REALTIME);
}

// The same for frames that came while Start ran, or just after it returned, before the
// element waited for any: their times count from brenvik_camera_start's return.
TEST(BrenvikSrcTime, PtsOfFramesFromWhileTheCameraStarted) {
  // A Start of 2 ms: a wait that noticed its return late would misplace these frames.
  expectPtsAtArrival({{"BRENVIK_SIM_FPS", "100"},
                      {"BRENVIK_SIM_WIDTH", "16"},
                      {"BRENVIK_SIM_HEIGHT", "8"},
                      {"BRENVIK_SIM_START_MS", "2"},
                      {"BRENVIK_SIM_FRAMES_IN_START", "1"}},
                     30);
}

struct Losses {
  const char* name;
  bool keepNewest;
};
void PrintTo(const Losses& c, std::ostream* os) { *os << c.name; }

class BrenvikSrcLosses : public ::testing::TestWithParam<Losses> {};

// The sink holds the first buffer until the camera has delivered 200 frames into a queue
// of 4: frames are lost. Each gap in the numbers is a DISCONT buffer and a QoS message,
// whose count of dropped frames adds up to the gaps.
TEST_P(BrenvikSrcLosses, ShowAsGapsDiscontAndQos) {
  const Losses& c = GetParam();
  Settings env(kSmallAtFullSpeed);
  Pipeline p(std::string("brenviksrc name=src num-buffers=12 queue-size=4 keep-newest=") +
             (c.keepNewest ? "true" : "false") + " ! fakesink name=sink signal-handoffs=true");
  Watch& pushed = p.watch("src", "src");
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
  } gate;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(p.pipeline), "sink");
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                     Gate* g = static_cast<Gate*>(data);
                     std::unique_lock<std::mutex> hold(g->lock);
                     g->opened.wait(hold, [g] { return g->open; });
                   }),
                   &gate);
  gst_object_unref(sink);
  ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const auto begin = Clock::now();
  while (p.count("frames-received") < 200 && msSince(begin) < 10000) std::this_thread::sleep_for(1ms);
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
  }
  gate.opened.notify_all();

  uint64_t droppedInQos = 0, gapsInQos = 0;
  for (;;) {
    GstMessage* m = p.next(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_QOS), 10000);
    ASSERT_NE(m, nullptr);
    const GstMessageType type = GST_MESSAGE_TYPE(m);
    if (type == GST_MESSAGE_QOS && GST_MESSAGE_SRC(m) == GST_OBJECT(p.src)) {
      GstFormat format;
      guint64 processed, dropped;
      gst_message_parse_qos_stats(m, &format, &processed, &dropped);
      EXPECT_EQ(format, GST_FORMAT_BUFFERS);
      EXPECT_GT(dropped, droppedInQos);  // the total so far
      droppedInQos = dropped;
      ++gapsInQos;
    }
    const std::string text = type == GST_MESSAGE_ERROR ? errorText(m) : "";
    gst_message_unref(m);
    ASSERT_NE(type, GST_MESSAGE_ERROR) << text;
    if (type == GST_MESSAGE_EOS) break;
  }
  const std::vector<Seen> buffers = pushed.buffers();
  ASSERT_EQ(buffers.size(), 12u);
  uint64_t gaps = 0, lost = 0;
  for (size_t i = 0; i < buffers.size(); ++i) {
    const uint64_t expected = i == 0 ? 0 : buffers[i - 1].offset + 1;
    ASSERT_GE(buffers[i].offset, expected);
    const uint64_t gap = buffers[i].offset - expected;
    EXPECT_EQ(buffers[i].discont, i == 0 || gap > 0) << "buffer " << i << ", frame " << buffers[i].offset;
    gaps += gap > 0;
    lost += gap;
  }
  EXPECT_GE(gaps, 1u);
  EXPECT_EQ(gapsInQos, gaps);
  EXPECT_EQ(droppedInQos, lost);
  EXPECT_GE(p.count("frames-lost"), 195u);
  // A recorder's queue keeps the oldest frames: the first queueful comes without a gap.
  if (!c.keepNewest) {
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(buffers[i].offset, i);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrenvikSrcLosses,
                         ::testing::Values(Losses{"keep_newest", true}, Losses{"keep_oldest", false}), RowName());

// ---- Caps, latency and properties, in gst-check's harness.

struct Harness {
  GstHarness* h;
  std::list<Watch> watches;  // ended after the harness
  explicit Harness(const std::string& sdk = kSim) {
    initGst();
    h = gst_harness_new("brenviksrc");
    g_object_set(h->element, "sdk-path", sdk.c_str(), nullptr);
    gst_harness_use_systemclock(h);
  }
  ~Harness() {
    gst_element_set_state(h->element, GST_STATE_NULL);
    watches.clear();
    gst_harness_teardown(h);
  }
  Watch& watch() {
    watches.emplace_back(h->element, "src", false);
    return watches.back();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // Takes `count` buffers off the harness's sink.
  void pull(int count) {
    for (int i = 0; i < count; ++i) gst_buffer_unref(gst_harness_pull(h));
  }
};

// A frame of another size renegotiates before its own buffer.
TEST(BrenvikSrcCaps, FollowTheFramesSize) {
  Settings env({{"BRENVIK_SIM_FPS", "0"},
                {"BRENVIK_SIM_FRAMES", "8"},
                {"BRENVIK_SIM_RESIZE_AT", "4"},
                {"BRENVIK_SIM_RESIZE_WIDTH", "41"},
                {"BRENVIK_SIM_RESIZE_HEIGHT", "30"}});
  Harness harness;
  g_object_set(harness.h->element, "keep-newest", FALSE, nullptr);
  Watch& pushed = harness.watch();
  gst_harness_play(harness.h);
  harness.pull(8);
  const std::vector<std::string> expected = {"caps 160x120 RGB", "buffer 57600",   "buffer 57600", "buffer 57600",
                                             "buffer 57600",     "caps 41x30 RGB", "buffer 3720",  "buffer 3720",
                                             "buffer 3720",      "buffer 3720"};  // 41 * 3 = 123 -> 124
  EXPECT_EQ(pushed.sequence(), expected);
}

// The latency query answers one frame interval as measured (the median of the last 16),
// and at most the queue's worth of them; a latency message told the pipeline once it was
// known. The simulator never hurries a frame after a late one, so that no interval is
// shorter than its 10 ms: a busy machine makes the median longer, never shorter.
TEST(BrenvikSrcLatency, OneMeasuredFrameIntervalToAQueueful) {
  TempDir dir;
  const fs::path timing = dir.path() / "timing.txt";
  Settings env({{"BRENVIK_SIM_FPS", "100"},
                {"BRENVIK_SIM_NO_CATCH_UP", "1"},
                {"BRENVIK_SIM_TIMING", timing.string()},
                {"BRENVIK_SIM_WIDTH", "16"},
                {"BRENVIK_SIM_HEIGHT", "8"}});
  Harness harness;
  g_object_set(harness.h->element, "queue-size", 8u, "num-buffers", 20, "keep-newest", FALSE, nullptr);
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(harness.h->element, bus);
  gst_harness_play(harness.h);
  harness.pull(20);
  GstQuery* query = gst_query_new_latency();
  ASSERT_TRUE(gst_element_query(harness.h->element, query));
  gboolean live;
  GstClockTime least, most;
  gst_query_parse_latency(query, &live, &least, &most);
  gst_query_unref(query);
  gst_element_set_state(harness.h->element, GST_STATE_NULL);  // every line of the timing file is written

  // The frames' intervals as the simulator handed them over (a busy machine delays some).
  std::vector<int64_t> intervals;
  std::map<uint64_t, HandedOver> frames = handedOver(timing);
  for (uint64_t n = 4; n < 20; ++n) intervals.push_back(frames[n].calledNs - frames[n - 1].calledNs);
  std::nth_element(intervals.begin(), intervals.begin() + 8, intervals.end());
  EXPECT_TRUE(live);
  EXPECT_NEAR(static_cast<double>(least), static_cast<double>(intervals[8]), 0.5e6);
  // Each interval is the simulator's 10 ms or more (times are whole microseconds).
  EXPECT_GE(*std::min_element(intervals.begin(), intervals.end()), 10000000 - 1000);
  EXPECT_GE(least, 9500000u);
  EXPECT_EQ(most, 8 * least);
  GstMessage* latency = gst_bus_pop_filtered(bus, GST_MESSAGE_LATENCY);
  EXPECT_NE(latency, nullptr);
  if (latency) gst_message_unref(latency);
  gst_element_set_bus(harness.h->element, nullptr);
  gst_object_unref(bus);
}

struct Property {
  const char* name;  // with '_' for '-'
  GType type;
  const char* defaultValue;  // as GValue turns it into text
  guint least, most;         // of an unsigned one
  bool writable;
};
void PrintTo(const Property& c, std::ostream* os) { *os << c.name; }

std::string asText(const GValue* value) {
  GValue text = G_VALUE_INIT;
  g_value_init(&text, G_TYPE_STRING);
  g_value_transform(value, &text);
  std::string result = g_value_get_string(&text) ? g_value_get_string(&text) : "(null)";
  g_value_unset(&text);
  return result;
}

class BrenvikSrcProperties : public ::testing::TestWithParam<Property> {};

// The element's interface: each property with its type, default, range and a description.
TEST_P(BrenvikSrcProperties, NameTypeDefaultAndRange) {
  const Property& c = GetParam();
  initGst();
  GstElement* element = gst_element_factory_make("brenviksrc", nullptr);
  ASSERT_NE(element, nullptr);
  std::string name = c.name;
  std::replace(name.begin(), name.end(), '_', '-');
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str());
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(G_PARAM_SPEC_VALUE_TYPE(spec), c.type);
  EXPECT_GT(strlen(g_param_spec_get_blurb(spec)), 20u);
  EXPECT_EQ((spec->flags & G_PARAM_WRITABLE) != 0, c.writable);
  EXPECT_EQ(asText(g_param_spec_get_default_value(spec)), c.defaultValue);
  if (c.type == G_TYPE_UINT) {
    EXPECT_EQ(G_PARAM_SPEC_UINT(spec)->minimum, c.least);
    EXPECT_EQ(G_PARAM_SPEC_UINT(spec)->maximum, c.most);
  }
  gst_object_unref(element);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrenvikSrcProperties,
                         ::testing::Values(Property{"sdk_path", G_TYPE_STRING, "(null)", 0, 0, true},
                                           Property{"queue_size", G_TYPE_UINT, "16", 1, 4096, true},
                                           Property{"keep_newest", G_TYPE_BOOLEAN, "TRUE", 0, 0, true},
                                           Property{"start_timeout", G_TYPE_UINT, "30000", 1, G_MAXUINT, true},
                                           Property{"stop_timeout", G_TYPE_UINT, "10000", 1, G_MAXUINT, true},
                                           Property{"frame_timeout", G_TYPE_UINT, "5000", 1, G_MAXUINT, true},
                                           Property{"unit_mode", G_TYPE_INT, "0", 0, 0, true},
                                           Property{"temp_low", G_TYPE_DOUBLE, "30.000000", 0, 0, true},
                                           Property{"temp_high", G_TYPE_DOUBLE, "44.000000", 0, 0, true},
                                           Property{"temp_reference", G_TYPE_DOUBLE, "37.000000", 0, 0, true},
                                           Property{"frames_received", G_TYPE_UINT64, "0", 0, 0, false},
                                           Property{"frames_lost", G_TYPE_UINT64, "0", 0, 0, false},
                                           Property{"frames_skipped", G_TYPE_UINT64, "0", 0, 0, false},
                                           Property{"num_buffers", G_TYPE_INT, "-1", 0, 0, true},
                                           Property{"do_timestamp", G_TYPE_BOOLEAN, "FALSE", 0, 0, true}),
                         RowName());

// ---- Frames that make no picture.

struct Skipped {
  const char* name;
  Environment env;
  bool buffersFlow;  // the other frames are pushed
};
void PrintTo(const Skipped& c, std::ostream* os) { *os << c.name; }

class BrenvikSrcSkips : public ::testing::TestWithParam<Skipped> {};

// Not pushed, counted in frames-skipped, and warned of once.
TEST_P(BrenvikSrcSkips, CountedAndWarnedOfOnce) {
  const Skipped& c = GetParam();
  Environment settings = {{"BRENVIK_SIM_FPS", "1000"}, {"BRENVIK_SIM_WIDTH", "16"}, {"BRENVIK_SIM_HEIGHT", "8"}};
  settings.insert(settings.end(), c.env.begin(), c.env.end());
  Settings env(settings);
  Pipeline p("brenviksrc name=src ! fakesink");
  Watch& pushed = p.watch("src", "src");
  ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const auto begin = Clock::now();
  while (p.count("frames-skipped") < 20 && msSince(begin) < 10000) std::this_thread::sleep_for(1ms);
  EXPECT_GE(p.count("frames-skipped"), 20u);
  p.set(GST_STATE_NULL);
  int warnings = 0;
  while (GstMessage* m = p.next(static_cast<GstMessageType>(GST_MESSAGE_WARNING | GST_MESSAGE_ERROR), 0)) {
    EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_WARNING) << errorText(m);
    warnings += GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING;
    gst_message_unref(m);
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(!pushed.buffers().empty(), c.buffersFlow);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrenvikSrcSkips,
                         ::testing::Values(Skipped{"another_c", {{"BRENVIK_SIM_CHANNELS", "5"}}, false},
                                           Skipped{"null_frames", {{"BRENVIK_SIM_NULL_EVERY", "2"}}, true},
                                           Skipped{"no_pixels", {{"BRENVIK_SIM_WIDTH", "0"}}, false},
                                           Skipped{"negative_width", {{"BRENVIK_SIM_WIDTH", "-4"}}, false}),
                         RowName());

// ---- Failures say why, and stopping never hangs.

enum class When { Open, Start, Playing, Stop };

struct Failure {
  const char* name;
  Environment env;
  const char* sdk;         // "sim"; "text" a file that is no library; "without_Start"; "relative";
                           // "taken" (another camera is open in this process)
  const char* properties;  // brenviksrc's, besides its sdk-path
  When when;               // what fails: going to READY, going to PLAYING, while playing, going to NULL
  int code;                // a GST_RESOURCE_ERROR; 0: no error at all
  const char* text;        // in the error's text; "library": the library's own message for that SDK
  int limitMs;             // from the state change to the error (for Stop: to NULL)
};
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class BrenvikSrcFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(BrenvikSrcFailures, ReportedWithinTheirLimits) {
  const Failure& c = GetParam();
  Settings env(c.env);
  TempDir dir;
  std::string sdk = kSim;
  if (std::string(c.sdk) == "text") {
    sdk = (dir.path() / "Brenvik.dll").string();
    writeFile(sdk, "This is not a library\n");
  } else if (std::string(c.sdk) == "without_Start") {
    sdk = (kVariants / "without_Start" / "Brenvik.dll").string();
  } else if (std::string(c.sdk) == "relative") {
    sdk = "Brenvik.dll";
  }
  BrenvikCamera* other = nullptr;
  char message[1024] = "";
  if (std::string(c.sdk) == "taken") {
    ASSERT_EQ(brenvik_camera_open(kSim.c_str(), &other, message, sizeof message), BRENVIK_OK) << message;
  } else if (std::string(c.text) == "library") {
    BrenvikCamera* camera = nullptr;
    EXPECT_NE(brenvik_camera_open(sdk.c_str(), &camera, message, sizeof message), BRENVIK_OK);
    brenvik_camera_close(camera);
  }
  const std::string expected = std::string(c.text) == "library" ? message : c.text;

  Pipeline p(std::string("brenviksrc name=src ") + c.properties + " ! fakesink");
  g_object_set(p.src, "sdk-path", sdk.c_str(), nullptr);
  Watch& pushed = p.watch("src", "src");
  auto begin = Clock::now();
  const GstStateChangeReturn played = p.set(c.when == When::Open ? GST_STATE_READY : GST_STATE_PLAYING);
  EXPECT_EQ(played == GST_STATE_CHANGE_FAILURE, c.when == When::Open || c.when == When::Start);
  if (c.when == When::Stop) {
    ASSERT_TRUE(pushed.waitFor(1));
    begin = Clock::now();
    EXPECT_EQ(p.set(GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  }
  GstMessage* error = p.next(GST_MESSAGE_ERROR, c.code ? c.limitMs + 2000 : 0);
  const int64_t tookMs = msSince(begin);
  brenvik_camera_close(other);
  if (c.code == 0) {
    EXPECT_EQ(error, nullptr) << errorText(error);
    if (error) gst_message_unref(error);
    EXPECT_LT(tookMs, c.limitMs);
    return;
  }
  ASSERT_NE(error, nullptr);
  GError* e = nullptr;
  const std::string text = errorText(error, &e);
  EXPECT_EQ(GST_MESSAGE_SRC(error), GST_OBJECT(p.src));
  gst_message_unref(error);
  EXPECT_TRUE(g_error_matches(e, GST_RESOURCE_ERROR, c.code)) << text;
  g_clear_error(&e);
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_FALSE(expected.empty());
  EXPECT_LT(tookMs, c.limitMs) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrenvikSrcFailures,
    ::testing::Values(
        Failure{"not_a_library", {}, "text", "", When::Open, GST_RESOURCE_ERROR_OPEN_READ, "library", 5000},
        Failure{
            "missing_entry_point", {}, "without_Start", "", When::Open, GST_RESOURCE_ERROR_OPEN_READ, "library", 5000},
        Failure{"relative_path",
                {},
                "relative",
                "",
                When::Open,
                GST_RESOURCE_ERROR_SETTINGS,
                "the SDK's path must be absolute",
                1000},
        Failure{"another_camera_open",
                {},
                "taken",
                "",
                When::Open,
                GST_RESOURCE_ERROR_BUSY,
                "a camera is open in this process already",
                1000},
        Failure{"hung_start",
                {{"BRENVIK_SIM_START_MS", "-1"}},
                "sim",
                "start-timeout=300",
                When::Start,
                GST_RESOURCE_ERROR_FAILED,
                "Start did not return within 300 ms",
                1300},
        Failure{"no_more_frames",
                {{"BRENVIK_SIM_FRAMES", "3"}, {"BRENVIK_SIM_FPS", "0"}},
                "sim",
                "frame-timeout=300",
                When::Playing,
                GST_RESOURCE_ERROR_READ,
                "No frame came from the camera for 300 ms",
                1300},
        Failure{"hung_stop",
                {{"BRENVIK_SIM_STOP_MS", "-1"}},
                "sim",
                "stop-timeout=300",
                When::Stop,
                GST_RESOURCE_ERROR_CLOSE,
                "Stop did not return within 300 ms",
                1300},
        // A create waiting for a frame that does not come is woken by the way to NULL, long
        // before its frame-timeout.
        Failure{"waiting_for_a_frame",
                {{"BRENVIK_SIM_FRAMES", "1"}},
                "sim",
                "frame-timeout=30000",
                When::Stop,
                0,
                "",
                1000}),
    RowName());

// ---- State cycles.

struct Cycle {
  const char* name;
  GstState through;
};
void PrintTo(const Cycle& c, std::ostream* os) { *os << c.name; }

class BrenvikSrcCycles : public ::testing::TestWithParam<Cycle> {};

// GStreamer stops and starts a source on every state cycle: each time the camera starts
// again, its frames are numbered from 0, and nothing fails.
TEST_P(BrenvikSrcCycles, HundredTimesFromFrameZero) {
  const Cycle& c = GetParam();
  Settings env(kSmallAtFullSpeed);
  Pipeline p("brenviksrc name=src keep-newest=false ! fakesink");
  Watch& pushed = p.watch("src", "src");
  for (int i = 0; i < 100; ++i) {
    pushed.nextCycle();
    ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE) << "cycle " << i;
    ASSERT_TRUE(pushed.waitFor(3)) << "cycle " << i;
    ASSERT_EQ(p.set(c.through), GST_STATE_CHANGE_SUCCESS) << "cycle " << i;
  }
  std::map<int, std::vector<uint64_t>> numbers;
  for (const Seen& s : pushed.buffers()) numbers[s.cycle].push_back(s.offset);
  ASSERT_EQ(numbers.size(), 100u);
  for (const auto& [cycle, offsets] : numbers)
    EXPECT_EQ(std::vector<uint64_t>(offsets.begin(), offsets.begin() + 3), (std::vector<uint64_t>{0, 1, 2}))
        << "cycle " << cycle;
  GstMessage* error = p.next(GST_MESSAGE_ERROR, 0);
  EXPECT_EQ(error, nullptr) << errorText(error);
  if (error) gst_message_unref(error);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrenvikSrcCycles,
                         ::testing::Values(Cycle{"through_ready", GST_STATE_READY},
                                           Cycle{"through_null", GST_STATE_NULL}),
                         RowName());

struct Pause {
  const char* name;
  int holdAfterStartMs;  // the thread that started the camera is held this long after Start returned
};
void PrintTo(const Pause& c, std::ostream* os) { *os << c.name; }

class BrenvikSrcPause : public ::testing::TestWithParam<Pause> {};

// Frames that come while the pipeline is paused have no running time to be shown at: they
// are not pushed, and the gap they leave is a DISCONT buffer, later than all before it.
// The first buffer is held on its way until the pipeline has paused, so that the element
// takes no frame promptly before the pause: its start time is then as late as the thread
// that started the camera was held.
TEST_P(BrenvikSrcPause, FramesWhilePausedAreAGap) {
  const Pause& c = GetParam();
  Settings env({{"BRENVIK_SIM_FPS", "100"}, {"BRENVIK_SIM_WIDTH", "16"}, {"BRENVIK_SIM_HEIGHT", "8"}});
  Pipeline p("brenviksrc name=src keep-newest=false queue-size=4096 ! fakesink");
  Watch& pushed = p.watch("src", "src");
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
  } gate;
  GstPad* pad = gst_element_get_static_pad(p.src, "src");
  const gulong probe = gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        Gate* g = static_cast<Gate*>(data);
        std::unique_lock<std::mutex> hold(g->lock);
        g->opened.wait(hold, [g] { return g->open; });
        return GST_PAD_PROBE_OK;
      },
      &gate, nullptr);
  holdAfterStartMs = c.holdAfterStartMs;
  const GstStateChangeReturn played = p.set(GST_STATE_PLAYING);
  holdAfterStartMs = 0;
  ASSERT_NE(played, GST_STATE_CHANGE_FAILURE);
  const bool first = pushed.waitFor(1);
  p.set(GST_STATE_PAUSED);
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
  }
  gate.opened.notify_all();
  gst_pad_remove_probe(pad, probe);
  gst_object_unref(pad);
  ASSERT_TRUE(first);
  const uint64_t received = p.count("frames-received");
  const auto begin = Clock::now();
  while (p.count("frames-received") < received + 10 && msSince(begin) < 10000) std::this_thread::sleep_for(1ms);
  const uint64_t beforePlaying = p.count("frames-received");  // every frame numbered below came while paused
  pushed.nextCycle();
  ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(pushed.waitFor(2));
  const std::vector<Seen> buffers = pushed.buffers();
  EXPECT_EQ(buffers[0].cycle, 0);
  EXPECT_EQ(buffers[1].cycle, 1);
  EXPECT_GE(buffers[1].offset, beforePlaying);
  EXPECT_GE(buffers[1].offset, buffers[0].offset + 10);
  EXPECT_TRUE(buffers[1].discont);
  // The running time resumes where the pipeline paused: it never goes back.
  for (size_t i = 1; i < buffers.size(); ++i) EXPECT_GE(buffers[i].pts, buffers[i - 1].pts) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, BrenvikSrcPause,
                         ::testing::Values(Pause{"promptly_started", 0},
                                           // Longer than the pause: every frame of it would seem
                                           // to come after PLAYING, were times compared.
                                           Pause{"held_after_start", 1000}),
                         RowName());

}  // namespace
