"""What brenvik_record and brenvik_capture leave on disk, read back as frames."""

import json
import re
import warnings
from pathlib import Path

import numpy

from .camera import Frame, shaped

INDEX_FIELDS = [("number", "<u8"), ("offset", "<u8"), ("a", "<i4"), ("b", "<i4"), ("c", "<i4"),
                ("time_ns", "<i8"), ("lost_before", "<u8")]


def _frame(raw, entry):
    a, b, c = int(entry["a"]), int(entry["b"]), int(entry["c"])
    offset = int(entry["offset"])
    array = shaped(numpy.array(raw[offset:offset + a * b * c]), a, b, c)
    return Frame(array, int(entry["number"]), int(entry["time_ns"]), int(entry["lost_before"]), a, b, c)


class Recording:
    """A recording of brenvik_record: `info` (recording.json as a dict), `index` (a NumPy
    structured array of frames.csv), len(), rec[i], iteration and frames(first, last).
    Frames are read from frames.raw through a memory map, not loaded whole. A recording
    cut short reads up to its last whole frame."""

    def __init__(self, path):
        self.path = Path(path)
        info = self.path / "recording.json"
        self.info = json.loads(info.read_text()) if info.is_file() else {}
        raw = self.path / "frames.raw"
        size = raw.stat().st_size if raw.is_file() else 0
        rows = []
        with open(self.path / "frames.csv", "rb") as index:
            index.readline()  # the header
            for line in index:
                if not line.endswith(b"\n"):
                    break  # a line cut short
                fields = line.decode("ascii", errors="replace").strip().split(",")
                if len(fields) != len(INDEX_FIELDS):
                    break
                row = tuple(int(v) for v in fields)
                if row[1] + row[2] * row[3] * row[4] > size:
                    break  # the frame's bytes end beyond the file
                rows.append(row)
        self.index = numpy.array(rows, dtype=INDEX_FIELDS)
        self._raw = numpy.memmap(raw, numpy.uint8, "r") if size else numpy.zeros(0, numpy.uint8)

    def __len__(self):
        return len(self.index)

    def __getitem__(self, i):
        return _frame(self._raw, self.index[i])

    def __iter__(self):
        for entry in self.index:
            yield _frame(self._raw, entry)

    def frames(self, first=0, last=None):
        """The frames numbered `first` to `last` (None: to the end), in order."""
        for entry in self.index:
            if entry["number"] >= first and (last is None or entry["number"] <= last):
                yield _frame(self._raw, entry)


def open_recording(path):
    """Opens the recording in folder `path`."""
    return Recording(path)


class Capture(list):
    """The frames of a brenvik_capture folder, in the order of official_meta.txt."""


def open_capture(path):
    """Reads official_meta.txt (CR LF or LF lines) and the official_ir_NN.rgb files of a
    brenvik_capture folder; frames whose file is missing or short are named in a warning
    and left out."""
    folder = Path(path)
    frames = Capture()
    for number, line in enumerate((folder / "official_meta.txt").read_bytes().splitlines(), 1):
        fields = line.decode("ascii", errors="replace").split()
        if not fields:
            continue
        if len(fields) != 4 or not all(re.fullmatch(r"-?\d+", f) for f in fields):
            warnings.warn(f"official_meta.txt:{number}: not a line \"N A B C\": {line!r}")
            continue
        n, a, b, c = (int(f) for f in fields)
        name = folder / f"official_ir_{n:02d}.rgb"
        if min(a, b, c) < 0:
            warnings.warn(f"{name}: dimensions {a} x {b} x {c} describe no frame")
            continue
        if not name.is_file():
            warnings.warn(f"{name}: missing")
            continue
        data = name.read_bytes()
        if len(data) < a * b * c:
            warnings.warn(f"{name}: holds {len(data)} bytes, {a * b * c} expected")
            continue
        array = shaped(numpy.frombuffer(data[:a * b * c], numpy.uint8).copy(), a, b, c)
        frames.append(Frame(array, n, None, 0, a, b, c))
    return frames
