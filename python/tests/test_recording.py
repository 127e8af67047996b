"""Recordings of brenvik_record and capture folders of brenvik_capture, read back."""

import json
import random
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


FRAME = 16 * 8 * 3  # bytes of each frame of the recordings made below


def make_recording(folder, frames=28, info=None):
    """A recording as brenvik_record leaves it, of `frames` frames of 16 x 8 x 3 random
    bytes; `info` replaces recording.json's text. Returns the frames' bytes."""
    folder.mkdir()
    raw = numpy.random.default_rng(7).integers(0, 256, frames * FRAME, numpy.uint8).tobytes()
    (folder / "frames.raw").write_bytes(raw)
    lines = [b"number,offset,a,b,c,time_ns,lost_before\n"]
    lines += [b"%d,%d,16,8,3,%d,0\n" % (n, n * FRAME, n * 111111111) for n in range(frames)]
    (folder / "frames.csv").write_bytes(b"".join(lines))
    if info is None:
        info = ('{"complete": true, "sdk_library": "/opt/sdk/Brenvik.dll", "frames": %d, "lost": 0, "ended": "frames"}'
                % frames).encode()
    (folder / "recording.json").write_bytes(info)
    return raw


def replace_line(folder, number, text):
    """Replaces line `number` (1: the header) of frames.csv."""
    lines = (folder / "frames.csv").read_bytes().split(b"\n")
    lines[number - 1] = text
    (folder / "frames.csv").write_bytes(b"\n".join(lines))


def keep_lines(folder, count):
    """Keeps the first `count` lines of frames.csv (1: the header alone)."""
    lines = (folder / "frames.csv").read_bytes().split(b"\n")
    (folder / "frames.csv").write_bytes(b"\n".join(lines[:count]) + b"\n")


def cut(folder, name, size):
    data = (folder / name).read_bytes()
    (folder / name).write_bytes(data[:size] if size >= 0 else data[:len(data) + size])


# Each a recording broken as a crash, a full disk, another program or a hand leaves it:
# the frames that are still read, and the warning that says where reading stopped.
BROKEN = [
    ("intact", lambda f: None, 28, None),
    ("raw_cut_in_frame_17", lambda f: cut(f, "frames.raw", 17 * FRAME + 100), 17,
     "frames.csv:19: frame 17: its 384 bytes from byte 6528 end beyond frames.raw (6628 bytes)"),
    ("line_cut_short", lambda f: cut(f, "frames.csv", -10), 27, "frames.csv:29: a line cut short"),
    ("malformed_line_in_the_middle", lambda f: replace_line(f, 5, b"3,1152,16"), 3,
     'frames.csv:5: not a line number,offset,a,b,c,time_ns,lost_before: "3,1152,16"'),
    ("non_numeric_field", lambda f: replace_line(f, 7, b"5,1920,16,8,three,555555555,0"), 5,
     "frames.csv:7: not a line"),
    ("signed_offset", lambda f: replace_line(f, 7, b"5,-1920,16,8,3,555555555,0"), 5, "frames.csv:7: not a line"),
    ("number_beyond_64_bits", lambda f: replace_line(f, 7, b"18446744073709551616,1920,16,8,3,0,0"), 5,
     "frames.csv:7: not a line"),
    ("negative_dimensions", lambda f: replace_line(f, 7, b"5,1920,-4,4,1,555555555,0"), 5,
     "frames.csv:7: frame 5: dimensions -4 x 4 x 1 describe no frame"),
    ("offset_beyond_the_file", lambda f: replace_line(f, 7, b"5,99999999,16,8,3,555555555,0"), 5,
     "frames.csv:7: frame 5 starts at byte 99999999, where the frame before it ends at 1920"),
    ("overlapping_frames", lambda f: replace_line(f, 7, b"5,1536,16,8,3,555555555,0"), 5,
     "frames.csv:7: frame 5 starts at byte 1536"),
    ("number_going_back", lambda f: replace_line(f, 7, b"3,1920,16,8,3,555555555,0"), 5,
     "frames.csv:7: frame 3 does not follow frame 4"),
    ("not_an_index", lambda f: replace_line(f, 1, b"n,o,a,b,c,t,l"), 0, "frames.csv:1: not a recording's index"),
    ("empty_index", lambda f: cut(f, "frames.csv", 0), 0, "frames.csv: empty"),
    ("more_lines_than_counted", lambda f: (f / "recording.json").write_bytes(b'{"complete": true, "frames": 20}'), 20,
     "frames.csv:22: a line beyond the 20 frames recording.json counts"),
    ("fewer_lines_than_counted", lambda f: keep_lines(f, 11), 10,
     "frames.csv: recording.json counts 28 frames, but only 10 are listed whole"),
    ("count_of_an_incomplete_recording", lambda f: (f / "recording.json").write_bytes(b'{"complete": false, "frames": 0}'),
     28, None),
    ("info_not_json", lambda f: (f / "recording.json").write_bytes(b'{"complete": tr'), 28,
     "recording.json: not a JSON object"),
]


@pytest.mark.parametrize("name, damage, frames, warning", BROKEN, ids=[row[0] for row in BROKEN])
def test_a_recording_reads_its_whole_well_formed_frames_and_says_where_it_stops(tmp_path, name, damage, frames,
                                                                               warning):
    raw = make_recording(tmp_path / "rec")
    damage(tmp_path / "rec")
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        rec = brenvik.open_recording(tmp_path / "rec")
    assert len(rec) == frames
    for n, frame in enumerate(rec):
        assert frame.number == n
        assert frame.array.shape == (8, 16, 3)
        assert frame.array.tobytes() == raw[n * FRAME:(n + 1) * FRAME]
    messages = [str(w.message) for w in seen]
    if warning is None:
        assert messages == []
    else:
        assert len(messages) == 1 and warning in messages[0], messages
        assert str(tmp_path / "rec") in messages[0]


def mutate(rng, data):
    """`data` with a few random changes: bytes replaced by ones a recording's files hold or
    by any, bytes dropped or repeated, or the end cut off."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(data) + 1)
        kind = rng.randrange(5)
        if kind == 0 and at < len(data):
            data[at] = rng.choice(b"0123456789,-\n\r ")
        elif kind == 1 and at < len(data):
            data[at] = rng.randrange(256)
        elif kind == 2:
            del data[at:at + rng.randint(1, 40)]
        elif kind == 3:
            data[at:at] = data[max(0, at - rng.randint(1, 40)):at]
        else:
            del data[at:]
    return bytes(data)


@pytest.mark.parametrize("seed", range(4))
def test_a_fuzzed_recording_reads_only_whole_frames_that_lie_in_frames_raw(tmp_path, seed):
    rng = random.Random(seed)
    for case in range(50):
        folder = tmp_path / f"rec{case}"
        make_recording(folder, frames=6)
        name = rng.choice(["frames.csv", "frames.csv", "frames.raw", "recording.json"])
        (folder / name).write_bytes(mutate(rng, (folder / name).read_bytes()))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            rec = brenvik.open_recording(folder)
        raw = (folder / "frames.raw").read_bytes()
        end = 0
        for frame, entry in zip(rec, rec.index):
            a, b, c = int(entry["a"]), int(entry["b"]), int(entry["c"])
            assert int(entry["offset"]) == end and min(a, b, c) >= 0
            assert frame.array.tobytes() == raw[end:end + a * b * c] and end + a * b * c <= len(raw)
            end += a * b * c
        try:
            info = json.loads((folder / "recording.json").read_bytes().decode("utf-8", errors="replace"))
        except ValueError:
            info = None
        if isinstance(info, dict) and info.get("complete") is True and type(info.get("frames")) is int:
            assert len(rec) <= info["frames"]


def test_info_that_is_not_utf8_still_reads(tmp_path):
    """A path in the ANSI code page, as an older recorder copied it through on Windows."""
    make_recording(tmp_path / "rec", info=b'{"complete": true, "sdk_library": "C:\\\\M\xe4rz\\\\Brenvik.dll", "frames": 28}')
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        rec = brenvik.open_recording(tmp_path / "rec")
    assert len(rec) == 28
    assert rec.info["sdk_library"] == "C:\\M\ufffdrz\\Brenvik.dll"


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
