"""The README's brenvik_serve lines, run as a reader runs them from a build tree against the
simulated camera: the server, then each client line with the server's own address (it
listens on a port the system picks, as other tests run beside it)."""

import os
import re
import signal
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

from readme_support import HEIGHT, WIDTH, built, picture

README = Path(__file__).resolve().parents[1] / "README.md"
URL = "rtsp://127.0.0.1:8554/camera"



def blocks(language):
    """The serve section's code blocks in `language`, in order."""
    text = README.read_text()
    section = text[text.index("## Serving the camera over RTSP"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```" + language + r"\n(.*?)```", section, re.S)


def sh_lines(block):
    return [line for line in blocks("sh")[block].splitlines() if line]


def camera_env(**settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("BRENVIK_SIM_")}
    env.update(BRENVIK_SIM_FPS="30", BRENVIK_SIM_REPEAT="1000000000", **settings)
    return env


@pytest.fixture
def serve():
    """Starts the server line of sh block `block` from the build tree on a port of the
    system's choosing; returns its address. Ends it when the test ends: it must exit 0."""
    started = []

    def start(block, **settings):
        line = sh_lines(block)[0]
        command = line.split("&")[0].split()
        assert command[0] == "build/linux/bin/brenvik_serve", line
        command[0] = str(built("BRENVIK_TEST_BUILD") / "bin" / "brenvik_serve")
        server = subprocess.Popen(command + ["--port", "0"], env=camera_env(**settings), stderr=subprocess.PIPE,
                                  text=True)
        started.append(server)
        first = server.stderr.readline()
        found = re.search(r"serving (rtsp://\S+)", first)
        assert found, first
        return found.group(1)

    yield start
    for server in started:
        server.send_signal(signal.SIGTERM)
        assert server.wait(timeout=30) == 0, server.stderr.read()


def run(line, url, timeout=60, **settings):
    done = subprocess.run(["bash", "-c", line.replace(URL, url)], env=camera_env(**settings), capture_output=True,
                          text=True, timeout=timeout)
    return done



@pytest.mark.parametrize("block", [0, 1], ids=["h264", "raw"])
def test_gst_launch_plays(serve, block):
    url = serve(block)
    line = next(line for line in sh_lines(block) if line.startswith("gst-launch-1.0"))
    done = run(line.replace("autovideosink", "fakesink num-buffers=20"), url)
    assert "Got EOS" in done.stdout, done.stdout + done.stderr
    # After its 20 frames, rtspsrc may find its own TCP connection already shut as it sends
    # PAUSE and TEARDOWN, and then exits with 1: a client's race at its end, not the server's.
    # Any other error fails.
    errors = [e for e in done.stderr.split("ERROR: ")[1:] if "Could not send message. (Received end-of-file)" not in e]
    assert done.returncode == 0 or not errors, done.stdout + done.stderr


def test_ffplay_shows_the_stream(serve):
    url = serve(0)
    line = next(line for line in sh_lines(0) if line.startswith("ffplay"))
    # No window here: the stream for a second, without showing it.
    done = run(line.replace("ffplay", "ffplay -nodisp -autoexit -t 1"), url)
    assert done.returncode == 0, done.stderr
    assert re.search(rf"Video: h264 .*{WIDTH}x{HEIGHT}", done.stderr), done.stderr


def test_opencv_reads_the_stream_both_ways(serve, tmp_path):
    url = serve(0)
    script = blocks("python")[0].replace(URL, url)
    # Each reading's picture is kept, for the shape it has.
    script = script.replace("ok, picture = camera.read()",
                            "ok, picture = camera.read(); assert ok; shapes.append(picture.shape)")
    done = subprocess.run([sys.executable, "-c", "shapes = []\n" + script + "print(shapes)\n"],
                          env=camera_env(), capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.strip() == str([(HEIGHT, WIDTH, 3)] * 2)


@pytest.mark.parametrize("channels", [1, 2, 3], ids=["grey8", "grey16", "rgb"])
def test_raw_values_read_back_in_numpy(serve, tmp_path, channels):
    url = serve(1, BRENVIK_SIM_CHANNELS=str(channels))
    script = blocks("python")[1].replace(URL, url) + (
        f"numpy.save({str(tmp_path / 'read.npy')!r}, "
        f"{ {1: 'grey8', 2: 'grey16', 3: 'picture[:, :, ::-1]'}[channels] })\n")
    done = subprocess.run([sys.executable, "-c", script], env=camera_env(), capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    read = numpy.load(tmp_path / "read.npy")
    expected = picture(tmp_path, channels)
    if channels == 1:
        expected = expected[:, :, 0]
    assert read.dtype == expected.dtype and numpy.array_equal(read, expected)
