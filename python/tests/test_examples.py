"""The Python examples in examples/, run as a user runs them, against the simulated SDK."""

import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import numpy
import pytest

import brenvik

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def run_example(name, *args, cwd):
    return subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)], cwd=cwd, check=True,
                          capture_output=True, text=True, env=os.environ)


def png_array(path):
    """A PNG picture of filter type 0 rows, as the example writes it, as an array like the
    frame's it came from."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body)
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[colour]
    rows = numpy.frombuffer(zlib.decompress(chunks[b"IDAT"]), numpy.uint8).reshape(height, -1)
    assert not rows[:, 0].any(), "every row is stored as it is"
    if depth == 16:
        return rows[:, 1:].copy().view(">u2").astype(numpy.uint16).reshape(height, width)
    return rows[:, 1:].reshape(height, width, channels)


@pytest.mark.parametrize("channels", [1, 3, 4])
def test_live_frames_saves_each_frame_as_a_png_of_its_pixels(sim, settings, tmp_path, channels):
    # One picture over and over, so that each saved frame can be compared with it.
    settings(FPS=0, WIDTH=24, HEIGHT=10, CHANNELS=channels, REPEAT=1000000000)
    with brenvik.Camera(sim) as cam:
        expected = next(cam.frames(count=1)).array
    out = run_example("live_frames.py", "--count", 3, "--sdk", sim, tmp_path / "pictures", cwd=tmp_path)
    pictures = sorted((tmp_path / "pictures").glob("frame_*.png"))
    assert len(pictures) == 3, out.stdout
    for picture in pictures:
        assert numpy.array_equal(png_array(picture), expected), picture


def test_recording_to_numpy_stacks_the_recordings_frames(record_tool, settings, tmp_path):
    settings(FPS=50, WIDTH=16, HEIGHT=8)
    subprocess.run([str(record_tool), "--frames", "5", str(tmp_path / "rec")], check=True, capture_output=True)
    run_example("recording_to_numpy.py", tmp_path / "rec", tmp_path / "rec.npz", cwd=tmp_path)
    saved = numpy.load(tmp_path / "rec.npz")
    rec = brenvik.open_recording(tmp_path / "rec")
    assert saved["frames"].shape == (5, 8, 16, 3)
    for i, frame in enumerate(rec):
        assert numpy.array_equal(saved["frames"][i], frame.array)
    assert list(saved["number"]) == [f.number for f in rec]
    assert list(saved["time_ns"]) == [f.time_ns for f in rec]


def test_live_frames_shows_the_frames_with_matplotlib_or_says_it_is_needed(sim, settings, tmp_path):
    settings(FPS=0, WIDTH=24, HEIGHT=10)
    try:
        import matplotlib  # noqa: F401
        present = True
    except ImportError:
        present = False
    # Drawn off-screen where matplotlib is present: the frames go through its calls all the same.
    env = dict(os.environ, MPLBACKEND="Agg")
    out = subprocess.run([sys.executable, str(EXAMPLES / "live_frames.py"), "--count", "2", "--show", "--sdk", str(sim)],
                         cwd=tmp_path, capture_output=True, text=True, env=env)
    if present:
        assert out.returncode == 0, out.stderr
    else:
        assert out.returncode == 1
        assert "--show needs matplotlib (Debian: python3-matplotlib)" in out.stderr
    assert not list(tmp_path.glob("*.png")), "shown, not saved"
