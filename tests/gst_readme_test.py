"""The README's GStreamer lines, run as a reader runs them from a build tree, against the
simulated camera: the plugin, the pipelines, OpenCV, and the installed plugin."""

import os
import re
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

from readme_support import HEIGHT, WIDTH, built, picture

README = Path(__file__).resolve().parents[1] / "README.md"



def readme_block(language):
    """The README's GStreamer section's first code block in `language`."""
    text = README.read_text()
    section = text[text.index("## GStreamer:"):]
    section = section[:section.index("\n## ", 1)]
    return re.search(r"```" + language + r"\n(.*?)```", section, re.S).group(1)


def shell_lines():
    """The sh block's lines as a reader runs them from this build tree: the settings, and the
    commands by the program they start."""
    build = str(built("BRENVIK_TEST_BUILD"))
    lines = [line.replace("$PWD/build/linux", build) for line in readme_block("sh").splitlines() if line]
    settings = [line for line in lines if line.startswith(("export ", "SDK="))]
    return settings, [line for line in lines if line not in settings]


def command(*words):
    """The README's command line that holds all these words."""
    _, commands = shell_lines()
    found = [line for line in commands if all(word in line for word in words)]
    assert len(found) == 1, f"the README has {len(found)} lines with {words}"
    return found[0]


@pytest.fixture(scope="session")
def registry(tmp_path_factory):
    """GStreamer's registry for the build tree's plugin, this run's own."""
    return tmp_path_factory.mktemp("registry") / "gst-registry.bin"


@pytest.fixture
def run(tmp_path, registry):
    """Runs README lines in bash after its settings lines, in a scratch folder, with the
    simulated camera at 100 frames a second, every frame its picture 0."""

    def run_lines(*lines, camera=(), **env):
        settings, _ = shell_lines()
        environment = {k: v for k, v in os.environ.items() if not k.startswith("BRENVIK_SIM_")}
        environment.update(GST_REGISTRY=str(registry), BRENVIK_SIM_FPS="100", BRENVIK_SIM_REPEAT="1000000000")
        environment.update(dict(camera), **env)
        script = "set -e\n" + "\n".join(settings + list(lines)) + "\n"
        done = subprocess.run(["bash", "-c", script], cwd=tmp_path, env=environment, capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout
    return run_lines



def test_gst_inspect_finds_the_element_and_its_properties(run):
    out = run(command("gst-inspect-1.0"))
    assert "Brenvik thermal camera source" in out
    for name in ["sdk-path", "queue-size", "keep-newest", "start-timeout", "stop-timeout", "frame-timeout",
                 "unit-mode", "temp-low", "temp-high", "temp-reference", "frames-received", "frames-lost"]:
        assert re.search(rf"^\s+{name}\s+:", out, re.M), name


def test_the_live_picture_plays(run):
    # autovideosink, tested with fakesink, for a number of frames.
    line = command("autovideosink").replace("autovideosink", "fakesink").replace("brenviksrc",
                                                                                   "brenviksrc num-buffers=20")
    assert "Got EOS" in run(line)


def test_the_recording_reads_back_with_its_size_and_every_frame(run, tmp_path):
    run(command("matroskamux"))
    found = run(command("gst-discoverer-1.0"))
    assert re.search(r"^\s*Width: 160$", found, re.M) and re.search(r"^\s*Height: 120$", found, re.M), found
    assert "H.264" in found or "H264" in found
    frames = run("gst-launch-1.0 -v filesrc location=camera.mkv ! matroskademux ! fakesink silent=false")
    assert len(re.findall(r"last-message = chain", frames)) == 90


@pytest.mark.parametrize("channels, files", [(3, "frame"), (2, "grey16")])
def test_a_png_per_frame_holds_the_frame(run, tmp_path, channels, files):
    import cv2
    run(command("multifilesink", f"location={files}_"), camera={"BRENVIK_SIM_CHANNELS": str(channels)})
    names = sorted(p.name for p in tmp_path.glob(f"{files}_*.png"))
    assert names == [f"{files}_{k:05d}.png" for k in range(10)]
    expected = picture(tmp_path, channels)
    for name in names:
        png = cv2.imread(str(tmp_path / name), cv2.IMREAD_UNCHANGED)
        if channels == 3:
            png = png[:, :, ::-1]  # OpenCV reads BGR
        assert png.dtype == expected.dtype and numpy.array_equal(png, expected), name


def test_opencv_reads_the_camera(tmp_path, registry):
    build = built("BRENVIK_TEST_BUILD")
    expected = picture(tmp_path, 3)
    check = readme_block("python") + (
        "assert camera.isOpened() and ok\n"
        f"import numpy; numpy.save({str(tmp_path / 'read.npy')!r}, picture)\n"
        "camera.release()\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith("BRENVIK_SIM_")}
    # Without sdk-path the element loads Brenvik.dll where brenvik_capture looks: the
    # simulator through the system's search.
    env.update(GST_PLUGIN_PATH=str(build / "gst-plugins"), LD_LIBRARY_PATH=str(build / "bin"),
               GST_REGISTRY=str(registry), BRENVIK_SIM_FPS="100",
               BRENVIK_SIM_REPEAT="1000000000")
    done = subprocess.run([sys.executable, "-c", check], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    read = numpy.load(tmp_path / "read.npy")
    assert read.shape == (HEIGHT, WIDTH, 3)
    assert numpy.array_equal(read[:, :, ::-1], expected)


def test_cmake_install_puts_the_plugin_where_gstreamer_looks(tmp_path):
    build = built("BRENVIK_TEST_BUILD")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(build), "--component", "gstreamer", "--prefix", str(prefix)],
                   check=True, capture_output=True)
    variables = {v: subprocess.run(["pkg-config", f"--variable={v}", "gstreamer-1.0"], check=True,
                                   capture_output=True, text=True).stdout.strip() for v in ("prefix", "pluginsdir")}
    plugin_dir = prefix / Path(variables["pluginsdir"]).relative_to(variables["prefix"])
    assert [p.name for p in plugin_dir.iterdir()] == ["libgstbrenvik.so"]
    # Nothing else but the Debian package's copyright file and changelog.
    docs = prefix / "share" / "doc" / "gstreamer1.0-brenvik"
    assert sorted(p for p in prefix.rglob("*") if p.is_file()) == sorted(
        [plugin_dir / "libgstbrenvik.so", docs / "copyright", docs / "changelog.gz"])
    env = {**os.environ, "GST_PLUGIN_PATH": str(plugin_dir), "LD_LIBRARY_PATH": str(build / "bin"),
           "GST_REGISTRY": str(tmp_path / "registry.bin")}
    out = subprocess.run(["gst-inspect-1.0", "brenviksrc"], env=env, check=True, capture_output=True,
                         text=True).stdout
    assert str(plugin_dir / "libgstbrenvik.so") in out
