"""The live camera from Python, against the simulated SDK loaded in this process."""

import inspect
import os
import pathlib
import subprocess
import sys
import threading
import time

import numpy
import pytest

import brenvik
from brenvik import _library


def wait_until(predicate, seconds=10):
    end = time.monotonic() + seconds
    while not predicate():
        assert time.monotonic() < end, "the simulator did not deliver in time"
        time.sleep(0.001)


def recorded_picture(record_tool, folder):
    """The simulator's picture 0 as brenvik_record, a process of its own, writes it."""
    subprocess.run([str(record_tool), "--frames", "1", str(folder)], check=True, capture_output=True)
    return brenvik.open_recording(folder)[0].array


@pytest.mark.parametrize("channels, dtype, shape", [
    (1, numpy.uint8, (10, 24, 1)),
    (2, numpy.uint16, (10, 24)),  # 16-bit grey: one number a pixel
    (3, numpy.uint8, (10, 24, 3)),
    (4, numpy.uint8, (10, 24, 4)),
])
def test_arrays_are_the_delivered_bytes(sim, record_tool, settings, tmp_path, channels, dtype, shape):
    # One picture over and over, whatever number the simulator's frames have reached.
    settings(FPS=0, FRAMES=40, WIDTH=24, HEIGHT=10, CHANNELS=channels, REPEAT=1000000000)
    expected = recorded_picture(record_tool, tmp_path / "rec")
    with brenvik.Camera(sim, queue=64, start_timeout=5) as cam:
        wait_until(lambda: cam.counts["received"] >= 40)
        cam.stop()
        frames = list(cam.frames(timeout=1))
    assert [f.number for f in frames] == list(range(40))
    for f in frames:
        assert f.array.dtype == dtype
        assert f.array.shape == shape
        assert (f.a, f.b, f.c) == (24, 10, channels)
        assert numpy.array_equal(f.array, expected)
    if channels == 2:
        # The simulator's scene in hundredths of a kelvin, 21 to 60 °C, read little-endian.
        assert 29400 < frames[0].array.min() < frames[0].array.max() < 33400
    # Each array is a copy of its own, valid whatever came after it.
    assert not numpy.shares_memory(frames[0].array, frames[1].array)


def test_a_size_change_changes_the_shape(sim, settings):
    # In a process of its own: the simulator numbers its frames across the process's
    # cameras, and resizes from a frame number on.
    settings(FPS=0, FRAMES=6, WIDTH=8, HEIGHT=4, RESIZE_AT=3, RESIZE_WIDTH=5, RESIZE_HEIGHT=7)
    script = (f"import brenvik\n"
              f"with brenvik.Camera({str(sim)!r}, queue=16) as cam:\n"
              f"    print([f.array.shape for f in cam.frames(count=6)])\n")
    shapes = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True).stdout
    assert shapes.strip() == str([(4, 8, 3)] * 3 + [(7, 5, 3)] * 3)


def test_a_slow_reader_with_a_small_queue_loses_what_the_counts_show(sim, settings):
    settings(FPS=0, FRAMES=100, WIDTH=8, HEIGHT=4)
    with brenvik.Camera(sim, queue=4, keep_newest=False) as cam:
        wait_until(lambda: cam.counts["received"] >= 100)
        cam.stop()
        frames = list(cam.frames(timeout=1))
        counts = cam.counts
    assert [f.number for f in frames] == [0, 1, 2, 3]
    assert counts["received"] == 100 and counts["lost"] == 96 and counts["handed_out"] == 4


def test_keep_newest_reports_the_loss_before_a_frame(sim, settings):
    settings(FPS=0, FRAMES=100, WIDTH=8, HEIGHT=4)
    with brenvik.Camera(sim, queue=2, keep_newest=True) as cam:
        wait_until(lambda: cam.counts["received"] >= 100)
        cam.stop()
        frames = list(cam.frames(timeout=1))
    assert [(f.number, f.lost_before) for f in frames] == [(98, 98), (99, 0)]


def test_temperature_record(sim, settings):
    settings(FPS=50)
    with brenvik.Camera(sim) as cam:
        record = cam.read_temperature(80, 60)
    assert isinstance(record, bytes) and len(record) == 64
    assert record[4:12] == bytes([80, 0, 0, 0, 60, 0, 0, 0])


@pytest.mark.parametrize("kind, error, text", [
    ("no_library", brenvik.LoadError, "load fail 126: "),
    ("needs_dependency", brenvik.LoadError, "which is not found where the system looks for it"),
    ("without_Start", brenvik.MissingExports, "lacks Start, which the tool requires"),
])
def test_refusals_carry_the_librarys_message(variants, needs_dependency, kind, error, text):
    path = {"no_library": variants / "nowhere" / "Brenvik.dll", "needs_dependency": needs_dependency,
            "without_Start": variants / "without_Start" / "Brenvik.dll"}[kind]
    with pytest.raises(error) as raised:
        brenvik.Camera(path)
    assert text in str(raised.value)
    assert isinstance(raised.value, brenvik.Error)
    if error is brenvik.LoadError:
        assert raised.value.code == 126


def in_a_process_of_its_own(script):
    """Runs `script` with brenvik imported in a Python of its own (a hung SDK refuses
    every later camera in its process); its standard output."""
    done = subprocess.run([sys.executable, "-c", "import brenvik, time\n" + script], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_hung_start_times_out_and_the_process_refuses_cameras_after(sim, settings):
    settings(START_MS=-1)
    out = in_a_process_of_its_own(
        f"brenvik._library.library()\n"  # loaded before the clock starts: Start's limit is timed
        f"began = time.monotonic()\n"
        f"try:\n"
        f"    brenvik.Camera({str(sim)!r}, start_timeout=0.5)\n"
        f"except brenvik.Timeout as e:\n"
        f"    print('timeout', time.monotonic() - began < 1.5, e)\n"
        f"try:\n"
        f"    brenvik.Camera({str(sim)!r})\n"
        f"except brenvik.StateError as e:\n"
        f"    print('refused', e)\n")
    assert "timeout True Start did not return within 0.5 s" in out
    assert "refused the camera SDK hung in Start" in out and "restart the process" in out


def test_hung_stop_times_out_and_nothing_more_is_called(sim, settings):
    settings(STOP_MS=-1, FPS=50)
    out = in_a_process_of_its_own(
        f"cam = brenvik.Camera({str(sim)!r}, stop_timeout=0.5)\n"
        f"began = time.monotonic()\n"
        f"try:\n"
        f"    cam.stop()\n"
        f"except brenvik.Timeout as e:\n"
        f"    print('timeout', time.monotonic() - began < 1.5, e)\n"
        f"try:\n"
        f"    cam.read_temperature(1, 1)\n"
        f"except brenvik.StateError:\n"
        f"    print('refused')\n"
        f"cam.close()\n")
    assert "timeout True Stop did not return within 0.5 s" in out
    assert "refused" in out


def test_no_frame_in_time_is_a_timeout(sim, settings):
    settings(FRAMES=0)
    with brenvik.Camera(sim) as cam:
        with pytest.raises(brenvik.Timeout):
            next(cam.frames(timeout=0.2))


def test_two_threads_taking_frames_each_get_different_frames(sim, settings):
    # Each iterator has a frame of its own to receive into, whichever thread runs it.
    settings(FPS=0, FRAMES=3000, THREADS=2, WIDTH=16, HEIGHT=8)
    numbers = [[], []]
    with brenvik.Camera(sim, queue=4096) as cam:
        def take(mine):
            mine.extend(f.number for f in cam.frames(timeout=10))

        threads = [threading.Thread(target=take, args=(numbers[i],)) for i in range(2)]
        for t in threads:
            t.start()
        wait_until(lambda: cam.counts["received"] >= 6000)
        cam.stop()
        for t in threads:
            t.join()
        counts = cam.counts
    taken = numbers[0] + numbers[1]
    assert len(taken) == len(set(taken)) == counts["handed_out"]
    assert counts["received"] == counts["handed_out"] + counts["lost"]
    for mine in numbers:
        assert mine == sorted(mine)


def test_closing_from_another_thread_ends_the_waiting_iterator(sim, settings):
    settings(FRAMES=0)
    cam = brenvik.Camera(sim)
    frames = cam.frames(timeout=30)
    got = []
    reader = threading.Thread(target=lambda: got.extend(frames))
    reader.start()
    # Close once the reader is inside the iterator (most likely waiting in the library);
    # had it not got there yet, the iterator ends all the same.
    wait_until(lambda: inspect.getgeneratorstate(frames) != inspect.GEN_CREATED)
    cam.close()
    reader.join(10)  # woken, long before its 30 s are out
    assert not reader.is_alive()
    assert got == []
    cam.close()  # a second close does nothing


@pytest.mark.parametrize("call", [
    lambda cam: cam.frames(),
    lambda cam: cam.read_temperature(1, 1),
    lambda cam: cam.counts,
    lambda cam: cam.stop(),
], ids=["frames", "read_temperature", "counts", "stop"])
def test_a_closed_camera_refuses_every_call(sim, settings, call):
    settings(FPS=50)
    cam = brenvik.Camera(sim)
    cam.close()
    with pytest.raises(brenvik.StateError, match="^the camera is closed$"):
        call(cam)


def test_a_camera_closed_inside_its_with_block_leaves_it_quietly(sim, settings):
    settings(FPS=50)
    with brenvik.Camera(sim) as cam:
        cam.close()


def test_the_library_not_found_names_the_places_tried(monkeypatch, tmp_path):
    monkeypatch.setattr(_library, "__file__", str(tmp_path / "brenvik" / "_library.py"))
    # A name that no system has: this process has the real library loaded, which the
    # dynamic loader would give for its name.
    monkeypatch.setattr(_library, "FILE_NAME", "libbrenvik_camera_nowhere.so.1")
    missing = tmp_path / "nowhere" / _library.FILE_NAME
    monkeypatch.setenv("BRENVIK_CAMERA_LIBRARY", str(missing))
    with pytest.raises(brenvik.LibraryNotFound) as raised:
        _library._load()
    assert isinstance(raised.value, brenvik.Error) and isinstance(raised.value, OSError)
    assert str(missing) in str(raised.value)
    assert str(tmp_path / "brenvik" / _library.FILE_NAME) in str(raised.value)
    assert f"{_library.FILE_NAME} (the system's library search)" in str(raised.value)
    monkeypatch.delenv("BRENVIK_CAMERA_LIBRARY")
    with pytest.raises(brenvik.LibraryNotFound, match="BRENVIK_CAMERA_LIBRARY"):
        _library._load()


@pytest.mark.parametrize("package", ["/opt/brenvik", "/brenvik"])
def test_a_package_near_the_root_finds_the_library(monkeypatch, package):
    # Installed two levels (or one) below the root, as /opt/brenvik or D:\tools\brenvik.
    monkeypatch.setattr(_library, "__file__", package + "/_library.py")
    assert os.environ.get("BRENVIK_CAMERA_LIBRARY"), "run these tests through ctest"
    assert _library._load() is not None


@pytest.mark.parametrize("arguments, name", [
    ({"queue": 0}, "queue"),
    ({"queue": 4097}, "queue"),
    ({"start_timeout": -1}, "start_timeout"),
    ({"start_timeout": 0}, "start_timeout"),
    ({"start_timeout": 4294967.296}, "start_timeout"),
    ({"stop_timeout": float("nan")}, "stop_timeout"),
    ({"unit_mode": 2**31}, "unit_mode"),
    ({"temp_boundary": (30.0, 44.0)}, "temp_boundary"),
])
def test_arguments_out_of_range_are_refused_before_the_camera_opens(sim, settings, arguments, name):
    settings(FPS=50)
    with pytest.raises(ValueError, match=name):
        brenvik.Camera(sim, **arguments)
    with brenvik.Camera(sim):  # nothing was left open
        pass


@pytest.mark.parametrize("timeout", [-0.001, 4294967.296, float("inf")])
def test_frame_timeouts_out_of_range_are_refused(sim, settings, timeout):
    settings(FRAMES=0)
    with brenvik.Camera(sim) as cam:
        with pytest.raises(ValueError, match="timeout"):
            cam.frames(timeout=timeout)
        # The longest wait there is is still one (no wrap to a short one): it ends at stop.
        outcome = []

        def wait():
            try:
                outcome.append(list(cam.frames(timeout=4294967.295)))
            except brenvik.Error as e:
                outcome.append(e)

        waiter = threading.Thread(target=wait)
        waiter.start()
        cam.stop()
        waiter.join(10)
        assert outcome == [[]]


@pytest.mark.parametrize("given", [True, False])
def test_the_camera_says_which_sdk_library_it_loaded(sim, settings, monkeypatch, given):
    settings(FPS=50)
    # Given, or named by BRENVIK_SDK when not.
    monkeypatch.setenv("BRENVIK_SDK", str(sim))
    with brenvik.Camera(sim if given else None) as cam:
        assert os.path.samefile(cam.sdk_path, sim), cam.sdk_path
    assert os.path.samefile(cam.sdk_path, sim), "still known once closed"


@pytest.mark.parametrize("folder, kind", [
    ("plain", str), ("plain", bytes), ("plain", "path"),
    # A Linux name that is no UTF-8, as os.listdir gives it (surrogate escapes) and as bytes.
    (b"caf\xe9", str), (b"caf\xe9", bytes),
])
def test_the_sdk_path_is_the_file_given_whatever_its_name(sim, settings, tmp_path, folder, kind):
    if isinstance(folder, bytes) and sys.platform == "win32":
        pytest.skip("Windows names are text")
    settings(FPS=50)
    where = os.path.join(os.fsencode(tmp_path), os.fsencode(folder))
    os.mkdir(where)
    library = os.path.join(where, b"Brenvik.dll")
    with open(sim, "rb") as source, open(library, "wb") as copy:
        copy.write(source.read())
    given = {str: os.fsdecode, bytes: bytes, "path": lambda p: pathlib.Path(os.fsdecode(p))}[kind](library)
    with brenvik.Camera(given) as cam:
        assert next(cam.frames(count=1)).number == 0
    assert os.fsencode(cam.sdk_path) == library, cam.sdk_path


def test_brenvik_sdk_names_the_library_when_no_path_is_given(variants, monkeypatch):
    monkeypatch.setenv("BRENVIK_SDK", str(variants / "without_Start" / "Brenvik.dll"))
    with pytest.raises(brenvik.MissingExports, match="lacks Start"):
        brenvik.Camera()
    monkeypatch.setenv("BRENVIK_SDK", "Brenvik.dll")
    with pytest.raises(brenvik.Error, match="BRENVIK_SDK must be an absolute path"):
        brenvik.Camera()
