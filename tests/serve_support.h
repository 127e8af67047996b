#pragma once
// What brenvik_serve's tests share: the server as a process of its own on a port the
// system picks, RTSP clients in this process (GStreamer's rtspsrc into an appsink) and
// in others (gst-launch-1.0), and plain sockets for requests no client would send.
// Everything a streaming thread hands the test goes through appsink, whose queue the
// test pulls from; the server's standard error is read by a thread of the test's own and
// handed over under a std::mutex.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "faults_posix.h"

const fs::path kServe = BRENVIK_SERVE;

inline void initGst() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The sanitizers' settings for a child built with them, as gst_sanitizers.cpp sets them
// for the tests' own process: GLib and GStreamer are not built with a sanitizer.
inline Environment sanitizerSettings(const fs::path& scratch) {
  Environment env;
#if defined(__SANITIZE_THREAD__)
  const char* tsan = std::getenv("TSAN_OPTIONS");
  env.push_back({"TSAN_OPTIONS", std::string(tsan ? tsan : "") + ":ignore_noninstrumented_modules=1"});
#endif
#if defined(__SANITIZE_ADDRESS__)
  writeFile(scratch / "lsan.supp", "leak:_dl_init\n");
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0"});
  env.push_back({"LSAN_OPTIONS", "suppressions=" + (scratch / "lsan.supp").string()});
#endif
  (void)scratch;
  return env;
}

// A program run as a process of its own, what it writes to standard output and error read
// as it comes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const Environment& env) {
    std::vector<std::string> settings = childSettings(env);
    std::vector<char*> envp;
    for (std::string& s : settings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) return;
    const int null = open("/dev/null", O_RDWR);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Killed with the thread that started it, so that a test process that dies (a
      // sanitizer's report ends it at once) leaves no server behind. Children are started
      // from the test's main thread.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(null, 0);
      dup2(ends[1], 1);
      dup2(ends[1], 2);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(null);
    close(ends[1]);
    reader_ = std::thread([this, fd = ends[0]] {
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> hold(lock_);
        if (got <= 0) {
          closed_ = true;
          changed_.notify_all();
          break;
        }
        output_.append(buffer, static_cast<size_t>(got));
        changed_.notify_all();
      }
      close(fd);
    });
  }
  ~Child() {
    if (pid_ > 0 && code_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits until what the program wrote matches `pattern`: the match's first group (the
  // whole match without one), or empty when it did not come in time.
  std::string waitFor(const std::string& pattern, int timeoutMs = 20000) {
    const std::regex re(pattern);
    std::smatch found;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                      [&] { return std::regex_search(output_, found, re) || closed_; });
    if (!std::regex_search(output_, found, re)) return std::string();
    return found[found.size() > 1 ? 1 : 0].str();
  }
  // What it wrote to standard output and error, so far.
  std::string output() {
    std::lock_guard<std::mutex> hold(lock_);
    return output_;
  }
  // How often `text` is in what it wrote.
  int count(const std::string& text) {
    const std::string all = output();
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  void signal(int number) { kill(pid_, number); }
  // Waits for the process to end: its exit code, negative for a signal; kRunning when it
  // did not end within the time.
  int wait(int timeoutMs = 30000) {
    if (code_ != kRunning) return code_;
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        if (reader_.joinable()) reader_.join();
        return code_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return kRunning;
  }
  static constexpr int kRunning = -1000;

 private:
  pid_t pid_ = -1;
  int code_ = kRunning;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
};

// brenvik_serve on a port the system picks, against the simulator (its calls traced), with
// `args` after --port and --sdk.
class Serving {
 public:
  Serving(const std::vector<std::string>& args, Environment env = {}) {
    env.push_back({"BRENVIK_SIM_TRACE", trace().string()});
    for (const auto& setting : sanitizerSettings(scratch_.path())) env.push_back(setting);
    std::vector<std::string> all = {"--port", "0", "--sdk", kSim()};
    all.insert(all.end(), args.begin(), args.end());
    child_ = std::make_unique<Child>(kServe.string(), all, env);
    url_ = child_->waitFor("serving (rtsp://[^ ]+)");
  }
  static std::string kSim() { return fs::path(BRENVIK_SIM).string(); }
  fs::path trace() const { return scratch_.path() / "trace.txt"; }
  // How often the simulator's `call` (Start, Stop) was made.
  int calls(const std::string& call) const {
    std::istringstream lines(readFile(trace()));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line == call;
    return n;
  }
  const std::string& url() const { return url_; }
  int port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }
  Child& process() { return *child_; }
  // Asks it to end, as Ctrl-C does; its exit code.
  int end(int timeoutMs = 30000) {
    child_->signal(SIGTERM);
    return child_->wait(timeoutMs);
  }

 private:
  TempDir scratch_;
  std::unique_ptr<Child> child_;
  std::string url_;
};

// One frame as a client received it.
struct Received {
  int width = 0, height = 0;
  std::string format, bytes;  // rows packed, without padding
};

// An RTSP client in this process: rtspsrc into an appsink, for `encoding` "h264" (decoded
// to RGB) or "raw" (as the depayloader gives it); `options` are rtspsrc's further ones.
class Client {
 public:
  Client(const std::string& url, const std::string& encoding, const std::string& options = "protocols=tcp") {
    initGst();
    const std::string tail =
        encoding == "raw" ? "rtpvrawdepay" : "rtph264depay ! avdec_h264 ! videoconvert ! video/x-raw,format=RGB";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(("rtspsrc location=" + url + " latency=0 " + options + " ! " + tail +
                                  " ! appsink name=sink sync=false max-buffers=1000")
                                     .c_str(),
                                 &error);
    if (pipeline_ == nullptr) {
      ADD_FAILURE() << (error ? error->message : "no pipeline");
      g_clear_error(&error);
      return;
    }
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~Client() { stop(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The next `count` frames, each within `timeoutMs`; fewer when they do not come.
  std::vector<Received> frames(size_t count, int timeoutMs = 20000) {
    std::vector<Received> got;
    while (sink_ != nullptr && got.size() < count) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), timeoutMs * GST_MSECOND);
      if (sample == nullptr) break;
      got.push_back(unpack(sample));
      gst_sample_unref(sample);
    }
    return got;
  }
  // The first error on the pipeline's bus, waiting up to `timeoutMs` for one; empty if none.
  std::string error(int timeoutMs = 0) {
    if (pipeline_ == nullptr) return "no pipeline";
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, timeoutMs * GST_MSECOND, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (m == nullptr) return std::string();
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    std::string text = e->message;
    g_clear_error(&e);
    gst_message_unref(m);
    return text;
  }
  // Whether the stream ended (EOS, or an error: the server went away) within `timeoutMs`,
  // the frames still waiting taken and dropped (appsink lets EOS through after them).
  bool ended(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!error().empty() || gst_app_sink_is_eos(GST_APP_SINK(sink_))) return true;
      if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 50 * GST_MSECOND))
        gst_sample_unref(sample);
    }
    return false;
  }
  void stop() {
    if (pipeline_ == nullptr) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(sink_);
    gst_object_unref(pipeline_);
    pipeline_ = sink_ = nullptr;
  }

 private:
  static Received unpack(GstSample* sample) {
    Received r;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return r;
    r.width = GST_VIDEO_INFO_WIDTH(&info);
    r.height = GST_VIDEO_INFO_HEIGHT(&info);
    r.format = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return r;
    const size_t row = static_cast<size_t>(GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0)) * r.width;
    for (int y = 0; y < r.height; ++y)
      r.bytes.append(static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                         static_cast<size_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                     row);
    gst_video_frame_unmap(&frame);
    return r;
  }

  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
};

// A plain TCP connection to the server, for requests written by hand.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool open() const { return fd_ >= 0; }

  // Sends all of `bytes`; false when the server closed the connection first.
  bool send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // The status line and headers of the next response ("RTSP/1.0 200 OK\r\n...\r\n\r\n"),
  // read within `timeoutMs`; what came, or empty, when the server answered nothing or
  // closed the connection. Interleaved data before it is passed over.
  std::string response(int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t start = buffer_.find("RTSP/1.0 ");
      const size_t end = start == std::string::npos ? start : buffer_.find("\r\n\r\n", start);
      if (end != std::string::npos) {
        std::string head = buffer_.substr(start, end + 4 - start);
        buffer_.erase(0, end + 4);
        return head;
      }
      if (!readSome(deadline)) return std::string();
    }
  }
  // Whether at least `bytes` of interleaved RTP data ("$" frames) come within `timeoutMs`.
  bool interleaved(size_t bytes, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer_.size() < bytes || buffer_[0] != '$')
      if (!readSome(deadline)) return false;
    return true;
  }

 private:
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p = {fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
};

// The status code of a response's first line: 200, 401, ...; 0 for none.
inline int statusOf(const std::string& response) {
  return response.rfind("RTSP/1.0 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

// The value of a response's header `name` ("Session"), up to a ";"; empty without one.
// Plain string search: threads of a test call it at once, and std::regex's use of the
// locale (libstdc++'s ctype cache, not built with ThreadSanitizer) is reported as a race.
inline std::string headerOf(const std::string& response, const std::string& name) {
  const std::string line = "\r\n" + name + ": ";
  const size_t at = response.find(line);
  if (at == std::string::npos) return std::string();
  const size_t start = at + line.size();
  return response.substr(start, response.find_first_of(";\r", start) - start);
}
