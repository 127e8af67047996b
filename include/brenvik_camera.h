/* brenvik_camera: the Brenvik thermal camera's SDK (Brenvik.dll), loaded and driven safely
 * for programs of your own.
 *
 * The library loads the camera maker's SDK library at run time, exactly as brenvik_capture
 * does, configures and starts the camera, and hands its frames to your threads through a
 * queue: the SDK's thread only copies each frame into a slot prepared for it and never
 * waits for you. Start and Stop run under a time limit, so a camera that hangs can't hang
 * your program.
 *
 * One camera per process: the SDK's frame and distance handlers are the process's.
 * Every function may be called from any thread, at the same time as any other, until
 * brenvik_camera_close is called; close waits for the calls already under way (see it).
 *
 * Shutting down from several threads, in this order: brenvik_camera_stop; the threads
 * waiting in brenvik_camera_wait_frame get the frames that came before Stop returned,
 * then BRENVIK_STOPPED; join them; then brenvik_camera_close. (close also wakes any
 * thread still waiting, with BRENVIK_STOPPED.)
 *
 * Status codes: every int-returning function returns one of BRENVIK_OK and the codes
 * below; brenvik_camera_status_text names each. */
#ifndef BRENVIK_CAMERA_H
#define BRENVIK_CAMERA_H

#include <stddef.h>
#include <stdint.h>

#define BRENVIK_CAMERA_VERSION_MAJOR 1
#define BRENVIK_CAMERA_VERSION_MINOR 1

#if defined(BRENVIK_CAMERA_STATIC)
#define BRENVIK_CAMERA_API
#elif defined(_WIN32)
#if defined(BRENVIK_CAMERA_BUILDING)
#define BRENVIK_CAMERA_API __declspec(dllexport)
#else
#define BRENVIK_CAMERA_API __declspec(dllimport)
#endif
#else
#define BRENVIK_CAMERA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BrenvikCamera BrenvikCamera;

enum {
  BRENVIK_OK = 0,
  BRENVIK_LOAD_FAILED = 1,     /* the SDK library can't be loaded (brenvik_capture's exit code 1) */
  BRENVIK_MISSING_EXPORTS = 2, /* it lacks a required entry point (brenvik_capture's exit code 2) */
  BRENVIK_TIMEOUT = 3,         /* no frame within the time given; or Start or Stop did not return in time */
  BRENVIK_STOPPED = 4,         /* stopped, and every frame it delivered handed out; or it is closing */
  BRENVIK_BAD_ARGUMENT = 5,    /* a null pointer, a relative path or a value out of range */
  BRENVIK_WRONG_STATE = 6      /* not now: see each function; always once a Start or Stop has hung */
};

/* One frame as the SDK delivered it. */
typedef struct {
  const unsigned char* data; /* a*b*c bytes (never NULL, even for 0), valid until this thread's next
                                wait_frame, the next start, or close */
  int32_t a, b, c;           /* as the SDK passed them */
  uint64_t number;           /* 0, 1, 2, ... in order of arrival since start, lost frames included */
  int64_t time_ns;           /* when the handler was entered, in ns of a steady clock after brenvik_camera_start
                                returned (timed as it returns: a clock read just after the call is that moment);
                                negative for a frame that came before, while Start ran */
  uint64_t lost_before;      /* frames lost between the previous frame handed out and this one */
} BrenvikFrame;

/* What the camera has done since it was last started. received = handed_out + lost +
 * frames waiting in the queue (or still being copied into it); null and refused frames
 * are counted apart, never numbered. */
typedef struct {
  uint64_t received;   /* frames with data and a size that describes a buffer, numbered */
  uint64_t handed_out; /* by brenvik_camera_wait_frame */
  uint64_t lost;       /* dropped: the queue was full, it came after Stop returned or a hang, or no memory */
  uint64_t null_frames;
  uint64_t refused; /* negative dimensions, a size beyond 64 bits, or more than 256 MiB */
  uint64_t distance_events, distance_errors;
} BrenvikCounts;

/* Loads the SDK library and binds its entry points; nothing in the SDK is called yet.
 * sdk_path NULL: the file that the environment variable BRENVIK_SDK names, when it is set;
 * else Brenvik.dll from the places brenvik_capture searches, in its order (the program's
 * own directory, the SDK's installation directory, then the system's search; like the
 * tool, this adds the SDK's directory to the process's DLL search on Windows); else, on
 * Linux, the simulated camera that the brenvik-simulator package installs, if it is
 * installed. Otherwise an absolute path to the library file to load. A relative path, in
 * sdk_path or BRENVIK_SDK, is refused with BRENVIK_BAD_ARGUMENT. On success *camera is the camera, to be closed with
 * brenvik_camera_close. On BRENVIK_LOAD_FAILED or BRENVIK_MISSING_EXPORTS, `message` (if
 * not NULL) holds the cause, always NUL-terminated and cut to message_size: "load fail N:"
 * with the system's error code and what the file shows (a missing dependency and the chain
 * that needs it, the wrong processor, ...), or "missing exports:" naming the entry points.
 * BRENVIK_WRONG_STATE while another camera is open in this process, and for good once the
 * SDK has hung in this process (a Start or Stop that did not return in time): the SDK is
 * then never called again, and the message says to restart the process. The library
 * stays loaded until the process ends. sdk_path and the message are UTF-8 on every system,
 * on Windows too, where a path may hold any name; the message is never cut within a
 * character. */
BRENVIK_CAMERA_API int brenvik_camera_open(const char* sdk_path, BrenvikCamera** camera, char* message,
                                           size_t message_size);

/* The queue between the SDK's thread and yours: `frames` slots waiting to be handed out
 * (1 to 4096; 16 unless set). When it is full, keep_newest 0 loses the arriving frame (no
 * gaps in what you get: a recorder), 1 loses the oldest waiting one (a viewer).
 * BRENVIK_WRONG_STATE while the camera runs. */
BRENVIK_CAMERA_API int brenvik_camera_set_queue(BrenvikCamera* camera, uint32_t frames, int keep_newest);

/* What the next start passes to the SDK's SetUnitMode (0 unless set) and SetTempBoundary
 * (low, high, reference: 30.0, 44.0, 37.0 unless set). BRENVIK_WRONG_STATE while the
 * camera runs. */
BRENVIK_CAMERA_API int brenvik_camera_set_unit_mode(BrenvikCamera* camera, int32_t mode);
BRENVIK_CAMERA_API int brenvik_camera_set_temp_boundary(BrenvikCamera* camera, double low, double high,
                                                        double reference);

/* Configures the SDK as brenvik_capture does (unit mode, boundaries, then the frame,
 * distance and error handlers) and calls Start, waiting up to timeout_ms (at least 1) for
 * it. BRENVIK_OK with Start's byte in *start_result (if not NULL); the counts and frame
 * numbers start from zero; frames that a thread still holds from the last run become
 * invalid. BRENVIK_TIMEOUT when Start did not return in time: the call is left running,
 * nothing waits for it, and from then on every call on this camera returns
 * BRENVIK_WRONG_STATE without calling the SDK, as every later open does; end the process
 * soon. BRENVIK_WRONG_STATE when it runs already, or close has begun. */
BRENVIK_CAMERA_API int brenvik_camera_start(BrenvikCamera* camera, uint32_t timeout_ms, uint8_t* start_result);

/* Hands out the oldest waiting frame into *frame, waiting up to timeout_ms for one (0: do
 * not wait: it returns at once). Frames go out in number order. Handing one out releases
 * the frame this thread had before: each thread holds at most one, valid until its next
 * wait_frame, the next start, or close (a wait that hands out nothing leaves it valid).
 * Concurrent callers each get a different frame.
 * BRENVIK_TIMEOUT when none came in time (also while a frame that came before Stop
 * returned is still being copied); BRENVIK_STOPPED once Stop has returned and every frame
 * that came before has been handed out, or once close has begun; BRENVIK_WRONG_STATE
 * before the first start, and after a Start or Stop that hung, once the frames that were
 * whole before the hang have been handed out. */
BRENVIK_CAMERA_API int brenvik_camera_wait_frame(BrenvikCamera* camera, uint32_t timeout_ms, BrenvikFrame* frame);

/* Clears record (64 bytes), then asks the SDK for the temperature record at (x, y), as
 * brenvik_capture does. Any time between open and close, on any thread; the SDK decides
 * what the bytes mean. */
BRENVIK_CAMERA_API int brenvik_camera_read_temperature(BrenvikCamera* camera, int32_t x, int32_t y,
                                                       unsigned char record[64]);

/* Calls the SDK's Stop, waiting up to timeout_ms (at least 1) for it. Frames that came
 * before it returned are still handed out; then wait_frame returns BRENVIK_STOPPED.
 * Frames the SDK sends after Stop returned are counted as lost. BRENVIK_TIMEOUT as for
 * start (the camera is then unusable, and so is the SDK; end the process soon);
 * BRENVIK_WRONG_STATE when it does not run. */
BRENVIK_CAMERA_API int brenvik_camera_stop(BrenvikCamera* camera, uint32_t timeout_ms);

/* The counts since the last start, as they are now (any thread, any time until close). */
BRENVIK_CAMERA_API void brenvik_camera_counts(const BrenvikCamera* camera, BrenvikCounts* counts);

/* The full path of the SDK library file this camera loaded (on Linux, when no camera SDK
 * was found, the simulated camera of the brenvik-simulator package says so by its path),
 * copied NUL-terminated into buffer: BRENVIK_OK. It is the path as the system names the
 * file: UTF-8 on Windows; on Linux the name's bytes, UTF-8 unless the file's name is not.
 * Never a path cut short: when it does not fit in size bytes (4096 always do on Linux),
 * buffer holds "" and the result is BRENVIK_BAD_ARGUMENT, as for a NULL camera or buffer
 * or a size of 0. Any thread, any time until close. Since version 1.1 (brenvik_camera_version() >= 101). */
BRENVIK_CAMERA_API int brenvik_camera_sdk_path(const BrenvikCamera* camera, char* buffer, size_t size);

/* Wakes every thread waiting in wait_frame (they return BRENVIK_STOPPED), stops a running
 * camera (10 s limit), waits until every call on this camera that is under way has
 * returned, then frees everything; the frames handed out become invalid. A call that
 * begins once close has been called may find the camera freed: as with any C library,
 * that is the caller's fault (see the shutdown order at the top). The SDK library stays
 * loaded, and another camera may be opened, unless the SDK hung. NULL: nothing. */
BRENVIK_CAMERA_API void brenvik_camera_close(BrenvikCamera* camera);

/* "ok", "load failed", ... for a status code; a static string, never NULL. */
BRENVIK_CAMERA_API const char* brenvik_camera_status_text(int status);

/* BRENVIK_CAMERA_VERSION_MAJOR * 100 + BRENVIK_CAMERA_VERSION_MINOR of the library
 * loaded, which may be newer than the header a program was built with. */
BRENVIK_CAMERA_API int brenvik_camera_version(void);

#ifdef __cplusplus
}
#endif

#endif
