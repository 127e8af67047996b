/* Opens the camera, starts it, prints 50 frames with their numbers and times, reads one
 * temperature record and stops. Build it against an installed brenvik_camera:
 *   cmake -S examples -B build-example -DCMAKE_PREFIX_PATH=<prefix> && cmake --build build-example
 * Usage: camera_example [ABSOLUTE_PATH_OF_Brenvik.dll] (default: where brenvik_capture looks) */
#include <stdio.h>

#include "brenvik_camera.h"

/* Drives the camera through open, start, fifty frame waits, one temperature read and stop, in that
   order. Every failure after open goes through fail, which prints the status name, closes the
   camera and gives exit status 1. */
static int fail(const char* what, int status, BrenvikCamera* camera) {
  fprintf(stderr, "camera_example: %s: %s\n", what, brenvik_camera_status_text(status));
  brenvik_camera_close(camera);
  return 1;
}

int main(int argc, char** argv) {
  char message[512];
  BrenvikCamera* camera = NULL;
  /* A NULL path lets the library pick the file: BRENVIK_SDK, then its search order. */
  int status = brenvik_camera_open(argc > 1 ? argv[1] : NULL, &camera, message, sizeof message);
  if (status != BRENVIK_OK) {
    /* The message names the cause for a failed load or missing exports; otherwise the status name
       is printed. */
    fprintf(stderr, "camera_example: %s\n", message[0] ? message : brenvik_camera_status_text(status));
    return 1;
  }

  uint8_t started = 0;
  status = brenvik_camera_start(camera, 30000, &started);
  if (status != BRENVIK_OK) return fail("start", status, camera);
  printf("Start returned %u\n", (unsigned)started);

  int32_t width = 0, height = 0;
  for (int i = 0; i < 50; ++i) {
    BrenvikFrame frame;
    /* Waits up to 5 s for each frame; a timeout ends the program. */
    status = brenvik_camera_wait_frame(camera, 5000, &frame);
    if (status != BRENVIK_OK) return fail("wait_frame", status, camera);
    printf("frame %llu: %d x %d x %d at %.1f ms, %llu lost before it\n", (unsigned long long)frame.number, frame.a,
           frame.b, frame.c, frame.time_ns / 1e6, (unsigned long long)frame.lost_before);
    width = frame.a;
    height = frame.b;
  }

  unsigned char record[64];
  /* The centre of the last frame's size: a 160 x 120 frame gives (80, 60). */
  status = brenvik_camera_read_temperature(camera, width / 2, height / 2, record);
  if (status != BRENVIK_OK) return fail("read_temperature", status, camera);
  printf("temperature record at (%d,%d):", width / 2, height / 2);
  /* Shows only the first 24 of the record's 64 bytes. */
  for (int i = 0; i < 24; ++i) printf(" %02x", record[i]);
  printf("\n");

  status = brenvik_camera_stop(camera, 10000);
  if (status != BRENVIK_OK) return fail("stop", status, camera);
  BrenvikCounts counts;
  /* Read after Stop, so the counts are the whole run's. */
  brenvik_camera_counts(camera, &counts);
  printf("received %llu, handed out %llu, lost %llu\n", (unsigned long long)counts.received,
         (unsigned long long)counts.handed_out, (unsigned long long)counts.lost);
  brenvik_camera_close(camera);
  return 0;
}
