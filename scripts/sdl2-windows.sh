#!/usr/bin/env bash
# Builds SDL2 as a static library for 64-bit Windows from Debian's own source package
# (libsdl2), with the project's mingw-w64 toolchain, into build/sdl2-windows/prefix, where
# the windows preset finds it: its video, events and renderers, without the sound, joysticks
# and sensors that brenvik_view never uses. Does nothing when it is there already.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD/build/sdl2-windows
[ -f "$top/prefix/lib/cmake/SDL2/SDL2Config.cmake" ] && exit 0
source scripts/packages.sh
ensure_source_list
rm -rf "$top" && mkdir -p "$top/download" "$top/src"
fetch_source libsdl2 "$top/download"
tar xzf "$top"/download/libsdl2_*.orig.tar.gz -C "$top/src" --strip-components=1
cmake -S "$top/src" -B "$top/build" -G Ninja --toolchain "$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DCMAKE_INSTALL_PREFIX="$top/prefix" \
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF >/dev/null
cmake --build "$top/build" >/dev/null
cmake --install "$top/build" >/dev/null
