#pragma once
// What brenvik_serve serves and how: its settings, and what follows from them.
#include <string>
#include <vector>

struct ServeSettings {
  std::string address = "127.0.0.1";
  int port = 8554;  // 0: one the system picks
  std::string path = "/camera";
  std::string encoding = "h264";  // "h264" or "raw"
  std::string user, passwordFile;
  std::string sdkPath;                      // empty: the camera library's own search
  int queue = 4;                            // frames that may wait between the camera and the stream
  int startTimeout = 30, stopTimeout = 10;  // seconds Start and Stop may take
  int statusEvery = 10;                     // seconds between status lines; 0: none
};

// What is wrong with settings that each option took on its own: a path that is not one, an
// encoding we do not have, a user without a password file or the other way round. Empty
// when nothing is.
std::string settingsProblem(const ServeSettings& settings);

// The media's pipeline in gst-launch's words: the camera named "camera", the H.264
// encoder "encoder", the payloader "pay0", as the RTSP server wants it.
std::string mediaPipeline(const std::string& encoding);

// A GStreamer element the encoding needs, and the Debian package that has it.
struct NeededElement {
  const char* name;
  const char* package;
};
std::vector<NeededElement> neededElements(const std::string& encoding);

// rtsp://ADDRESS:PORT/PATH, an IPv6 address in brackets.
std::string streamUrl(const std::string& address, int port, const std::string& path);
