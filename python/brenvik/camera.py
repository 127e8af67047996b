"""The camera, live: open, start, frames as NumPy arrays, stop."""

import contextlib
import ctypes
import math
import numbers
import os
import threading

import numpy

from . import _library as L
from .errors import Error, LoadError, MissingExports, StateError, Timeout

_LONGEST_MS = 2**32 - 1  # the library takes milliseconds as 32-bit numbers
_CLOSED = "the camera is closed"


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


def _milliseconds(name, seconds, zero_allowed):
    """`seconds` as the library's milliseconds; ValueError naming the argument when out of range."""
    if not isinstance(seconds, numbers.Real) or math.isnan(seconds) or seconds < 0 or (seconds == 0 and not zero_allowed):
        raise ValueError(f"{name} must be {'0' if zero_allowed else 'more than 0'} to {_LONGEST_MS / 1000} seconds,"
                         f" not {seconds!r}")
    if seconds * 1000 >= _LONGEST_MS + 1:
        raise ValueError(f"{name} must be at most {_LONGEST_MS / 1000} seconds, not {seconds!r}")
    return max(0 if zero_allowed else 1, int(seconds * 1000))


def _sdk_path(lib, camera):
    """The file the library loaded for `camera`, asked with a buffer as large as it takes."""
    if not hasattr(lib, "brenvik_camera_sdk_path"):
        return None
    size = 4096
    while size <= 1 << 20:
        buffer = ctypes.create_string_buffer(size)
        if lib.brenvik_camera_sdk_path(camera, buffer, size) == L.OK:
            return os.fsdecode(buffer.value)
        size *= 16
    return None


def _whole(name, value, least, most):
    if not isinstance(value, numbers.Integral) or not least <= value <= most:
        raise ValueError(f"{name} must be a whole number from {least} to {most}, not {value!r}")
    return int(value)


class Camera:
    """The camera, opened, configured as brenvik_capture configures it and started.

    Leaving a `with` block stops and closes it; so does `close()`. One camera per process.
    Its methods may be called from any thread; each `frames()` iterator gets frames of its
    own. `close()` from another thread ends the iterators that wait; after it, every call
    raises StateError("the camera is closed").
    """

    def __init__(self, sdk_path=None, queue=16, keep_newest=False, start_timeout=30, stop_timeout=10,
                 unit_mode=0, temp_boundary=(30.0, 44.0, 37.0)):
        # Guards the fields below. Calls on the library are counted while under way, so
        # that close frees the camera only once none is.
        self._lock = threading.Lock()
        self._idle = threading.Condition(self._lock)
        self._calls = 0
        self._closed = False
        self._running = False
        self._camera = ctypes.c_void_p()
        queue = _whole("queue", queue, 1, 4096)
        start_ms = _milliseconds("start_timeout", start_timeout, False)
        self._stop_ms = _milliseconds("stop_timeout", stop_timeout, False)
        unit_mode = _whole("unit_mode", unit_mode, -2**31, 2**31 - 1)
        if len(temp_boundary) != 3:
            raise ValueError(f"temp_boundary must be three temperatures (low, high, reference), not {temp_boundary!r}")
        self._lib = lib = L.library()
        message = ctypes.create_string_buffer(2048)
        # As the system names files: a str, bytes or path-like, on Linux of any bytes (the
        # library passes them on as they are), on Windows UTF-8 as the library takes it.
        path = None if sdk_path is None else os.fsencode(sdk_path)
        status = lib.brenvik_camera_open(path, ctypes.byref(self._camera), message, len(message))
        if status != L.OK:
            self._closed = True
            _fail(lib, status, message.value.decode(errors="replace"))
        self._sdk_path = _sdk_path(lib, self._camera)
        try:
            self._check(lib.brenvik_camera_set_queue(self._camera, queue, 1 if keep_newest else 0))
            self._check(lib.brenvik_camera_set_unit_mode(self._camera, unit_mode))
            self._check(lib.brenvik_camera_set_temp_boundary(self._camera, *temp_boundary))
            started = ctypes.c_uint8()
            status = lib.brenvik_camera_start(self._camera, start_ms, ctypes.byref(started))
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

    def _begin(self):
        """Counts a call as under way; False once the camera is closed."""
        with self._lock:
            if self._closed:
                return False
            self._calls += 1
            return True

    def _end(self):
        with self._lock:
            self._calls -= 1
            if self._calls == 0:
                self._idle.notify_all()

    @contextlib.contextmanager
    def _call(self):
        """A call on the open camera; StateError once it is closed."""
        if not self._begin():
            raise StateError(_CLOSED)
        try:
            yield self._camera
        finally:
            self._end()

    @property
    def closed(self):
        return self._closed

    @property
    def sdk_path(self):
        """The SDK library file the camera loaded (on Linux, when no camera SDK was found,
        the simulated camera of brenvik-simulator); None from a library before 1.1."""
        return self._sdk_path

    def frames(self, count=None, timeout=5):
        """Frames as they come, `count` of them (None: until the camera stops or is closed).
        Raises Timeout when none comes within `timeout` seconds (0: only frames waiting)."""
        wait_ms = _milliseconds("timeout", timeout, True)
        if self._closed:
            raise StateError(_CLOSED)
        return self._frames(count, wait_ms, timeout)

    def _frames(self, count, wait_ms, timeout):
        lib = self._lib
        # This iterator's own: ctypes lets other threads run while the library fills it.
        frame = L.Frame()
        taken = 0
        while count is None or taken < count:
            if not self._begin():
                return  # closed, maybe by another thread while this one waited
            try:
                status = lib.brenvik_camera_wait_frame(self._camera, wait_ms, ctypes.byref(frame))
                if status == L.OK:
                    # Copied before the call ends: close frees what the library handed out.
                    size = frame.a * frame.b * frame.c
                    array = numpy.empty(size, numpy.uint8)
                    if size:
                        ctypes.memmove(array.ctypes.data, frame.data, size)
            finally:
                self._end()
            if status == L.STOPPED:
                return
            if status == L.TIMEOUT:
                raise Timeout(f"no frame within {timeout} s")
            self._check(status)
            taken += 1
            yield Frame(shaped(array, frame.a, frame.b, frame.c), frame.number, frame.time_ns, frame.lost_before,
                        frame.a, frame.b, frame.c)

    def read_temperature(self, x, y):
        """The SDK's 64-byte temperature record at (x, y), cleared first, as bytes."""
        x, y = _whole("x", x, -2**31, 2**31 - 1), _whole("y", y, -2**31, 2**31 - 1)
        record = ctypes.create_string_buffer(64)
        with self._call() as camera:
            self._check(self._lib.brenvik_camera_read_temperature(camera, x, y, record))
        return record.raw

    @property
    def counts(self):
        """The library's counts since start, as a dict."""
        counts = L.Counts()
        with self._call() as camera:
            self._lib.brenvik_camera_counts(camera, ctypes.byref(counts))
        return {name: getattr(counts, name) for name, _ in L.Counts._fields_}

    def _stop_running(self, camera):
        with self._lock:
            running, self._running = self._running, False
        if not running:
            return L.OK
        return self._lib.brenvik_camera_stop(camera, self._stop_ms)

    def stop(self):
        """Stops the camera; the frames that came before Stop returned are still given out."""
        with self._call() as camera:
            status = self._stop_running(camera)
        if status == L.TIMEOUT:
            _fail(self._lib, status, f"Stop did not return within {self._stop_ms / 1000:g} s; end the process soon")
        self._check(status)

    def close(self):
        """Stops the camera if it runs (within its limit) and frees it. Iterators waiting
        for frames in other threads end; calls under way are waited for."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
        # Stopping ends every wait in the library soon (waiters get what came before Stop
        # returned, then STOPPED); no call begins any more, and once those under way have
        # returned no thread can be about to use the camera when the library frees it.
        self._stop_running(self._camera)
        with self._lock:
            while self._calls:
                self._idle.wait()
        self._lib.brenvik_camera_close(self._camera)
        self._camera = ctypes.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.stop()
        except StateError:
            if not self._closed:  # closed already (maybe by another thread): nothing to stop
                raise
        finally:
            self.close()
        return False
