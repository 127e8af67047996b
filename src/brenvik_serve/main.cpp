// brenvik_serve: the camera over RTSP, for players and programs on this machine or others.
#include <gst/gst.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera/session.h"
#include "cli/cli.h"
#include "diagnosis/diagnosis.h"
#include "serve/password.h"
#include "serve/server.h"
#include "serve/settings.h"

namespace {

const char kUsage[] =
    "usage: brenvik_serve [--address A] [--port N] [--path /NAME] [--encoding h264|raw]\n"
    "                     [--user NAME --password-file FILE] [--sdk PATH] [--queue N]\n"
    "                     [--start-timeout S] [--stop-timeout S] [--status S]\n"
    "Serves the camera over RTSP at rtsp://A:N/NAME to any number of players and programs:\n"
    "one stream for all, the camera started with the first client and stopped when the last\n"
    "has gone. The SDK library is --sdk PATH, else the file BRENVIK_SDK names, else the\n"
    "Brenvik.dll that brenvik_capture would load, else (Linux) the simulated camera of\n"
    "brenvik-simulator, which the first line on standard error then names.\n"
    "Options:\n"
    "  --address A        the address to listen on (default 127.0.0.1: this machine only;\n"
    "                     0.0.0.0 or :: for every network)\n"
    "  --port N           the TCP port (0 to 65535; default 8554; 0: one the system picks)\n"
    "  --path /NAME       the stream's path (default /camera)\n"
    "  --encoding E       h264 (default): H.264 for players, tuned for low latency; raw: the\n"
    "                     frames' bytes as RTP raw video (RFC 4175), lossless; grey frames go\n"
    "                     as RGB: 8-bit in all three bytes, 16-bit high byte in R, low in G\n"
    "  --user NAME        clients must authenticate (digest) as NAME, with the password\n"
    "  --password-file FILE  on the file's first line; only its owner may have access to it\n"
    "  --sdk PATH         the SDK library to load, an absolute path\n"
    "  --queue N          frames that may wait for the stream (1 to 4096; default 4); when\n"
    "                     they all wait, the oldest is lost, and counted\n"
    "  --start-timeout S  how long Start may take, in seconds (1 to 3600; default 30)\n"
    "  --stop-timeout S   how long Stop may take, in seconds (1 to 3600; default 10)\n"
    "  --status S         a status line every S seconds (0 to 86400; 0: none; default 10)\n"
    "  -h, --help         this text\n"
    "  --version          this command's version and the camera library's\n"
    "On standard error: clients arriving and leaving (address, session), the camera starting\n"
    "and stopping, and the status: frames per second and frames lost since the last status\n"
    "line, and clients connected. Ctrl-C or SIGTERM ends it: the clients are disconnected and\n"
    "the camera is stopped.\n"
    "Exit codes: 0 ended when asked; 1 Brenvik.dll can't be loaded, the address can't be\n"
    "listened on, a GStreamer element is missing, or Start or Stop did not return in time;\n"
    "2 a required entry point is missing, BRENVIK_SDK is not an absolute path, the password\n"
    "file is refused, or a mistake on the command line.\n";

}  // namespace

int main(int argc, char** argv) {
  ignoreBrokenPipes();
  ServeSettings settings;
  const CommandLine line = {
      "brenvik_serve",
      kUsage,
      {textOption("--address", &settings.address), numberOption("--port", 0, 65535, &settings.port),
       textOption("--path", &settings.path), textOption("--encoding", &settings.encoding),
       textOption("--user", &settings.user), textOption("--password-file", &settings.passwordFile),
       textOption("--sdk", &settings.sdkPath), numberOption("--queue", 1, 4096, &settings.queue),
       numberOption("--start-timeout", 1, 3600, &settings.startTimeout),
       numberOption("--stop-timeout", 1, 3600, &settings.stopTimeout),
       numberOption("--status", 0, 86400, &settings.statusEvery)},
      0};
  std::vector<std::string> operands;
  // As in the other commands, a code of 0 or more from readCommandLine ends main with that code,
  // and a negative one goes on; the operands are not used after this.
  if (int code = readCommandLine(argc, argv, line, &operands, stdout, stderr); code >= 0) return code;
  // An empty text means the settings pass; any other text is printed with the usage and ends with
  // 2, the usage's code for a command-line mistake.
  if (const std::string problem = settingsProblem(settings); !problem.empty()) {
    fprintf(stderr, "brenvik_serve: %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  std::string password;
  // The password file is read only when --user is given; without a user the password stays empty
  // and --password-file is not opened here.
  if (!settings.user.empty()) {
    std::string refused;
    if (!readPasswordFile(settings.passwordFile, &password, &refused)) {
      fprintf(stderr, "brenvik_serve: %s\n", refused.c_str());
      return 2;
    }
  }

  // With null arguments GStreamer parses none of its own options, so every argument on the command
  // line stays the command's.
  gst_init(nullptr, nullptr);
  // The command's own elements are registered before the installed ones are looked for, and a
  // refusal ends with 1, before the SDK is loaded.
  if (!registerServeElements()) {
    fprintf(stderr, "brenvik_serve: GStreamer refused this command's own elements\n");
    return 1;
  }
  // Every element the chosen encoding needs is looked up before the SDK is loaded or the address
  // is listened on, so a missing one ends with 1 and names the Debian package to install.
  for (const NeededElement& needed : neededElements(settings.encoding)) {
    GstElementFactory* factory = gst_element_factory_find(needed.name);
    if (factory == nullptr) {
      fprintf(stderr, "brenvik_serve: GStreamer's element %s is not installed (Debian: %s)\n", needed.name,
              needed.package);
      return 1;
    }
    // Only whether the factory exists matters, so the reference gst_element_factory_find returned
    // is dropped at once.
    gst_object_unref(factory);
  }

  // The SDK is loaded now, so that one that does not load ends the command before it
  // listens. The camera itself is opened by the stream, for its first client.
  BrenvikCamera* camera = nullptr;
  // Starting empty lets the error line fall back to the status's own text when the open fails
  // without writing a message.
  char message[1024] = "";
  if (int status = brenvik_camera_open(settings.sdkPath.empty() ? nullptr : settings.sdkPath.c_str(), &camera, message,
                                       sizeof message)) {
    fprintf(stderr, "brenvik_serve: %s\n", message[0] != '\0' ? message : brenvik_camera_status_text(status));
    // Missing entry points and bad arguments end with 2, any other failure to open with 1, as the
    // usage's exit codes say.
    return status == BRENVIK_MISSING_EXPORTS || status == BRENVIK_BAD_ARGUMENT ? 2 : 1;  // refused: 2
  }
  // The path is copied into a string before the camera is closed, since the serving line prints it
  // afterwards.
  const std::string library = cameraLibraryPath(camera);
  const std::string notice = simulatorNotice("brenvik_serve", library);
  if (!notice.empty()) fprintf(stderr, "%s\n", notice.c_str());
  brenvik_camera_close(camera);

  catchEndRequests();
  std::string failure;
  Server* server = openServer(settings, password, &failure);
  // A null server comes with the reason in failure, and ends with 1.
  if (server == nullptr) {
    fprintf(stderr, "brenvik_serve: %s\n", failure.c_str());
    return 1;
  }
  // An address of every network is no address to connect to: say what it means.
  const bool everyNetwork = settings.address == "0.0.0.0" || settings.address == "::";
  fprintf(stderr, "brenvik_serve: serving %s (%s%s), the camera through %s\n", serverUrl(server).c_str(),
          settings.encoding.c_str(), everyNetwork ? ", on every address of this machine" : "", library.c_str());

  // An empty text from serve means it ended normally; closeServer runs only then, so a hang in
  // serve skips closing. Any text left names the call that did not return.
  std::string hung = serve(server);
  if (hung.empty()) hung = closeServer(server);
  if (!hung.empty()) {
    fprintf(stderr, "brenvik_serve: %s; ending without waiting for the SDK\n", hung.c_str());
    // The process ends here without returning from main, so nothing waits any longer on the SDK
    // that did not return.
    endProcessNow(1);
  }
  // Zero only when serve and closeServer both returned an empty text: the usage's "ended when
  // asked".
  return 0;
}
