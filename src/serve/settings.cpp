#include "serve/settings.h"

namespace {

bool nameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// "/" and names of letters, digits, "-", "_", "." and "~", one "/" between them: nothing a
// URL would have to escape, and nothing a client could read otherwise.
bool validStreamPath(const std::string& path) {
  if (path.size() < 2 || path.size() > 200 || path[0] != '/' || path.back() == '/') return false;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' ? path[i - 1] == '/' : !nameCharacter(path[i])) return false;
  }
  return true;
}

}  // namespace

std::string settingsProblem(const ServeSettings& s) {
  if (!validStreamPath(s.path))
    return "--path takes \"/\" and a name of letters, digits, \"-\", \"_\", \".\" or \"~\" (names may be "
           "separated by single \"/\"), not \"" +
           s.path + "\"";
  if (s.encoding != "h264" && s.encoding != "raw") return "--encoding takes h264 or raw, not \"" + s.encoding + "\"";
  if (!s.sdkPath.empty() && s.sdkPath[0] != '/') return "--sdk takes an absolute path, not \"" + s.sdkPath + "\"";
  if (s.user.empty() != s.passwordFile.empty())
    return s.user.empty() ? "--password-file needs --user" : "--user needs --password-file";
  return std::string();
}

std::string mediaPipeline(const std::string& encoding) {
  if (encoding == "raw") return "( brenviksrc name=camera ! brenvikgreyrgb ! rtpvrawpay name=pay0 pt=96 )";
  // x264 takes 4:2:0 pictures of even sides only: a camera of odd sides is scaled by a
  // pixel. The camera keeps its own time (framerate 0/1), and without a frame rate x264
  // holds each frame back until the next has come, to learn its duration: a nominal rate,
  // which constant quality uses for nothing else, lets each frame go at once. Every key
  // frame carries the parameter sets, for clients that join late.
  return "( brenviksrc name=camera ! videoconvert ! videoscale ! "
         "video/x-raw,format=I420,width=(int)[2,32766,2],height=(int)[2,32766,2] ! "
         "capssetter caps=\"video/x-raw,framerate=30/1\" ! "
         "x264enc name=encoder tune=zerolatency speed-preset=ultrafast pass=qual quantizer=23 key-int-max=30 ! "
         "rtph264pay name=pay0 pt=96 config-interval=-1 )";
}

std::vector<NeededElement> neededElements(const std::string& encoding) {
  // What the RTSP server itself builds around the pipeline, for UDP and TCP clients.
  std::vector<NeededElement> needed = {{"rtpbin", "gstreamer1.0-plugins-good"},
                                       {"udpsink", "gstreamer1.0-plugins-good"},
                                       {"appsink", "gstreamer1.0-plugins-base"}};
  if (encoding == "raw") {
    needed.push_back({"rtpvrawpay", "gstreamer1.0-plugins-good"});
  } else {
    needed.push_back({"videoconvert", "gstreamer1.0-plugins-base"});
    needed.push_back({"videoscale", "gstreamer1.0-plugins-base"});
    needed.push_back({"capssetter", "gstreamer1.0-plugins-good"});
    needed.push_back({"x264enc", "gstreamer1.0-plugins-ugly"});
    needed.push_back({"rtph264pay", "gstreamer1.0-plugins-good"});
  }
  return needed;
}

std::string streamUrl(const std::string& address, int port, const std::string& path) {
  const bool v6 = address.find(':') != std::string::npos;
  return "rtsp://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + path;
}
