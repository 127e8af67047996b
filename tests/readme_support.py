"""What the tests of the README's lines share: the build tree they run from, and the
simulator's picture as brenvik_record writes it."""

import os
import subprocess
from pathlib import Path

import numpy
import pytest

WIDTH, HEIGHT = 160, 120


def built(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} is not set: run these tests through ctest")
    return Path(value)


def picture(tmp_path, channels):
    """The simulator's picture 0 as brenvik_record writes it: uint8 (b, a, c), or for two
    bytes a pixel uint16 (b, a)."""
    folder = tmp_path / f"expected-{channels}"
    env = {**os.environ, "BRENVIK_SIM_CHANNELS": str(channels), "BRENVIK_SIM_FPS": "0", "BRENVIK_SIM_FRAMES": "1"}
    subprocess.run([str(built("BRENVIK_TEST_RECORD")), "--frames", "1", str(folder)], check=True,
                   capture_output=True, env=env)
    data = numpy.fromfile(folder / "frames.raw", numpy.uint8)
    return data.view("<u2").reshape(HEIGHT, WIDTH) if channels == 2 else data.reshape(HEIGHT, WIDTH, channels)
