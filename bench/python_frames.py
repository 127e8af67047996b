"""The per-frame cost of brenvik.Camera.frames() above the library's own, against a bare
numpy.copyto of the same bytes. Run with the build's library and simulator:
  BRENVIK_CAMERA_LIBRARY=build/linux/bin/libbrenvik_camera.so.1 PYTHONPATH=python \\
    python3 bench/python_frames.py build/linux/bin/Brenvik.dll
"""

import ctypes
import os
import sys
import time

import numpy

import brenvik
from brenvik import _library as L

FRAMES = 3000


def per_frame(seconds):
    return seconds / FRAMES * 1e6


def measure(sim, a, b):
    os.environ.update(BRENVIK_SIM_FPS="0", BRENVIK_SIM_REPEAT="1000000000", BRENVIK_SIM_WIDTH=str(a),
                      BRENVIK_SIM_HEIGHT=str(b), BRENVIK_SIM_CHANNELS="3")
    # A queue that keeps the newest: the camera delivers faster than any reader, so each
    # wait finds a frame and measures the reader's side only.
    with brenvik.Camera(sim, queue=64, keep_newest=True) as cam:
        lib, frame = L.library(), L.Frame()
        start = time.perf_counter()
        for _ in range(FRAMES):
            lib.brenvik_camera_wait_frame(cam._camera, 5000, ctypes.byref(frame))
        bare = time.perf_counter() - start
        start = time.perf_counter()
        for _ in cam.frames(count=FRAMES):
            pass
        full = time.perf_counter() - start
    source = numpy.zeros((b, a, 3), numpy.uint8)
    target = numpy.empty_like(source)
    start = time.perf_counter()
    for _ in range(FRAMES):
        numpy.copyto(target, source)
    copy = time.perf_counter() - start
    # A copy of its own for each frame, as frames() must make: a new array each time.
    start = time.perf_counter()
    for _ in range(FRAMES):
        fresh = numpy.empty_like(source)
        numpy.copyto(fresh, source)
    fresh_copy = time.perf_counter() - start
    print(f"{a} x {b} x 3: frames() {per_frame(full):.1f} us a frame, the library's wait alone "
          f"{per_frame(bare):.1f} us, so {per_frame(full - bare):.1f} us above it; numpy.copyto "
          f"{per_frame(copy):.1f} us into one array, {per_frame(fresh_copy):.1f} us into a new one each time")


for a, b in [(160, 120), (640, 512), (1280, 1024)]:
    measure(sys.argv[1], a, b)
