"""Recordings of brenvik_record and capture folders of brenvik_capture, read back."""

import subprocess
import warnings

import numpy
import pytest

import brenvik


def record(record_tool, folder, frames, **settings):
    env = {f"BRENVIK_SIM_{k}": str(v) for k, v in settings.items()}
    import os
    subprocess.run([str(record_tool), "--frames", str(frames), "--queue", "4096", str(folder)], check=True,
                   capture_output=True, env={**os.environ, **env})


def test_a_recording_reads_back_byte_exact(record_tool, settings, tmp_path):
    settings()
    record(record_tool, tmp_path / "rec", 30, FPS=0, WIDTH=16, HEIGHT=8)
    rec = brenvik.open_recording(tmp_path / "rec")
    raw = (tmp_path / "rec" / "frames.raw").read_bytes()
    assert rec.info["complete"] is True and rec.info["frames"] == 30
    assert len(rec) == 30
    assert list(rec.index["number"]) == list(range(30))
    for i, frame in enumerate(rec):
        assert frame.array.shape == (8, 16, 3)
        assert frame.array.tobytes() == raw[i * 384:(i + 1) * 384]
    assert rec[5].number == 5
    assert [f.number for f in rec.frames(10, 12)] == [10, 11, 12]


def test_a_recording_cut_short_reads_up_to_its_last_whole_frame(record_tool, settings, tmp_path):
    settings()
    record(record_tool, tmp_path / "rec", 10, FPS=0, WIDTH=16, HEIGHT=8)
    raw = tmp_path / "rec" / "frames.raw"
    index = tmp_path / "rec" / "frames.csv"
    whole = raw.read_bytes()
    # As a crash leaves it: the last frame's bytes half written, a line half written.
    raw.write_bytes(whole[:9 * 384 + 100])
    index.write_bytes(index.read_bytes() + b"10,3840,16,8")
    rec = brenvik.open_recording(tmp_path / "rec")
    assert len(rec) == 9
    assert rec[8].array.tobytes() == whole[8 * 384:9 * 384]


def test_a_recording_of_16_bit_grey_reads_back_as_uint16(record_tool, settings, tmp_path):
    settings()
    record(record_tool, tmp_path / "rec", 3, FPS=0, WIDTH=16, HEIGHT=8, CHANNELS=2)
    raw = (tmp_path / "rec" / "frames.raw").read_bytes()
    for i, frame in enumerate(brenvik.open_recording(tmp_path / "rec")):
        assert frame.array.dtype == numpy.uint16 and frame.array.shape == (8, 16)
        first = raw[i * 256:(i + 1) * 256]
        assert frame.array[0, 1] == first[2] | first[3] << 8  # little-endian
        assert frame.array.astype("<u2").tobytes() == first


@pytest.mark.parametrize("newline", [b"\n", b"\r\n"])
def test_a_capture_folder_reads_back(tmp_path, newline):
    frames = {n: numpy.random.default_rng(n).integers(0, 256, 4 * 2 * 3, numpy.uint8) for n in range(3)}
    for n, data in frames.items():
        (tmp_path / f"official_ir_{n:02d}.rgb").write_bytes(data.tobytes())
    (tmp_path / "official_ir_03.rgb").write_bytes(b"short")
    (tmp_path / "official_meta.txt").write_bytes(newline.join(b"%d 4 2 3" % n for n in range(5)) + newline)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        capture = brenvik.open_capture(tmp_path)
    assert [f.number for f in capture] == [0, 1, 2]
    for f in capture:
        assert f.array.shape == (2, 4, 3)
        assert f.array.tobytes() == frames[f.number].tobytes()
    messages = [str(w.message) for w in seen]
    assert any("official_ir_03.rgb: holds 5 bytes, 24 expected" in m for m in messages)
    assert any("official_ir_04.rgb: missing" in m for m in messages)
