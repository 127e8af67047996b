"""The camera, live: open, start, frames as NumPy arrays, stop."""

import ctypes

import numpy

from . import _library as L
from .errors import Error, LoadError, MissingExports, StateError, Timeout


def shaped(data, a, b, c):
    """A frame's a * b * c bytes (a uint8 array) as its picture: uint16, shape (b, a), for
    C = 2 (16-bit little-endian grey); otherwise uint8, shape (b, a, c)."""
    return data.view("<u2").reshape(b, a) if c == 2 else data.reshape(b, a, c)


class Frame:
    """One frame: `array` (rows of A pixels, a copy of its own: uint8 of shape (b, a, c),
    or for C = 2, 16-bit grey, uint16 of shape (b, a)), `number`, `time_ns`,
    `lost_before` and the dimensions `a`, `b`, `c`."""

    __slots__ = ("array", "number", "time_ns", "lost_before", "a", "b", "c")

    def __init__(self, array, number, time_ns, lost_before, a, b, c):
        self.array = array
        self.number = number
        self.time_ns = time_ns
        self.lost_before = lost_before
        self.a, self.b, self.c = a, b, c

    def __repr__(self):
        return f"Frame(number={self.number}, {self.a} x {self.b} x {self.c}, time_ns={self.time_ns})"


def _fail(lib, status, message=""):
    text = message or lib.brenvik_camera_status_text(status).decode()
    if status == L.LOAD_FAILED:
        raise LoadError(text)
    if status == L.MISSING_EXPORTS:
        raise MissingExports(text)
    if status == L.TIMEOUT:
        raise Timeout(text)
    if status == L.WRONG_STATE:
        raise StateError(text)
    raise Error(text)


class Camera:
    """The camera, opened, configured as brenvik_capture configures it and started.

    Leaving a `with` block stops and closes it; so does `close()`. One camera per process.
    """

    def __init__(self, sdk_path=None, queue=16, keep_newest=False, start_timeout=30, stop_timeout=10,
                 unit_mode=0, temp_boundary=(30.0, 44.0, 37.0)):
        self._lib = lib = L.library()
        self._camera = ctypes.c_void_p()
        self._stop_ms = max(1, int(stop_timeout * 1000))
        self._running = False
        self._frame = L.Frame()
        message = ctypes.create_string_buffer(2048)
        path = None if sdk_path is None else str(sdk_path).encode()
        status = lib.brenvik_camera_open(path, ctypes.byref(self._camera), message, len(message))
        if status != L.OK:
            _fail(lib, status, message.value.decode(errors="replace"))
        try:
            self._check(lib.brenvik_camera_set_queue(self._camera, queue, 1 if keep_newest else 0))
            self._check(lib.brenvik_camera_set_unit_mode(self._camera, unit_mode))
            self._check(lib.brenvik_camera_set_temp_boundary(self._camera, *temp_boundary))
            started = ctypes.c_uint8()
            status = lib.brenvik_camera_start(self._camera, max(1, int(start_timeout * 1000)), ctypes.byref(started))
            if status == L.TIMEOUT:
                _fail(lib, status, f"Start did not return within {start_timeout} s; end the process soon")
            self._check(status)
            self.start_result = started.value
            self._running = True
        except Exception:
            self.close()
            raise

    def _check(self, status):
        if status != L.OK:
            _fail(self._lib, status)

    def frames(self, count=None, timeout=5):
        """Frames as they come, `count` of them (None: until the camera stops). Raises
        Timeout when none comes within `timeout` seconds."""
        lib, frame = self._lib, self._frame
        wait_ms = max(0, int(timeout * 1000))
        taken = 0
        while count is None or taken < count:
            status = lib.brenvik_camera_wait_frame(self._camera, wait_ms, ctypes.byref(frame))
            if status == L.STOPPED:
                return
            if status == L.TIMEOUT:
                raise Timeout(f"no frame within {timeout} s")
            self._check(status)
            size = frame.a * frame.b * frame.c
            array = numpy.empty(size, numpy.uint8)
            if size:
                ctypes.memmove(array.ctypes.data, frame.data, size)
            taken += 1
            yield Frame(shaped(array, frame.a, frame.b, frame.c), frame.number, frame.time_ns, frame.lost_before, frame.a, frame.b, frame.c)

    def read_temperature(self, x, y):
        """The SDK's 64-byte temperature record at (x, y), cleared first, as bytes."""
        record = ctypes.create_string_buffer(64)
        self._check(self._lib.brenvik_camera_read_temperature(self._camera, x, y, record))
        return record.raw

    @property
    def counts(self):
        """The library's counts since start, as a dict."""
        counts = L.Counts()
        self._lib.brenvik_camera_counts(self._camera, ctypes.byref(counts))
        return {name: getattr(counts, name) for name, _ in L.Counts._fields_}

    def stop(self):
        """Stops the camera; the frames that came before Stop returned are still given out."""
        if self._running:
            self._running = False
            status = self._lib.brenvik_camera_stop(self._camera, self._stop_ms)
            if status == L.TIMEOUT:
                _fail(self._lib, status, f"Stop did not return within {self._stop_ms / 1000:g} s; end the process soon")
            self._check(status)

    def close(self):
        """Stops the camera if it runs (within its limit) and frees it."""
        if self._camera:
            self._lib.brenvik_camera_close(self._camera)
            self._camera = ctypes.c_void_p()
            self._running = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.stop()
        finally:
            self.close()
        return False
