// brenviksrc's cost per frame against the plainest consumer of the camera library, and
// the time from the SDK's handler to the sink, on the simulated camera.
//
// Per frame: the camera's queue is filled first (the simulator at full speed, one picture
// rendered once), then drained: by `brenviksrc ! fakesink`, and by a loop of
// brenvik_camera_wait_frame and one memcpy of the frame into a buffer. Each side's figure
// is the median of its frames' times, from one frame's end to the next's (at the sink's
// pad, and in the loop), so that a frame the machine's other processes interrupted does
// not count against either. Latency: the simulator at 60 frames a second into
// `brenviksrc ! fakesink`, from the simulator's call of the handler to the buffer's
// arrival at the sink.
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brenvik_camera.h"

namespace {

const int kRepetitions = 15;

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median time a frame took, from the times its frames ended at.
double medianFrameNs(const std::vector<int64_t>& endedAt) {
  std::vector<double> took;
  for (size_t i = 1; i < endedAt.size(); ++i) took.push_back(static_cast<double>(endedAt[i] - endedAt[i - 1]));
  return median(took);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void simulate(int32_t a, int32_t b, int64_t frames, int fps, const char* timing = nullptr) {
  setenv("BRENVIK_SIM_WIDTH", std::to_string(a).c_str(), 1);
  setenv("BRENVIK_SIM_HEIGHT", std::to_string(b).c_str(), 1);
  setenv("BRENVIK_SIM_CHANNELS", "3", 1);
  setenv("BRENVIK_SIM_FRAMES", std::to_string(frames).c_str(), 1);
  setenv("BRENVIK_SIM_FPS", std::to_string(fps).c_str(), 1);
  setenv("BRENVIK_SIM_REPEAT", "1000000000", 1);
  if (timing)
    setenv("BRENVIK_SIM_TIMING", timing, 1);
  else
    unsetenv("BRENVIK_SIM_TIMING");
}

uint64_t received(BrenvikCamera* camera) {
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  return counts.received;
}

// ns a frame: `frames` queued frames taken and copied once each.
double drainWithLibrary(int32_t a, int32_t b, int frames) {
  simulate(a, b, frames, 0);
  BrenvikCamera* camera = nullptr;
  char message[512];
  if (brenvik_camera_open(BRENVIK_BENCH_SIM, &camera, message, sizeof message) != BRENVIK_OK) {
    fprintf(stderr, "%s\n", message);
    exit(1);
  }
  brenvik_camera_set_queue(camera, static_cast<uint32_t>(frames), 0);
  brenvik_camera_start(camera, 10000, nullptr);
  while (received(camera) < static_cast<uint64_t>(frames)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<unsigned char> copy(static_cast<size_t>(a) * b * 3);
  std::vector<int64_t> endedAt(static_cast<size_t>(frames) + 1);
  endedAt[0] = steadyNs();
  for (int i = 0; i < frames; ++i) {
    BrenvikFrame frame;
    if (brenvik_camera_wait_frame(camera, 1000, &frame) != BRENVIK_OK) exit(1);
    std::memcpy(copy.data(), frame.data, copy.size());
    endedAt[static_cast<size_t>(i) + 1] = steadyNs();
  }
  if (copy[copy.size() / 2] == 1 && copy[0] == 2) puts("");  // the copies are used
  brenvik_camera_stop(camera, 10000);
  brenvik_camera_close(camera);
  return medianFrameNs(endedAt);
}

// The sink's first buffer waits until the camera has queued every frame; then the rest go
// through as fast as they can, each noting when it reached the sink (on the streaming
// thread, a clock read and a store: the least a probe can cost).
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  std::vector<int64_t> endedAt;
  std::atomic<size_t> seen{0};  // published with the times before it
};

GstPadProbeReturn onDrained(GstPad*, GstPadProbeInfo*, gpointer data) {
  Gate* g = static_cast<Gate*>(data);
  size_t seen = g->seen.load(std::memory_order_relaxed);
  if (seen == 0) {
    std::unique_lock<std::mutex> hold(g->lock);
    g->changed.wait(hold, [g] { return g->open; });
  }
  if (seen < g->endedAt.size()) g->endedAt[seen++] = steadyNs();
  g->seen.store(seen, std::memory_order_release);
  return GST_PAD_PROBE_OK;
}

GstElement* pipelineOf(const std::string& line) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
  if (pipeline == nullptr) {
    fprintf(stderr, "%s: %s\n", line.c_str(), error->message);
    exit(1);
  }
  return pipeline;
}

void waitForEos(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                             static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (m == nullptr || GST_MESSAGE_TYPE(m) != GST_MESSAGE_EOS) {
    fprintf(stderr, "the pipeline did not end\n");
    exit(1);
  }
  gst_message_unref(m);
  gst_object_unref(bus);
}

double drainWithElement(int32_t a, int32_t b, int frames) {
  simulate(a, b, frames, 0);
  GstElement* pipeline = pipelineOf(std::string("brenviksrc name=src sdk-path=") + BRENVIK_BENCH_SIM +
                                    " keep-newest=false queue-size=" + std::to_string(frames) +
                                    " num-buffers=" + std::to_string(frames) + " ! fakesink name=sink");
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  Gate gate;
  gate.endedAt.resize(static_cast<size_t>(frames));
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onDrained, &gate, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  for (guint64 got = 0; got < static_cast<guint64>(frames);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_object_get(src, "frames-received", &got, nullptr);
  }
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  waitForEos(pipeline);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_object_unref(src);
  gst_object_unref(pipeline);
  // The first buffer was held at the gate: the others were drained after it opened.
  gate.endedAt.resize(gate.seen.load(std::memory_order_acquire));
  return medianFrameNs(gate.endedAt);
}

// ms from the simulator's call of the handler to each buffer's arrival at the sink.
struct Arrivals {
  std::mutex lock;
  std::map<uint64_t, int64_t> atSinkNs;
};

GstPadProbeReturn onArrival(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const int64_t now = steadyNs();
  Arrivals* arrivals = static_cast<Arrivals*>(data);
  std::lock_guard<std::mutex> hold(arrivals->lock);
  arrivals->atSinkNs[GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info))] = now;
  return GST_PAD_PROBE_OK;
}

std::vector<double> handlerToSinkMs(int32_t a, int32_t b, int frames) {
  char timing[] = "/tmp/brenvik-gst-bench-XXXXXX";
  const int fd = mkstemp(timing);
  if (fd < 0) exit(1);
  simulate(a, b, -1, 60, timing);
  GstElement* pipeline = pipelineOf(std::string("brenviksrc sdk-path=") + BRENVIK_BENCH_SIM +
                                    " num-buffers=" + std::to_string(frames) + " ! fakesink name=sink");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  Arrivals arrivals;
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onArrival, &arrivals, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  waitForEos(pipeline);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  // The simulator numbers its frames across the process's starts; the file is this run's.
  std::vector<double> ms;
  std::ifstream file(timing);
  std::string line, event;
  long long first = -1;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    long long number, calledUs;
    if (!(fields >> event >> number >> calledUs) || event != "frame") continue;
    if (first < 0) first = number;
    const uint64_t ours = static_cast<uint64_t>(number - first);
    if (arrivals.atSinkNs.count(ours))
      ms.push_back(static_cast<double>(arrivals.atSinkNs[ours] - calledUs * 1000) / 1e6);
  }
  if (ms.empty()) {
    fprintf(stderr, "no frame reached the sink\n");
    exit(1);
  }
  close(fd);
  unlink(timing);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  GError* error = nullptr;
  GstPlugin* plugin = gst_plugin_load_file(BRENVIK_BENCH_PLUGIN, &error);
  if (plugin == nullptr) {
    fprintf(stderr, "the plugin does not load: %s\n", error->message);
    return 1;
  }
  gst_object_unref(plugin);

  printf("per frame, %d repetitions, medians: brenviksrc ! fakesink against wait_frame and a memcpy\n", kRepetitions);
  const struct {
    int32_t a, b;
    int frames;
  } sizes[] = {{160, 120, 256}, {1280, 1024, 50}};
  for (const auto& s : sizes) {
    std::vector<double> library, element;
    for (int r = 0; r < kRepetitions; ++r) {
      library.push_back(drainWithLibrary(s.a, s.b, s.frames));
      element.push_back(drainWithElement(s.a, s.b, s.frames));
    }
    printf("%d x %d x 3: brenviksrc %.2f us, wait_frame + memcpy %.2f us, ratio %.2f\n", s.a, s.b,
           median(element) / 1e3, median(library) / 1e3, median(element) / median(library));
  }
  printf("handler to sink, 60 frames a second, 600 frames:\n");
  for (const auto& s : sizes) {
    const std::vector<double> ms = handlerToSinkMs(s.a, s.b, 600);
    printf("%d x %d x 3: median %.3f ms, 99th percentile %.3f ms (%zu frames)\n", s.a, s.b, median(ms),
           percentile(ms, 0.99), ms.size());
  }
  return 0;
}
