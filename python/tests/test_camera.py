"""The live camera from Python, against the simulated SDK loaded in this process."""

import subprocess
import sys
import time

import numpy
import pytest

import brenvik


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


def test_hung_start_times_out_and_the_camera_is_refused_after(sim, settings):
    settings(START_MS=-1)
    began = time.monotonic()
    with pytest.raises(brenvik.Timeout) as raised:
        brenvik.Camera(sim, start_timeout=0.5)
    assert time.monotonic() - began < 1.5
    assert "Start did not return within 0.5 s" in str(raised.value)


def test_hung_stop_times_out_and_nothing_more_is_called(sim, settings):
    settings(STOP_MS=-1, FPS=50)
    cam = brenvik.Camera(sim, stop_timeout=0.5)
    began = time.monotonic()
    with pytest.raises(brenvik.Timeout) as raised:
        cam.stop()
    assert time.monotonic() - began < 1.5
    assert "Stop did not return within 0.5 s" in str(raised.value)
    with pytest.raises(brenvik.StateError):
        cam.read_temperature(1, 1)
    cam.close()


def test_no_frame_in_time_is_a_timeout(sim, settings):
    settings(FRAMES=0)
    with brenvik.Camera(sim) as cam:
        with pytest.raises(brenvik.Timeout):
            next(cam.frames(timeout=0.2))
