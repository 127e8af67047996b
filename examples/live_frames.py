#!/usr/bin/env python3
"""Live frames of the camera, saved as PNG pictures or shown with matplotlib.

    python3 live_frames.py [--count N] [--show] [--sdk PATH] [DIR]

Takes N frames (default 10) from the camera and saves each as frame_NNNNNN.png (its
number) in DIR (default: the current directory); grey frames as grey pictures, RGB and
RGBA as they are. With --show it shows them in a window instead, one after another, when
matplotlib (Debian: python3-matplotlib) is installed. The SDK library is --sdk PATH, else
the one the camera library finds (BRENVIK_SDK, brenvik_capture's places, the simulator).
"""

import argparse
import struct
import sys
import zlib
from pathlib import Path

import numpy

import brenvik


def png_bytes(array):
    """A PNG picture of a frame's array: rows of pixels of 1 to 4 bytes (grey, grey and
    alpha, RGB, RGBA), or of 16-bit grey values."""
    if array.ndim == 2:
        array = array[:, :, numpy.newaxis]
    height, width, channels = array.shape
    if array.dtype == numpy.uint16 and channels == 1:
        depth, rows = 16, array.astype(">u2").reshape(height, width * 2).view(numpy.uint8)
    elif array.dtype == numpy.uint8 and 1 <= channels <= 4:
        depth, rows = 8, array.reshape(height, width * channels)
    else:
        raise ValueError(f"no PNG picture of {channels} values of {array.dtype} per pixel")
    colour = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    # Each row starts with its filter byte, 0: as it is.
    data = numpy.hstack([numpy.zeros((height, 1), numpy.uint8), rows]).tobytes()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


def show(frames):
    import matplotlib.pyplot as plt
    picture = None
    for frame in frames:
        image = frame.array[:, :, 0] if frame.array.ndim == 3 and frame.array.shape[2] == 1 else frame.array
        if picture is None or picture.get_array().shape != image.shape:
            plt.clf()
            picture = plt.imshow(image, cmap="gray" if image.ndim == 2 else None)
        else:
            picture.set_data(image)
        plt.title(f"frame {frame.number}")
        plt.pause(0.001)
    plt.show()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=10, help="frames to take (default 10)")
    parser.add_argument("--show", action="store_true", help="show them with matplotlib instead of saving them")
    parser.add_argument("--sdk", help="the SDK library's absolute path")
    parser.add_argument("dir", nargs="?", default=".", help="where the pictures go (default: here)")
    args = parser.parse_args()
    if args.show:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            sys.exit("live_frames.py: --show needs matplotlib (Debian: python3-matplotlib)")

    with brenvik.Camera(args.sdk) as cam:
        frames = cam.frames(count=args.count, timeout=10)
        if args.show:
            show(frames)
            return
        folder = Path(args.dir)
        folder.mkdir(parents=True, exist_ok=True)
        for frame in frames:
            name = folder / f"frame_{frame.number:06d}.png"
            name.write_bytes(png_bytes(frame.array))
            print(f"{name}: {frame.a} x {frame.b} x {frame.c}")


if __name__ == "__main__":
    main()
