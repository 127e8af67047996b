// brenvik_serve on loopback, against the simulated camera: the time from the SDK's frame
// handler to the client's buffer, and the server's processor time for each client added.
//
// Latency: the server (a process of its own) serves 640 x 512 x 3 frames at 30 a second;
// one client in this process (rtspsrc latency=0 over TCP, then the depayloader, and for
// H.264 the decoder) notes when each frame's buffer leaves the depayloader and the decoder,
// with the RTP timestamp it came in. The simulator notes when it called the handler for
// each frame (BRENVIK_SIM_TIMING). RTP timestamps are the frames' handler times on a 90 kHz
// clock from an unknown origin: the first frame received is matched to the handler call,
// among the last ten before it arrived, on which the most frames' RTP times, counted from
// the first's, land (within 1 ms; frames are 33 ms apart); at least 95 % must.
//
// Processor time: the server's user and system time (/proc/PID/stat) over 20 s with 1, 2
// and 4 clients (raw over TCP, H.264 over UDP, as the README has them), 640 x 512 x 3 at 9
// frames a second, and what each client added to the first, on average. The simulator runs
// in the server's process: it renders one picture and hands it over again and again.
//
// With --moving the simulator renders a new picture for every frame instead: x264 then
// encodes a scene that changes, as a real camera's does, rather than the same picture
// again (whose later frames are nearly empty); the server's time then includes the
// rendering, which is the same for any number of clients.
#include <fcntl.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

int64_t steadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// brenvik_serve as a process of its own, on a port the system picks.
struct Served {
  pid_t pid = -1;
  std::string url;
};

// moving: a new picture for every frame, not one over and over.
Served serve(const std::string& encoding, int fps, const std::string& timing, bool moving) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "BRENVIK_SIM_", 12) != 0) env.push_back(*e);
  for (const std::string& s : {std::string("BRENVIK_SIM_WIDTH=640"), std::string("BRENVIK_SIM_HEIGHT=512"),
                               std::string("BRENVIK_SIM_CHANNELS=3"), "BRENVIK_SIM_FPS=" + std::to_string(fps)})
    env.push_back(s);
  if (!timing.empty()) env.push_back("BRENVIK_SIM_TIMING=" + timing);
  // One picture, rendered once, so that the simulator's drawing is no part of the server's
  // time; or, with --moving, a new one for every frame.
  env.push_back(moving ? "BRENVIK_SIM_REPEAT=1" : "BRENVIK_SIM_REPEAT=1000000000");
  std::vector<std::string> words = {BRENVIK_BENCH_SERVE, "--port", "0",        "--sdk", BRENVIK_BENCH_SIM,
                                    "--encoding",        encoding, "--status", "0"};
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  int ends[2];
  if (pipe(ends) != 0) exit(1);
  Served served;
  served.pid = fork();
  if (served.pid == 0) {
    dup2(ends[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(ends[1]);
  FILE* err = fdopen(ends[0], "r");
  char line[1024];
  if (fgets(line, sizeof line, err) != nullptr) {
    std::cmatch found;
    if (std::regex_search(line, found, std::regex("serving (rtsp://[^ ]+)"))) served.url = found[1];
  }
  // The rest of its standard error is read and dropped, so that it never blocks on it.
  std::thread([err] {
    char rest[1024];
    while (fgets(rest, sizeof rest, err) != nullptr) {
    }
    fclose(err);
  }).detach();
  if (served.url.empty()) {
    fprintf(stderr, "brenvik_serve did not start\n");
    exit(1);
  }
  return served;
}

void end(const Served& served) {
  kill(served.pid, SIGTERM);
  waitpid(served.pid, nullptr, 0);
}

// The server's processor time so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

GstElement* client(const std::string& url, const std::string& encoding, const std::string& protocols, bool decode) {
  std::string line = "rtspsrc location=" + url + " latency=0 protocols=" + protocols + " ! ";
  if (encoding == "raw")
    line += "rtpvrawdepay name=depay ! fakesink sync=false";
  else
    line += std::string("rtph264depay name=depay ! ") + (decode ? "avdec_h264 name=decoder ! " : "") +
            "fakesink sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(line.c_str(), &error);
  if (pipeline == nullptr) {
    fprintf(stderr, "%s: %s\n", line.c_str(), error->message);
    exit(1);
  }
  return pipeline;
}

// What the client saw of each frame: its RTP time, when it left the depayloader, and when
// its picture left the decoder.
struct Arrivals {
  std::mutex lock;
  uint32_t lastRtp = 0;  // of the packet being depayloaded
  struct Frame {
    uint32_t rtp;
    int64_t depayedUs, decodedUs;
  };
  std::map<GstClockTime, Frame> byPts;
};

GstPadProbeReturn onPacket(GstPad*, GstPadProbeInfo* info, gpointer data) {
  Arrivals* a = static_cast<Arrivals*>(data);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
    std::lock_guard<std::mutex> hold(a->lock);
    a->lastRtp = gst_rtp_buffer_get_timestamp(&rtp);
    gst_rtp_buffer_unmap(&rtp);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDepayed(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const int64_t now = steadyUs();
  Arrivals* a = static_cast<Arrivals*>(data);
  std::lock_guard<std::mutex> hold(a->lock);
  a->byPts[GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info))] = {a->lastRtp, now, -1};
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDecoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const int64_t now = steadyUs();
  Arrivals* a = static_cast<Arrivals*>(data);
  std::lock_guard<std::mutex> hold(a->lock);
  auto at = a->byPts.find(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
  if (at != a->byPts.end()) at->second.decodedUs = now;
  return GST_PAD_PROBE_OK;
}

void probe(GstElement* pipeline, const char* element, const char* pad, GstPadProbeCallback callback, Arrivals* a) {
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), element);
  GstPad* p = gst_element_get_static_pad(e, pad);
  gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, callback, a, nullptr);
  gst_object_unref(p);
  gst_object_unref(e);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The handler's call for each frame number, in µs, from the simulator's timing file.
std::vector<int64_t> handlerTimes(const std::string& file) {
  std::ifstream in(file);
  std::vector<int64_t> times;
  std::string event;
  long long number, us;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    if (fields >> event >> number >> us && event == "frame") times.push_back(us);
  }
  return times;
}

// The handler call that a frame received with RTP time `rtp` came from, given that the
// first one received (`rtp0`) came from call `first`; -1 when none is within 1 ms (the
// handler's time and the simulator's note of it may lie a preemption apart).
int64_t callFor(const std::vector<int64_t>& calls, size_t first, uint32_t rtp0, uint32_t rtp) {
  const int64_t expected = calls[first] + static_cast<int64_t>(static_cast<uint32_t>(rtp - rtp0)) * 1000000 / 90000;
  auto at = std::lower_bound(calls.begin(), calls.end(), expected - 1000);
  return at != calls.end() && *at <= expected + 1000 ? *at : -1;
}

void latency(const std::string& encoding, bool moving) {
  char timing[] = "/tmp/brenvik-serve-bench-XXXXXX";
  const int fd = mkstemp(timing);
  if (fd < 0) exit(1);
  close(fd);
  const int kFrames = 300;
  const Served served = serve(encoding, 30, timing, moving);
  GstElement* pipeline = client(served.url, encoding, "tcp", encoding == "h264");
  Arrivals arrivals;
  probe(pipeline, "depay", "sink", onPacket, &arrivals);
  probe(pipeline, "depay", "src", onDepayed, &arrivals);
  if (encoding == "h264") probe(pipeline, "decoder", "src", onDecoded, &arrivals);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  for (size_t got = 0; got < kFrames + 30;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> hold(arrivals.lock);
    got = arrivals.byPts.size();
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  end(served);

  // The first 30 frames are passed over: the client's start.
  std::vector<Arrivals::Frame> frames;
  for (const auto& [pts, frame] : arrivals.byPts) frames.push_back(frame);
  frames.erase(frames.begin(), frames.begin() + 30);
  const std::vector<int64_t> calls = handlerTimes(timing);
  unlink(timing);
  // The first frame received came from one of the last calls before it arrived: the one
  // that the most frames agree with.
  const size_t newest = std::upper_bound(calls.begin(), calls.end(), frames[0].depayedUs) - calls.begin();
  size_t first = 0, agreeing = 0;
  for (size_t candidate = newest >= 10 ? newest - 10 : 0; candidate < newest; ++candidate) {
    size_t n = 0;
    for (const Arrivals::Frame& f : frames) n += callFor(calls, candidate, frames[0].rtp, f.rtp) >= 0;
    if (n > agreeing) first = candidate, agreeing = n;
  }
  if (agreeing * 100 < frames.size() * 95) {
    fprintf(stderr, "%s: the frames received do not match the handler's calls\n", encoding.c_str());
    exit(1);
  }
  std::vector<double> depayed, decoded;
  for (const Arrivals::Frame& f : frames) {
    const int64_t call = callFor(calls, first, frames[0].rtp, f.rtp);
    if (call < 0) continue;
    depayed.push_back(static_cast<double>(f.depayedUs - call) / 1000.0);
    if (f.decodedUs >= 0) decoded.push_back(static_cast<double>(f.decodedUs - call) / 1000.0);
  }
  printf("%-5s handler to the depayloaded frame, ms: median %.2f, 99th percentile %.2f (%zu of %zu frames matched)\n",
         encoding.c_str(), percentile(depayed, 0.5), percentile(depayed, 0.99), depayed.size(), frames.size());
  if (!decoded.empty())
    printf("%-5s handler to the decoded picture, ms:  median %.2f, 99th percentile %.2f (%zu frames)\n",
           encoding.c_str(), percentile(decoded, 0.5), percentile(decoded, 0.99), decoded.size());
}

void processorTime(const std::string& encoding, const std::string& protocols, bool moving) {
  const int kSeconds = 20;
  double first = 0, last = 0;
  for (int count : {1, 2, 4}) {
    const Served served = serve(encoding, 9, "", moving);
    std::vector<GstElement*> clients;
    for (int i = 0; i < count; ++i) {
      clients.push_back(client(served.url, encoding, protocols, false));
      gst_element_set_state(clients.back(), GST_STATE_PLAYING);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // every client playing
    const double before = cpuSeconds(served.pid);
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const double used = cpuSeconds(served.pid) - before;
    for (GstElement* c : clients) {
      gst_element_set_state(c, GST_STATE_NULL);
      gst_object_unref(c);
    }
    end(served);
    const double share = used / kSeconds * 100.0;
    printf("%-5s %d client%s (%s): server %.1f %% of a core\n", encoding.c_str(), count, count == 1 ? " " : "s",
           protocols.c_str(), share);
    if (count == 1) first = share;
    last = share;
  }
  printf("%-5s each client added: %.2f %% of a core\n", encoding.c_str(), (last - first) / 3);
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  const bool moving = argc > 1 && std::strcmp(argv[1], "--moving") == 0;
  printf("%s\n", moving ? "a new picture for every frame" : "one picture, over and over");
  for (const char* encoding : {"raw", "h264"}) latency(encoding, moving);
  processorTime("raw", "tcp", moving);
  processorTime("h264", "udp", moving);
  return 0;
}
