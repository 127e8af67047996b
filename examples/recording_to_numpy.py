#!/usr/bin/env python3
"""A recording of brenvik_record as one NumPy array.

    python3 recording_to_numpy.py RECORDING OUT.npz

Writes OUT.npz with `frames` (all frames of the recording's first size, stacked: shape
(frames, B, A, C) of uint8), and `number` and `time_ns` of each frame. Load it with
numpy.load("OUT.npz"). Frames of another size, after the camera changed its size, are
left out and counted.
"""

import argparse

import numpy

import brenvik


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("recording", help="a folder of brenvik_record")
    parser.add_argument("out", help="the .npz file to write")
    args = parser.parse_args()

    rec = brenvik.open_recording(args.recording)
    if len(rec) == 0:
        raise SystemExit(f"recording_to_numpy.py: {args.recording} holds no frame")
    first = rec[0].array.shape
    kept = [frame for frame in rec if frame.array.shape == first]
    numpy.savez(args.out, frames=numpy.stack([frame.array for frame in kept]),
                number=numpy.array([frame.number for frame in kept], numpy.uint64),
                time_ns=numpy.array([frame.time_ns for frame in kept], numpy.int64))
    print(f"{args.out}: {len(kept)} frames of {first}" +
          (f"; {len(rec) - len(kept)} of another size left out" if len(kept) < len(rec) else ""))


if __name__ == "__main__":
    main()
