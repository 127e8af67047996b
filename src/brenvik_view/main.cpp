// brenvik_view: shows the camera's frames live in a window.
// SDL may not take over main: this is a console program on every system.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "camera/session.h"
#include "cli/cli.h"
#include "diagnosis/diagnosis.h"
#include "pixels/pixels.h"
#include "platform/clock.h"
#include "probe/probe.h"
#include "sdk/sdk.h"
#include "view/view.h"

namespace {

const char kUsage[] =
    "usage: brenvik_view [--scale K] [--seconds N] [--snapshot FILE] [--screenshot FILE] [--click X,Y]\n"
    "                    [--start-timeout S] [--stop-timeout S]\n"
    "Shows the camera's frames in a window as they arrive, through Brenvik.dll loaded as\n"
    "brenvik_capture loads it. A x B frames of C = 1 (grey), 2 (16-bit grey, shown from the\n"
    "frame's least value to its greatest), 3 (RGB) or 4 (RGBA) bytes per pixel; other frames\n"
    "are skipped and counted in the title.\n"
    "Keys and mouse:\n"
    "  click          reads the temperature record at that frame pixel and prints its first\n"
    "                 24 bytes, as brenvik_capture prints them, also in the title\n"
    "  s              saves the frame shown as brenvik_view_NNN.png, never over a file\n"
    "  q, Escape      ends the view, as does closing the window\n"
    "Options:\n"
    "  --scale K        draws each frame pixel as K x K screen pixels (1 to 16; default:\n"
    "                   the largest that fits the screen)\n"
    "  --seconds N      ends the view by itself after N seconds (1 to 86400)\n"
    "  --snapshot FILE  writes the last frame shown as a PNG on the way out, pixel for\n"
    "                   pixel the frame's bytes\n"
    "  --screenshot FILE  writes the window's content, the picture at its scale, as a PNG\n"
    "  --click X,Y      once the first frame is shown, does what a click on frame pixel\n"
    "                   X,Y does\n"
    "  --start-timeout S  how long Start may take, in seconds (1 to 3600; default 30)\n"
    "  --stop-timeout S   how long Stop may take, in seconds (1 to 3600; default 10)\n"
    "  -h, --help       this text\n"
    "Exit codes: 0 the view ran and ended normally; 1 Brenvik.dll could not be loaded, the\n"
    "window could not be opened, a file could not be written, or Start or Stop did not\n"
    "return in time; 2 a required entry point is missing, or a mistake on the command line.\n";

const int64_t kMsPerS = 1000;
const int64_t kNsPerMs = 1000000;
const uint32_t kWaitMs = 5;  // for a frame, between looks at the window's events

// The title's and the last line's counts: frames the camera received, less those the
// view found it can't draw, which are skipped with the ones it refused.
struct Tally {
  int64_t received, skipped;
};
Tally tally(BrenvikCamera* camera, int64_t undrawable) {
  BrenvikCounts counts;
  brenvik_camera_counts(camera, &counts);
  return Tally{static_cast<int64_t>(counts.received) - undrawable,
               static_cast<int64_t>(counts.null_frames + counts.refused) + undrawable};
}

struct Options {
  int scale = 0;  // 0: fit the screen
  int seconds = 0;
  std::string snapshot, screenshot;
  int click[2] = {-1, -1};  // a frame pixel; -1: none
  int startTimeout = 30, stopTimeout = 10;
};

// Reads the temperature record at frame pixel (x, y) as the tool reads it and prints its
// line as the tool does; returns the line for the title.
std::string probe(BrenvikCamera* camera, int32_t x, int32_t y) {
  unsigned char record[kTemperatureRecordBytes];
  brenvik_camera_read_temperature(camera, x, y, record);
  printf("%s\n", probeLine(x, y, record).c_str());
  fflush(stdout);
  return probeLine(x, y, record, false);
}

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t a = 0, b = 0;
  int scale = 1;
  std::vector<unsigned char> rgba;
};

// Shows `frame`, resizing the window and its texture when the frame's size changed.
void draw(Window* w, const ViewFrame& frame, int fixedScale) {
  if (frame.a != w->a || frame.b != w->b || w->texture == nullptr) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    w->a = frame.a, w->b = frame.b;
    SDL_DisplayMode mode = {};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) mode.w = mode.h = 0;
    w->scale = fixedScale > 0 ? fixedScale : fitScale(w->a, w->b, mode.w, mode.h);
    SDL_SetWindowSize(w->window, w->a * w->scale, w->b * w->scale);
    SDL_SetWindowPosition(w->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_PumpEvents();  // the renderer follows the window's new size
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w->a, w->b);
    SDL_SetTextureScaleMode(w->texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(w->texture, SDL_BLENDMODE_NONE);
    w->rgba.resize(static_cast<size_t>(w->a) * w->b * 4);
  }
  toRgba(frame.bytes.data(), frame.a, frame.b, frame.c, w->rgba.data());
  SDL_UpdateTexture(w->texture, nullptr, w->rgba.data(), w->a * 4);
  SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer);
  const SDL_Rect target = {0, 0, w->a * w->scale, w->b * w->scale};
  SDL_RenderCopy(w->renderer, w->texture, nullptr, &target);
}

// The window's content, the picture at its scale, as a PNG.
bool screenshot(const Window& w, const std::string& path) {
  const int width = w.a * w.scale, height = w.b * w.scale;
  if (width <= 0 || height <= 0) return false;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  const SDL_Rect all = {0, 0, width, height};
  if (SDL_RenderReadPixels(w.renderer, &all, SDL_PIXELFORMAT_ABGR8888, pixels.data(), width * 4) != 0) return false;
  return writePng(path, pixels.data(), width, height, 4);
}

}  // namespace

int main(int argc, char** argv) {
  ignoreBrokenPipes();
  Options options;
  const CommandLine line = {
      "brenvik_view",
      kUsage,
      {numberOption("--scale", 1, 16, &options.scale), numberOption("--seconds", 1, 86400, &options.seconds),
       textOption("--snapshot", &options.snapshot), textOption("--screenshot", &options.screenshot),
       pairOption("--click", 0, 32767, &options.click), numberOption("--start-timeout", 1, 3600, &options.startTimeout),
       numberOption("--stop-timeout", 1, 3600, &options.stopTimeout)},
      0};
  std::vector<std::string> operands;
  if (int code = readCommandLine(commandArguments(argc, argv), line, &operands, stdout, stderr); code >= 0) return code;

  // Loaded and refused exactly as brenvik_capture does.
  SdkEntryPoints sdk;
  if (int refused = loadSdk(&sdk, stdout)) {
    fprintf(stderr, "%s\n", refusalHint(refused, "brenvik_view").c_str());
    return refused;
  }

  SDL_SetMainReady();
  // The software renderer draws straight into the window's own surface. Without this SDL
  // would back that surface with a GL texture, loading the system's GL driver and its
  // threads for nothing (and, off-screen, Mesa's software rasteriser, which leaks).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "brenvik_view: no window can be opened: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  Window w;
  w.window = SDL_CreateWindow("brenvik_view", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320, 240, 0);
  // The software renderer: thermal frames are small, and it follows every resize and
  // reads back exactly what it drew, off-screen too.
  if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  if (!w.renderer) {
    fprintf(stderr, "brenvik_view: no window can be opened: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }

  // The camera session hands over the newest frame: a queue of two that keeps the newest.
  BrenvikCamera* camera = nullptr;
  openCameraOnSdk(sdk, &camera);
  brenvik_camera_set_queue(camera, 2, 1);
  if (brenvik_camera_start(camera, static_cast<uint32_t>(options.startTimeout * kMsPerS), nullptr) != BRENVIK_OK) {
    fprintf(stderr, "brenvik_view: Start did not return within %d s; ending without waiting for the SDK\n",
            options.startTimeout);
    endProcessNow(1);
  }

  const int64_t began = steadyNowNs();
  ViewFrame frame;
  const ViewFrame* shown = nullptr;
  int64_t framesShown = 0, undrawable = 0;
  FrameRate rate;
  sampleFrameRate(&rate, static_cast<uint32_t>(began / kNsPerMs), 0);
  std::string lastProbe;
  bool clicked = false;
  for (bool running = true; running;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) running = false;
      if (event.type == SDL_KEYDOWN) {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_q || key == SDLK_ESCAPE) running = false;
        if (key == SDLK_s && shown) {
          const std::string name = freePictureName();
          if (writePng(name, shown->bytes.data(), shown->a, shown->b, shown->c))
            printf("saved %s\n", name.c_str());
          else
            fprintf(stderr, "brenvik_view: %s can't be written\n", name.c_str());
          fflush(stdout);
        }
      }
      int32_t px, py;
      if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT && shown &&
          framePixelAt(event.button.x, event.button.y, w.scale, shown->a, shown->b, &px, &py))
        lastProbe = probe(camera, px, py);
    }
    BrenvikFrame newest;
    if (brenvik_camera_wait_frame(camera, kWaitMs, &newest) == BRENVIK_OK) {
      if (takeFrame(newest, &frame)) {
        shown = &frame;
        ++framesShown;
        draw(&w, *shown, options.scale);
        SDL_RenderPresent(w.renderer);
      } else {
        ++undrawable;
      }
    }
    if (options.click[0] >= 0 && !clicked && shown) {
      clicked = true;
      lastProbe = probe(camera, options.click[0], options.click[1]);
    }
    const int64_t now = steadyNowNs();
    // The rate's millisecond samples wrap with 32 bits, as it expects.
    const Tally seen = tally(camera, undrawable);
    if (sampleFrameRate(&rate, static_cast<uint32_t>(now / kNsPerMs), seen.received)) {
      SDL_SetWindowTitle(w.window, viewTitle(shown, rate.perSecond, seen.skipped, lastProbe).c_str());
    }
    if (options.seconds > 0 && now - began >= options.seconds * kMsPerS * kNsPerMs) running = false;
  }

  // On the way out: the files asked for, while the window and the last frame are there.
  int code = 0;
  if (!options.screenshot.empty()) {
    if (shown) draw(&w, *shown, options.scale);
    if (!shown || !screenshot(w, options.screenshot)) {
      fprintf(stderr, "brenvik_view: %s not written: %s\n", options.screenshot.c_str(),
              shown ? SDL_GetError() : "no frame was shown");
      code = 1;
    }
  }
  if (!options.snapshot.empty() &&
      (!shown || !writePng(options.snapshot, shown->bytes.data(), shown->a, shown->b, shown->c))) {
    fprintf(stderr, "brenvik_view: %s not written: %s\n", options.snapshot.c_str(),
            shown ? "it can't be created" : "no frame was shown");
    code = 1;
  }
  // Frames still waiting are received, not shown; those that make no picture are skipped.
  for (BrenvikFrame left; brenvik_camera_wait_frame(camera, 0, &left) == BRENVIK_OK;) undrawable += !drawable(left);
  const Tally seen = tally(camera, undrawable);
  printf("shown %lld frames of %lld received, %lld skipped\n", static_cast<long long>(framesShown),
         static_cast<long long>(seen.received), static_cast<long long>(seen.skipped));

  if (brenvik_camera_stop(camera, static_cast<uint32_t>(options.stopTimeout * kMsPerS)) == BRENVIK_TIMEOUT) {
    fprintf(stderr, "brenvik_view: Stop did not return within %d s; ending without waiting for the SDK\n",
            options.stopTimeout);
    endProcessNow(1);
  }
  brenvik_camera_close(camera);
  SDL_DestroyTexture(w.texture);
  SDL_DestroyRenderer(w.renderer);
  SDL_DestroyWindow(w.window);
  SDL_Quit();
  return code;
}
