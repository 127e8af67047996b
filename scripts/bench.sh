#!/usr/bin/env bash
# Measures the frame handler against a plain write, ignored frames, and whole runs, on
# Linux and on the Windows build under Wine: the figures of docs/PERFORMANCE.md. About five
# minutes. Google Benchmark for Windows is built from Debian's source package `benchmark`,
# fetched with apt-get source (as root, a deb-src entry is added when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${TEST_PACKAGES[@]}" python3
repetitions=9
wine=$(wine_program)
export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

echo "== Linux"
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
build/linux/bin/handler_bench --benchmark_repetitions=$repetitions --benchmark_report_aggregates_only=true
python3 bench/run_latency.py build/linux/bin/brenvik_capture
# brenviksrc, where GStreamer's development files are (Linux only).
if [ -x build/linux/bin/gst_bench ]; then
  GST_REGISTRY="$PWD/build/linux/gst-registry.bin" build/linux/bin/gst_bench
fi
# brenvik_serve on loopback, where GStreamer's RTSP server's development files are.
if [ -x build/linux/bin/serve_bench ]; then
  GST_REGISTRY="$PWD/build/linux/gst-registry.bin" build/linux/bin/serve_bench
  GST_REGISTRY="$PWD/build/linux/gst-registry.bin" build/linux/bin/serve_bench --moving
fi

echo "== Windows under Wine"
source_dir=build/benchmark-src
if [ ! -d "$source_dir" ]; then
  ensure_source_list
  fetch_source benchmark build/benchmark-download
  mkdir -p "$source_dir"
  tar xzf build/benchmark-download/benchmark_*.orig.tar.gz -C "$source_dir" --strip-components=1
fi
cmake -S . -B build/windows-bench -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DBRENVIK_BENCHMARK_SOURCE="$PWD/$source_dir" >/dev/null
cmake --build build/windows-bench --target handler_bench brenvik_capture brenvik_sim >/dev/null
[ -f "$WINEPREFIX/system.reg" ] || $wine wineboot --init >/dev/null 2>&1
$wine build/windows-bench/bin/handler_bench.exe --benchmark_repetitions=$repetitions --benchmark_report_aggregates_only=true
python3 bench/run_latency.py build/windows-bench/bin/brenvik_capture.exe --wine $wine
