// brenvik_serve end to end: the built command against the simulator, with RTSP clients on
// loopback. Every server listens on a port the system picks.
#include <random>

#include "serve_support.h"

namespace {

// Passed to the simulator as BRENVIK_SIM_REPEAT by camera(), so any check that compares bytes can
// build its expected frame once and use it for every frame.
const char kRepeat[] = "1000000000";  // every frame shows the simulator's picture 0
// The frame size these tests expect when they set no BRENVIK_SIM_WIDTH or _HEIGHT. kWidth *
// kHeight * 3 = 160 * 120 * 3 = 57600 bytes is the size of one RGB frame, which the
// interleaved-data checks wait for.
const int kWidth = 160, kHeight = 120;

// Every server's simulator runs at 30 fps and repeats one picture. A test's own settings in `more`
// are appended after these two, for example the width and height of an H.264 row.
Environment camera(Environment more = {}) {
  Environment env = {{"BRENVIK_SIM_FPS", "30"}, {"BRENVIK_SIM_REPEAT", kRepeat}};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// ---- What clients receive.

struct H264Row {
  const char* name;
  int width, height;                // the camera's
  int decodedWidth, decodedHeight;  // what a client decodes
};
// Runs its test once for each H264Row given to INSTANTIATE_TEST_SUITE_P.
class ServeH264 : public ::testing::TestWithParam<H264Row> {};

TEST_P(ServeH264, AClientDecodesFramesOfTheCamerasSize) {
  const H264Row& row = GetParam();
  initGst();
  // gst_element_factory_find returns a new reference or null. A found factory is released at once,
  // because only its presence matters.
  if (GstElementFactory* decoder = gst_element_factory_find("avdec_h264"))
    gst_object_unref(decoder);
  else
    GTEST_SKIP() << "no H.264 decoder (Debian: gstreamer1.0-libav)";
  // Only the size changes from row to row. Frame rate and repetition come from camera().
  Serving server({}, camera({{"BRENVIK_SIM_WIDTH", std::to_string(row.width)},
                             {"BRENVIK_SIM_HEIGHT", std::to_string(row.height)}}));
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  Client client(server.url(), "h264");
  // frames() stops at the first pull that times out, so a stream that stalls after a few frames
  // fails the size check below and does not block the test.
  const std::vector<Received> frames = client.frames(10);
  ASSERT_EQ(frames.size(), 10u) << client.error() << server.process().output();
  for (const Received& frame : frames) {
    EXPECT_EQ(frame.width, row.decodedWidth);
    EXPECT_EQ(frame.height, row.decodedHeight);
  }
  // The simulator's picture, within what the encoding loses.
  if (row.width == row.decodedWidth && row.height == row.decodedHeight) {
    // Three channels, to match the RGB caps the client's videoconvert produces. Picture 0, because
    // every frame repeats it.
    const std::string expected = rendered(row.width, row.height, 3, 0);
    const std::string& got = frames.back().bytes;
    ASSERT_EQ(got.size(), expected.size());
    double difference = 0;
    for (size_t i = 0; i < got.size(); ++i)
      difference += std::abs(static_cast<unsigned char>(got[i]) - static_cast<unsigned char>(expected[i]));
    // Mean absolute difference per byte, out of 255. For a 160x120 RGB frame of 57600 bytes, the
    // summed difference must stay below 345600.
    EXPECT_LT(difference / static_cast<double>(got.size()), 6.0);
  }
}

// The odd row checks that a camera with odd sides still streams. It expects the decoded frame to
// be one pixel smaller on each side.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ServeH264,
    ::testing::Values(H264Row{.name = "even", .width = 160, .height = 120, .decodedWidth = 160, .decodedHeight = 120},
                      // x264 takes even sides only: one pixel less
                      H264Row{.name = "odd", .width = 161, .height = 121, .decodedWidth = 160, .decodedHeight = 120}),
    RowName());

struct RawRow {
  const char* name;
  // Set as BRENVIK_SIM_CHANNELS, the number of bytes per pixel the simulator delivers.
  int channels;
  const char* format;  // what the client receives
};
// Runs its test once for each RawRow: one, two, three and four channels.
class ServeRaw : public ::testing::TestWithParam<RawRow> {};

// The simulator's frame as the raw stream carries it: grey as RGB.
std::string carried(const std::string& frame, int channels) {
  // Three- and four-channel frames reach the client byte for byte. Only grey ones are widened to
  // RGB.
  if (channels >= 3) return frame;
  std::string rgb;
  // Steps one pixel at a time. A two-channel 160x120 frame has 38400 bytes and becomes 57600.
  for (size_t i = 0; i < frame.size(); i += static_cast<size_t>(channels)) {
    // One grey byte becomes three equal bytes. The second branch maps the pixel bytes 0x34, 0x12
    // to R=0x12, G=0x34, B=0.
    if (channels == 1)
      rgb += std::string(3, frame[i]);
    else
      rgb += std::string{frame[i + 1], frame[i], '\0'};  // high byte, low byte, 0
  }
  return rgb;
}

TEST_P(ServeRaw, FramesCarryTheSdksBytes) {
  const RawRow& row = GetParam();
  Serving server({"--encoding", "raw"}, camera({{"BRENVIK_SIM_CHANNELS", std::to_string(row.channels)}}));
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  Client client(server.url(), "raw");
  const std::vector<Received> frames = client.frames(5);
  ASSERT_EQ(frames.size(), 5u) << client.error() << server.process().output();
  // Built once, since every frame shows the same picture. The raw encoding loses nothing, so the
  // comparison is exact, unlike the H.264 one.
  const std::string expected = carried(rendered(kWidth, kHeight, row.channels, 0), row.channels);
  for (const Received& frame : frames) {
    EXPECT_EQ(frame.format, row.format);
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    // EXPECT_TRUE on == prints only the message on failure, not two frames' worth of bytes.
    EXPECT_TRUE(frame.bytes == expected) << "the frame's bytes differ from the simulator's";
  }
}

// Only four channels keep their fourth byte (RGBA). The other three rows all arrive as RGB.
INSTANTIATE_TEST_SUITE_P(Channels, ServeRaw,
                         ::testing::Values(RawRow{.name = "grey8", .channels = 1, .format = "RGB"},
                                           RawRow{.name = "grey16", .channels = 2, .format = "RGB"},
                                           RawRow{.name = "rgb", .channels = 3, .format = "RGB"},
                                           RawRow{.name = "rgba", .channels = 4, .format = "RGBA"}),
                         RowName());

// ---- One camera, many clients.

TEST(ServeClients, ShareOneCameraAKilledOneDisturbsNoOtherAndTheLastStopsIt) {
  // The raw encoding, so the second client below can use rtpvrawdepay without a decoder.
  Serving server({"--encoding", "raw"}, camera());
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  Client first(server.url(), "raw");
  // Three frames to the first client show the camera running before the second joins.
  ASSERT_EQ(first.frames(3).size(), 3u) << first.error() << server.process().output();

  // A second client, in a process of its own over UDP, joins the running camera.
  Child second(
      BRENVIK_GST_LAUNCH,
      {"-v", "rtspsrc", "location=" + server.url(), "latency=0", "!", "rtpvrawdepay", "!", "fakesink", "silent=false"},
      {});
  // gst-launch-1.0 -v prints fakesink's last-message as buffers reach it. Seeing "chain" means the
  // second client is receiving data, not just connected.
  ASSERT_FALSE(second.waitFor("last-message = chain").empty()) << second.output() << server.process().output();
  // Two clients, yet only one Start: the second joined the camera that was already running.
  EXPECT_EQ(server.calls("Start"), 1);
  EXPECT_EQ(server.process().count(" started\n"), 3);  // the camera, two sessions

  // Killed mid-stream: the first goes on, the server sees the second leave.
  second.signal(SIGKILL);
  // Child::wait gives a signal's number negated, so SIGKILL shows as -SIGKILL.
  EXPECT_EQ(second.wait(), -SIGKILL);
  // waitFor searches everything written so far, so a "left" line printed before this call still
  // counts.
  EXPECT_FALSE(server.process().waitFor("left\n").empty()) << server.process().output();
  // Twenty more frames to the first client show the killed second one did not stall or end the
  // shared stream.
  EXPECT_EQ(first.frames(20).size(), 20u) << first.error() << server.process().output();
  // No Stop while one client remains.
  EXPECT_EQ(server.calls("Stop"), 0);

  // The last one leaves: the camera stops; the next client starts it again.
  first.stop();
  // The first client's pipeline going to NULL is the last session leaving. The server stops the
  // camera then, and this waits for it to say so.
  ASSERT_FALSE(server.process().waitFor("camera stopped").empty()) << server.process().output();
  EXPECT_EQ(server.calls("Stop"), 1);
  Client third(server.url(), "raw");
  EXPECT_EQ(third.frames(3).size(), 3u) << third.error() << server.process().output();
  // A second Start: the camera was stopped, and the third client started it again.
  EXPECT_EQ(server.calls("Start"), 2);
}

// Players add to the URL (a query, a trailing slash): whatever they add,
// there is one camera, and they all join it.
TEST(ServeClients, EveryUrlUnderThePathJoinsTheOneCamera) {
  Serving server({"--encoding", "raw"}, camera());
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  Client first(server.url(), "raw");
  ASSERT_EQ(first.frames(3).size(), 3u) << first.error() << server.process().output();
  // Each variant is a fresh client that must get frames. Its destructor stops it before the next
  // variant.
  for (const std::string tail : {"?width=640", "/"}) {
    Client other(server.url() + tail, "raw");
    EXPECT_EQ(other.frames(3).size(), 3u) << tail << ": " << other.error() << server.process().output();
  }
  EXPECT_EQ(first.frames(10).size(), 10u) << first.error() << server.process().output();
  // Still one Start after all three URLs, so every variant joined the same camera instead of
  // opening another.
  EXPECT_EQ(server.calls("Start"), 1);
}

// A client that takes nothing more (its process stopped, its network gone quiet) while its
// connection stays open: its data is dropped, and the others go on at the camera's pace.
TEST(ServeClients, OneThatReadsNothingHoldsUpNoOther) {
  // A large frame, so that the stalled connection's socket buffers fill after only a few frames.
  Serving server({"--encoding", "raw"},
                 camera({{"BRENVIK_SIM_WIDTH", "640"}, {"BRENVIK_SIM_HEIGHT", "512"}}));  // 1 MB a frame
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  // A hand-made client that, after PLAY, never reads again, which no GStreamer client would do.
  Connection stalled(server.port());
  // Interleaved TCP transport, so the RTP data goes down this same socket and fills it once
  // nothing reads it.
  ASSERT_TRUE(stalled.send("SETUP " + server.url() +
                           "/stream=0 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"));
  const std::string setup = stalled.response();
  ASSERT_EQ(statusOf(setup), 200) << setup;
  // headerOf stops at ";", so any ";timeout=" part of SETUP's Session header is left out of the id
  // sent back.
  ASSERT_TRUE(stalled.send("PLAY " + server.url() + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + headerOf(setup, "Session") +
                           "\r\n\r\n"));
  ASSERT_EQ(statusOf(stalled.response()), 200);
  // From here on it reads nothing: its socket's buffers are full within a few frames.
  Client other(server.url(), "raw");
  // Thirty frames in three batches, each allowed 20 s. If sending to the stalled socket blocked
  // the server, a batch would time out.
  for (int batch = 0; batch < 3; ++batch)
    ASSERT_EQ(other.frames(10).size(), 10u) << other.error() << server.process().output();
}

// Clients arriving and leaving all at once, in every way a client leaves, while the SDK
// delivers from several threads and after Stop: the camera is started and stopped again
// and again, a client that comes while it stops gets the next start (not an error), a
// client after them all still plays, and the end stops what was started.
TEST(ServeClients, ComingAndGoingAtOnceLeaveAWorkingCamera) {
  Serving server({"--encoding", "raw"}, camera({{"BRENVIK_SIM_THREADS", "3"}, {"BRENVIK_SIM_FRAMES_AFTER_STOP", "5"}}));
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  // kWays is the number of ways to leave (five). The modulo below picks among them.
  enum Leave { AfterDescribe, AfterSetup, AfterPlay, AfterAFrame, ByTeardown, kWays };
  // 6 threads * 12 rounds = 72 connections, arriving and leaving while others are mid-exchange.
  const int kThreads = 6, kRounds = 12;
  // Problems are collected under the mutex and reported once, after every thread has joined.
  std::mutex lock;
  std::vector<std::string> problems;
  auto problem = [&](int thread, int round, const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    problems.push_back("thread " + std::to_string(thread) + " round " + std::to_string(round) + ": " + what);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes before the thread runs. The rest is
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Thread 2 in round 4 gets (2 + 4) % 5 = 1, AfterSetup. With six threads and five ways,
        // every way is in use in every round.
        const int leave = (t + round) % kWays;
        // A fresh connection each round. Leaving is the Connection going out of scope at
        // `continue` or at the end of the round, which closes the socket.
        Connection c(server.port());
        if (leave == AfterDescribe) {
          c.send("DESCRIBE " + server.url() + " RTSP/1.0\r\nCSeq: 1\r\n\r\n");
          if (const std::string r = c.response(); statusOf(r) != 200) problem(t, round, "DESCRIBE -> " + r);
          continue;
        }
        c.send("SETUP " + server.url() +
               "/stream=0 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
        const std::string setup = c.response();
        // After a failed SETUP there is no session to use, so the round ends and the connection
        // closes.
        if (statusOf(setup) != 200) {
          problem(t, round, "SETUP -> " + setup);
          continue;
        }
        if (leave == AfterSetup) continue;
        // Kept as a whole header line, because PLAY and TEARDOWN both send it back.
        const std::string session = "Session: " + headerOf(setup, "Session") + "\r\n";
        c.send("PLAY " + server.url() + " RTSP/1.0\r\nCSeq: 2\r\n" + session + "\r\n");
        if (const std::string r = c.response(); statusOf(r) != 200) problem(t, round, "PLAY -> " + r);
        if (leave == AfterPlay) continue;
        // interleaved() waits until at least a frame's size of bytes is buffered and the buffer
        // starts with '$'. After PLAY's response was erased from the buffer, that means RTP data.
        if (!c.interleaved(kWidth * kHeight * 3)) problem(t, round, "no frame");
        if (leave == AfterAFrame) continue;
        c.send("TEARDOWN " + server.url() + " RTSP/1.0\r\nCSeq: 3\r\n" + session + "\r\n");
        if (const std::string r = c.response(); statusOf(r) != 200) problem(t, round, "TEARDOWN -> " + r);
      }
    });
  }
  // Every thread is joined before problems is read. The lambdas' references are valid only until
  // then.
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << server.process().output();
  {
    // In its own block, so the client is gone before the server is asked to end.
    Client last(server.url(), "raw");
    EXPECT_EQ(last.frames(5).size(), 5u) << last.error() << server.process().output();
  }
  // end() sends SIGTERM. Exit code 0 means the server shut down cleanly after all the churn.
  EXPECT_EQ(server.end(), 0) << server.process().output();
  EXPECT_GE(server.calls("Start"), 1);
  // Every Start, including each one during the churn, was matched by a Stop.
  EXPECT_EQ(server.calls("Start"), server.calls("Stop"));
  // The server's own log must pair its starts and stops the same way.
  EXPECT_EQ(server.process().count("camera started"), server.process().count("camera stopped"));
}

// ---- Nobody in where they don't belong.

struct AuthRow {
  const char* name;
  const char* user;  // empty: no credentials
  const char* password;
  // Whether this row's client gets frames, or is refused.
  bool plays;
};
// Runs its test once for each set of credentials.
class ServeAuth : public ::testing::TestWithParam<AuthRow> {};

TEST_P(ServeAuth, OnlyTheRightPasswordStartsTheCamera) {
  const AuthRow& row = GetParam();
  TempDir dir;
  const fs::path file = dir.path() / "password";
  writeFile(file, "s3cret digest\n");
  // Owner-only permissions. ServeRefuses shows the server refusing a password file that its group
  // or others can read or write.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // The server accepts the user "viewer" with the password on the file's first line.
  Serving server({"--encoding", "raw", "--user", "viewer", "--password-file", file.string()}, camera());
  ASSERT_FALSE(server.url().empty()) << server.process().output();

  // Whoever asks without credentials is asked for them, digest.
  Connection bare(server.port());
  // A request with no credentials at all, to see the challenge before any client tries.
  ASSERT_TRUE(bare.send("DESCRIBE " + server.url() + " RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  const std::string challenge = bare.response();
  EXPECT_EQ(statusOf(challenge), 401) << challenge;
  EXPECT_NE(challenge.find("WWW-Authenticate: Digest"), std::string::npos) << challenge;

  std::string options = "protocols=tcp";
  // rtspsrc's user-id and user-pw properties. The password is quoted so one with a space stays a
  // single value for gst_parse_launch. An empty user leaves both out.
  if (row.user[0] != '\0') options += std::string(" user-id=") + row.user + " user-pw=\"" + row.password + "\"";
  Client client(server.url(), "raw", options);
  if (row.plays) {
    EXPECT_EQ(client.frames(3).size(), 3u) << client.error() << server.process().output();
    // A rightly authenticated client starts the camera exactly once.
    EXPECT_EQ(server.calls("Start"), 1);
  } else {
    // Waits up to 20 s for the pipeline's error, which must say "Unauthorized".
    EXPECT_NE(client.error(20000).find("Unauthorized"), std::string::npos);
    // A refused client must never reach the camera: there is no Start in the trace and no "camera
    // started" in the log.
    EXPECT_EQ(server.calls("Start"), 0);
    EXPECT_EQ(server.process().count("camera started"), 0);
  }
}

// The wrong-user and wrong-password rows each keep the other half right, so each half is checked
// on its own.
INSTANTIATE_TEST_SUITE_P(
    Credentials, ServeAuth,
    ::testing::Values(AuthRow{.name = "right", .user = "viewer", .password = "s3cret digest", .plays = true},
                      AuthRow{.name = "wrong_password", .user = "viewer", .password = "s3cret", .plays = false},
                      AuthRow{.name = "wrong_user", .user = "admin", .password = "s3cret digest", .plays = false},
                      AuthRow{.name = "none", .user = "", .password = "", .plays = false}),
    RowName());

// A request no player sends, and what it must get: an error status; or at least no
// success (silence, or a closed connection, for bytes that are no whole request); or any
// answer at all, for a request that is sound but for its size, which the server's reader
// cuts to size.
enum class Answer { Error, NoSuccess, Any };
struct Hostile {
  // name is printed on failure. Many cases share one name, and the failure message also carries
  // the request's bytes.
  std::string name, bytes;
  Answer answer;
};

// The requests that any DESCRIBE, SETUP or other request in these tests is built around, aimed at
// the server's own URL, so only the part under test is wrong.
std::vector<Hostile> hostileRequests(const std::string& url) {
  std::vector<Hostile> all;
  const std::string describe = "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n";
  // Every prefix, from one byte to all but the last. None ends in the blank line that closes a
  // request, so none is whole.
  for (size_t cut = 1; cut < describe.size(); ++cut)
    all.push_back({"truncated", describe.substr(0, cut), Answer::NoSuccess});

  // Each of the eight methods gets seven CSeq variants and three unknown sessions.
  for (const std::string method :
       {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "PAUSE", "TEARDOWN", "GET_PARAMETER", "SET_PARAMETER"}) {
    // The empty string sends no CSeq header at all. 99999999999999999999 is larger than any 64-bit
    // unsigned value, and the last variant is 5000 digits long.
    for (const std::string& cseq :
         std::vector<std::string>{"", "abc", "-1", "1.5", "0x10", "99999999999999999999", std::string(5000, '7')}) {
      // OPTIONS with an unreadable CSeq may be answered with anything. Every other method must get
      // an error status.
      const std::string line = cseq.empty() ? "" : "CSeq: " + cseq + "\r\n";
      // OPTIONS changes nothing, and GStreamer answers one with a CSeq it can read.
      all.push_back({"bad CSeq", method + " " + url + " RTSP/1.0\r\n" + line + "\r\n",
                     method == "OPTIONS" ? Answer::Any : Answer::Error});
    }
    for (const std::string& session : std::vector<std::string>{"nosuch", std::string(3000, 'S'), "%00;timeout=1"})
      all.push_back({"unknown session", method + " " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session + "\r\n\r\n",
                     Answer::Error});
  }
  // Unknown method names, REDIRECT included, and one of 300 characters. Each must get an error
  // status.
  for (const std::string& method :
       std::vector<std::string>{"FROB", "DESCRIBEX", "PLAYX", "REDIRECT", std::string(300, 'M')})
    all.push_back({"unknown method", method + " " + url + " RTSP/1.0\r\nCSeq: 4\r\n\r\n", Answer::Error});
  // Versions the server might not answer at all, so only a success counts against it.
  for (const std::string version : {"RTSP/9.9", "RTSP/1.0.1", "RTSP/", "HTTP/1.1 x", ""})
    all.push_back({"bad version", "DESCRIBE " + url + " " + version + "\r\nCSeq: 5\r\n\r\n", Answer::NoSuccess});
  // A path with an extra character, a URL with no host, "*", an unclosed bracketed address, and a
  // 20000-character path.
  for (const std::string& target :
       std::vector<std::string>{url + "x", "rtsp://", "*", "rtsp://[:::/camera", url + std::string(20000, 'u')})
    all.push_back({"bad target", "DESCRIBE " + target + " RTSP/1.0\r\nCSeq: 6\r\n\r\n", Answer::Error});

  // Header values of 8192, 65536 and 1048576 bytes. Any answer is accepted, since the reader may
  // cut the request to size.
  for (size_t size : {8u << 10, 64u << 10, 1u << 20})
    all.push_back({"long header",
                   "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 7\r\nX-Long: " + std::string(size, 'h') + "\r\n\r\n",
                   Answer::Any});
  // 100, 1000 and 10000 headers of at most 51 bytes each, so the largest request is about half a
  // megabyte.
  for (int count : {100, 1000, 10000}) {
    std::string headers;
    for (int i = 0; i < count; ++i) headers += "X-H" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
    all.push_back({"many headers", "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 8\r\n" + headers + "\r\n", Answer::Any});
  }
  // Announces a body of four thousand million bytes but sends one. The server must answer with an
  // error rather than wait for the rest.
  all.push_back({"huge body", "SET_PARAMETER " + url + " RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 4000000000\r\n\r\nx",
                 Answer::Error});
  // A malformed spec, an interleaved channel past 32 bits, a client port past 65535, and 5000
  // characters.
  for (const std::string& transport :
       std::vector<std::string>{"garbage;;;=", "RTP/AVP/TCP;unicast;interleaved=9999999999-1",
                                "RTP/AVP;unicast;client_port=65535-65536", std::string(5000, 'T')})
    all.push_back({"bad transport",
                   "SETUP " + url + "/stream=0 RTSP/1.0\r\nCSeq: 10\r\nTransport: " + transport + "\r\n\r\n",
                   Answer::Error});
  // Only stream=0 is set up elsewhere in these tests. stream=7 must be refused.
  all.push_back({"no such stream",
                 "SETUP " + url + "/stream=7 RTSP/1.0\r\nCSeq: 11\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n",
                 Answer::Error});
  // ANNOUNCE starts a recording into the server, which must be refused.
  all.push_back(
      {"record",
       "ANNOUNCE " + url + " RTSP/1.0\r\nCSeq: 12\r\nContent-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n",
       Answer::Error});

  // Bytes that are no request at all.
  std::mt19937 random(27);
  // The fixed seed (27) above makes these 20 noise requests the same on every run, so a failure
  // repeats.
  for (int i = 0; i < 20; ++i) {
    // Lengths from 1 to 2000 bytes.
    std::string bytes(static_cast<size_t>(1 + random() % 2000), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // A blank line is appended, so each noise request at least ends the way a request's head does.
    all.push_back({"noise", bytes + "\r\n\r\n", Answer::NoSuccess});
  }
  // An interleaved-data header, '$', then channel 0 and a 16-bit length of 65535, followed by only
  // five bytes.
  all.push_back({"interleaved", std::string("$\0\xff\xff", 4) + "short", Answer::NoSuccess});
  all.push_back({"empty lines", std::string(2000, '\n'), Answer::NoSuccess});
  return all;
}

TEST(ServeHostile, MalformedRequestsGetErrorsAndAGoodClientIsStillServed) {
  Serving server({"--encoding", "raw"}, camera());
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  // Requests that may get no answer stay open, half-sent ones among them, while the
  // others are answered and a good client plays; what they got is looked at last.
  std::vector<std::pair<const Hostile*, std::unique_ptr<Connection>>> silent;
  // Outlives `silent`, which holds pointers to its elements. It is not changed after this, so
  // those pointers stay valid.
  const std::vector<Hostile> requests = hostileRequests(server.url());
  for (const Hostile& request : requests) {
    // One connection per request. Every connection that gets no answer is kept open below, so this
    // also shows that the server keeps accepting while hundreds are held.
    auto connection = std::make_unique<Connection>(server.port());
    ASSERT_TRUE(connection->open()) << request.name << ": the server takes no more connections\n"
                                    << server.process().output();
    // The result is not checked: the server may close the connection partway through a long
    // request.
    connection->send(request.bytes);
    // NoSuccess and Any requests are kept open and unread, some of them half sent, while the good
    // client plays.
    if (request.answer != Answer::Error) {
      silent.emplace_back(&request, std::move(connection));
      continue;
    }
    // Each Error request waits up to 10 s for its answer, which must be a status of 400 or above.
    const std::string response = connection->response();
    EXPECT_GE(statusOf(response), 400) << request.name << ": " << request.bytes.substr(0, 200) << "\n-> " << response;
  }
  // The good client plays while every held connection is still open.
  Client good(server.url(), "raw");
  EXPECT_EQ(good.frames(5).size(), 5u) << good.error() << server.process().output();
  for (auto& [request, connection] : silent) {
    const std::string response = connection->response(0);
    // Only NoSuccess requests are checked here. Any requests need nothing more than the server
    // staying up.
    if (request->answer == Answer::NoSuccess) {
      EXPECT_TRUE(response.empty() || statusOf(response) >= 400) << request->name << " -> " << response;
    }
  }
  // wait(0) polls once. kRunning means the server survived every request above.
  EXPECT_EQ(server.process().wait(0), Child::kRunning);
}

TEST(ServeHostile, AnotherClientsSessionIsNotFound) {
  Serving server({"--encoding", "raw"}, camera());
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  // The owner sets up a session on its own connection, and the intruder then presents that
  // session's id from another.
  Connection owner(server.port());
  ASSERT_TRUE(owner.send("SETUP " + server.url() +
                         "/stream=0 RTSP/1.0\r\nCSeq: 1\r\n"
                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"));
  const std::string setup = owner.response();
  ASSERT_EQ(statusOf(setup), 200) << setup;
  const std::string session = headerOf(setup, "Session");
  ASSERT_FALSE(session.empty()) << setup;

  {
    Connection intruder(server.port());
    for (const char* method : {"PLAY", "PAUSE", "GET_PARAMETER", "TEARDOWN"}) {
      ASSERT_TRUE(intruder.send(std::string(method) + " " + server.url() +
                                " RTSP/1.0\r\nCSeq: 2\r\nSession: " + session + "\r\n\r\n"));
      // 454 is RTSP's Session Not Found. A session belongs to the connection that set it up, so
      // even TEARDOWN from elsewhere is refused.
      EXPECT_EQ(statusOf(intruder.response()), 454) << method;
    }
  }  // and leaves, which must not end the owner's session either

  ASSERT_TRUE(owner.send("PLAY " + server.url() + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session + "\r\n\r\n"));
  // The owner's session survived the intruder's requests and departure, and still plays.
  EXPECT_EQ(statusOf(owner.response()), 200);
  EXPECT_TRUE(owner.interleaved(kWidth * kHeight * 3));
  // No Stop, so neither the intruder's TEARDOWN nor its disconnect ended the owner's session.
  EXPECT_EQ(server.calls("Stop"), 0);
}

// ---- The command and its end.

struct RefusalRow {
  const char* name;
  std::vector<std::string> args;  // after --port 0; DIR is the test's folder, VARIANTS the simulator's variants'
  const char* password;           // DIR/password holds it
  const char* mode;               // DIR/password's, octal
  // The exit code the row expects.
  int code;
  // Text that must appear in the server's standard error.
  const char* says;
};
// Runs its test once for each refusal.
class ServeRefuses : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ServeRefuses, EndsAtOnceSayingWhy) {
  const RefusalRow& row = GetParam();
  TempDir dir;
  // A file with a library's name but not a library's contents, for the not_a_library row.
  writeFile(dir.path() / "not_a_library.dll", "This is not a library\n");
  // The password file is written for every row. Only the rows that pass DIR/password use it, with
  // their own mode.
  writeFile(dir.path() / "password", row.password);
  // The mode is parsed as octal: "644" becomes 420, owner read and write, group and others read.
  fs::permissions(dir.path() / "password", static_cast<fs::perms>(std::stoi(row.mode, nullptr, 8)));
  std::vector<std::string> args = {"--port", "0"};
  // Taken by value, so the replacements change this copy and not the row.
  for (std::string arg : row.args) {
    // Every DIR is replaced, not just the first. The loop repeats until find returns npos.
    for (size_t at; (at = arg.find("DIR")) != std::string::npos;) arg.replace(at, 3, dir.path().string());
    for (size_t at; (at = arg.find("VARIANTS")) != std::string::npos;) arg.replace(at, 8, kVariants.string());
    args.push_back(arg);
  }
  // Run with the sanitizer settings, and with the test's folder as working directory.
  const ProcessResult result = runProgram(kServe, dir.path(), sanitizerSettings(dir.path()), args);
  EXPECT_EQ(result.exitCode, row.code) << result.err;
  EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
  // No "serving" line means the server refused before it ever listened.
  EXPECT_EQ(result.err.find("serving"), std::string::npos) << result.err;
}

// Code 1 for a library that won't load and an address it can't listen on. Code 2 for every refusal
// of the command line or the password file.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ServeRefuses,
    ::testing::Values(RefusalRow{.name = "not_a_library",
                                 .args = {"--sdk", "DIR/not_a_library.dll"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 1,
                                 .says = "brenvik_serve: load fail 193"},
                      RefusalRow{.name = "missing_export",
                                 .args = {"--sdk", "VARIANTS/without_Start/Brenvik.dll"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 2,
                                 .says = "brenvik_serve: missing exports"},
                      RefusalRow{
                          .name = "password_for_all",
                          .args = {"--user", "u", "--password-file", "DIR/password"},
                          .password = "pw\n",
                          .mode = "644",
                          .code = 2,
                          .says = "is open to its group and others (mode 0644); it must be readable by its owner only"},
                      RefusalRow{.name = "password_for_group",
                                 .args = {"--user", "u", "--password-file", "DIR/password"},
                                 .password = "pw\n",
                                 .mode = "640",
                                 .code = 2,
                                 .says = "is open to its group (mode 0640)"},
                      RefusalRow{.name = "password_writable_by_others",
                                 .args = {"--user", "u", "--password-file", "DIR/password"},
                                 .password = "pw\n",
                                 .mode = "602",
                                 .code = 2,
                                 .says = "is open to others (mode 0602)"},
                      RefusalRow{.name = "password_missing",
                                 .args = {"--user", "u", "--password-file", "DIR/nothing"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 2,
                                 .says = "can't be read: No such file or directory"},
                      RefusalRow{.name = "password_empty",
                                 .args = {"--user", "u", "--password-file", "DIR/password"},
                                 .password = "\npw\n",
                                 .mode = "600",
                                 .code = 2,
                                 .says = "holds no password on its first line"},
                      RefusalRow{.name = "user_alone",
                                 .args = {"--user", "u"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 2,
                                 .says = "--user needs --password-file"},
                      RefusalRow{.name = "unknown_encoding",
                                 .args = {"--encoding", "mjpeg"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 2,
                                 .says = "--encoding takes h264 or raw"},
                      RefusalRow{.name = "bad_path",
                                 .args = {"--path", "camera"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 2,
                                 .says = "--path takes"},
                      RefusalRow{.name = "relative_sdk",
                                 .args = {"--sdk", "Brenvik.dll"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 2,
                                 .says = "--sdk takes an absolute path"},
                      RefusalRow{.name = "bad_address",
                                 .args = {"--address", "256.1.1.1"},
                                 .password = "",
                                 .mode = "600",
                                 .code = 1,
                                 .says = "brenvik_serve: can't listen on rtsp://256.1.1.1:0"}),
    RowName());

TEST(ServeEnd, SigtermDisconnectsTheClientsStopsTheCameraAndEndsWithZero) {
  Serving server({"--encoding", "raw"}, camera());
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  Client client(server.url(), "raw");
  ASSERT_EQ(client.frames(3).size(), 3u) << client.error() << server.process().output();
  // SIGTERM, then the exit code. Zero means a clean end with a client connected.
  EXPECT_EQ(server.end(), 0) << server.process().output();
  // The client sees the stream end, by EOS or by an error, within 10 s of the server going away.
  EXPECT_TRUE(client.ended(10000));
  EXPECT_EQ(server.calls("Stop"), 1);
  // The camera is stopped once, and said so once: no second Stop as the server ends.
  EXPECT_EQ(server.process().count("camera stopped"), 1) << server.process().output();
}

struct HangRow {
  const char* name;
  // Added to camera()'s settings, to make Start or Stop hang.
  Environment sdk;
  bool askToEnd;  // the hang comes when the server is asked to end, not by itself
  const char* says;
};
// Runs its test once for each hang.
class ServeHang : public ::testing::TestWithParam<HangRow> {};

TEST_P(ServeHang, EndsWithOneWithoutWaitingForTheSdk) {
  const HangRow& row = GetParam();
  // Timeouts of one second, hence "within 1000 ms" in the rows' messages.
  Serving server({"--encoding", "raw", "--start-timeout", "1", "--stop-timeout", "1"}, camera(row.sdk));
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  // The client is what makes the server call Start. In the start row, that call hangs and the
  // server ends by itself.
  Client client(server.url(), "raw");
  if (row.askToEnd) {
    ASSERT_EQ(client.frames(3).size(), 3u) << client.error() << server.process().output();
    server.process().signal(SIGTERM);
  }
  // Exit code 1, not SIGTERM's clean 0: the server gave up on the SDK rather than waiting for it.
  EXPECT_EQ(server.process().wait(), 1) << server.process().output();
  EXPECT_NE(server.process().output().find(row.says), std::string::npos) << server.process().output();
  EXPECT_NE(server.process().output().find("ending without waiting for the SDK"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Hangs, ServeHang,
                         ::testing::Values(HangRow{.name = "start",
                                                   .sdk = {{"BRENVIK_SIM_START_MS", "-1"}},
                                                   .askToEnd = false,
                                                   .says = "Start did not return within 1000 ms"},
                                           HangRow{.name = "stop",
                                                   .sdk = {{"BRENVIK_SIM_STOP_MS", "-1"}},
                                                   .askToEnd = true,
                                                   .says = "Stop did not return within 1000 ms"}),
                         RowName());

TEST(ServeStatus, SaysFramesPerSecondLostAndClientsAsOftenAsAsked) {
  // A status line every second.
  Serving server({"--encoding", "raw", "--status", "1"}, camera());
  ASSERT_FALSE(server.url().empty()) << server.process().output();
  // Before any client, the status line shows the camera stopped and no clients.
  EXPECT_FALSE(server.process().waitFor("status: camera stopped, 0 clients").empty()) << server.process().output();
  Client client(server.url(), "raw");
  ASSERT_EQ(client.frames(3).size(), 3u) << client.error();
  // The first line after the camera started may cover no frame yet.
  const std::string fps = server.process().waitFor("status: (?!0\\.0 )([0-9.]+) fps, [0-9]+ lost, 1 client\n");
  // The lookahead captures nothing, so waitFor returns the first group, the fps number itself.
  ASSERT_FALSE(fps.empty()) << server.process().output();
  EXPECT_GT(std::stod(fps), 0.0);
  // Arrivals with address and session.
  EXPECT_FALSE(server.process().waitFor("client 127\\.0\\.0\\.1:[0-9]+ session [^ ]+ started").empty());
}

TEST(ServeCommandLine, AnswersVersion) { expectVersion(kServe, "brenvik_serve"); }

// BRENVIK_SDK is read as the other commands read it: a relative path is refused.
TEST(ServeCommandLine, RefusesARelativeSdkVariable) {
  TempDir dir;
  Environment env = sanitizerSettings(dir.path());
  // A relative path in the environment, which the command must refuse as it refuses a relative
  // --sdk.
  env.push_back({"BRENVIK_SDK", "Brenvik.dll"});
  const ProcessResult result = runProgram(kServe, dir.path(), env, {"--port", "0"});
  // Exit code 2, as for a relative --sdk on the command line.
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find("BRENVIK_SDK must be an absolute path"), std::string::npos) << result.err;
  // No "serving" line: the refusal comes before the server listens.
  EXPECT_EQ(result.err.find("serving"), std::string::npos) << result.err;
}

}  // namespace
