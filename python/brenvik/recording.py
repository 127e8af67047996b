"""What brenvik_record and brenvik_capture leave on disk, read back as frames."""

import json
import re
import warnings
from pathlib import Path

import numpy

from .camera import Frame, shaped

INDEX_FIELDS = [("number", "<u8"), ("offset", "<u8"), ("a", "<i4"), ("b", "<i4"), ("c", "<i4"),
                ("time_ns", "<i8"), ("lost_before", "<u8")]
INDEX_HEADER = b"number,offset,a,b,c,time_ns,lost_before"
# Each field: digits, a sign only where the type has one, and within the type.
_FIELD_RANGES = [(0, 2**64 - 1), (0, 2**64 - 1), (-2**31, 2**31 - 1), (-2**31, 2**31 - 1), (-2**31, 2**31 - 1),
                 (-2**63, 2**63 - 1), (0, 2**64 - 1)]
_UNSIGNED = re.compile(rb"\d+")
_SIGNED = re.compile(rb"-?\d+")


def _frame(raw, entry):
    a, b, c = int(entry["a"]), int(entry["b"]), int(entry["c"])
    offset = int(entry["offset"])
    array = shaped(numpy.array(raw[offset:offset + a * b * c]), a, b, c)
    return Frame(array, int(entry["number"]), int(entry["time_ns"]), int(entry["lost_before"]), a, b, c)


def _shown(line):
    text = "".join(chr(ch) if 0x20 <= ch < 0x7f else "?" for ch in line[:60])
    return text + "..." if len(line) > 60 else text


def _fields(line):
    """The seven numbers of an index line, or None when it is not one."""
    fields = line.split(b",")
    if len(fields) != len(_FIELD_RANGES):
        return None
    values = []
    for field, (low, high) in zip(fields, _FIELD_RANGES):
        if not (_SIGNED if low < 0 else _UNSIGNED).fullmatch(field):
            return None
        value = int(field)
        if not low <= value <= high:
            return None
        values.append(value)
    return tuple(values)


def _summary(path):
    """recording.json as a dict ({} when there is none or it can't be read, with a warning),
    and the frames it counts when it is complete (None otherwise)."""
    if not path.is_file():
        return {}, None
    try:
        # Texts that are no UTF-8 (written by an older recorder) still tell their numbers.
        info = json.loads(path.read_bytes().decode("utf-8", errors="replace"))
    except ValueError:
        info = None
    if not isinstance(info, dict):
        warnings.warn(f"{path}: not a JSON object; the frames are read by frames.csv alone", stacklevel=4)
        return {}, None
    frames = info.get("frames")
    complete = info.get("complete") is True and type(frames) is int and frames >= 0
    return info, frames if complete else None


def _read_index(path, raw_size, counted):
    """The frames of frames.csv by the rules brenvik_preview applies too: up to the last
    whole, well-formed frame that lies within frames.raw right after the one before it, and
    no further than a complete recording.json counts. Warns where and why it stops early."""
    rows = []
    end, last = 0, None
    with open(path, "rb") as index:
        number = 0
        for number, line in enumerate(index, 1):
            whole = line.endswith(b"\n")
            text = line[:-1] if whole else line
            if text.endswith(b"\r"):
                text = text[:-1]
            if number == 1:
                if whole and text == INDEX_HEADER:
                    continue
                why = f"not a recording's index: its first line is not \"{INDEX_HEADER.decode()}\""
            elif not whole:
                why = "a line cut short: the recording ended while it was written"
            elif counted is not None and len(rows) >= counted:
                why = f"a line beyond the {counted} frames recording.json counts"
            else:
                why = _problem(_fields(text), text, end, last, raw_size)
            if why:
                warnings.warn(f"{path}:{number}: {why}; no frame from here on is read", stacklevel=4)
                return rows
            row = _fields(text)
            rows.append(row)
            last, end = row[0], row[1] + row[2] * row[3] * row[4]
    if number == 0:
        warnings.warn(f"{path}: empty: not even the header line of a recording's index", stacklevel=4)
    elif counted is not None and len(rows) < counted:
        warnings.warn(f"{path}: recording.json counts {counted} frames, but only {len(rows)} are listed whole",
                      stacklevel=4)
    return rows


def _problem(row, text, end, last, raw_size):
    """What is wrong with a well-formed index line's frame, or None."""
    if row is None:
        return f"not a line number,offset,a,b,c,time_ns,lost_before: \"{_shown(text)}\""
    number, offset, a, b, c = row[:5]
    if min(a, b, c) < 0:
        return f"frame {number}: dimensions {a} x {b} x {c} describe no frame"
    size = a * b * c
    if last is not None and number <= last:
        return f"frame {number} does not follow frame {last}"
    if offset != end:
        return f"frame {number} starts at byte {offset}, where the frame before it ends at {end}"
    if offset + size > raw_size:
        return f"frame {number}: its {size} bytes from byte {offset} end beyond frames.raw ({raw_size} bytes)"
    return None


class Recording:
    """A recording of brenvik_record: `info` (recording.json as a dict), `index` (a NumPy
    structured array of frames.csv), len(), rec[i], iteration and frames(first, last).
    Frames are read from frames.raw through a memory map, not loaded whole. Only whole,
    well-formed frames are read: a recording cut short, or broken, reads up to its last
    such frame, with a warning that names the file and line where it stops, and never more
    frames than a complete recording.json counts."""

    def __init__(self, path):
        self.path = Path(path)
        self.info, counted = _summary(self.path / "recording.json")
        raw = self.path / "frames.raw"
        size = raw.stat().st_size if raw.is_file() else 0
        rows = _read_index(self.path / "frames.csv", size, counted)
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
