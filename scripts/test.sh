#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build natively and under sanitizers,
# then the Windows build under Wine, then the Debian packages. Installs what the tests
# need when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${TEST_PACKAGES[@]}"
ensure_packages "$(fuzz_runtime_package)"
# Where the time goes: each step's end, in seconds since the start.
done_with() { echo "test.sh: $1 done at ${SECONDS} s"; }
done_with "packages"

# The capture tool must build on a machine that has neither GoogleTest, Google Benchmark,
# stb, nlohmann-json, xxHash, SDL2 nor GStreamer, natively and for Windows: this machine
# has them all, so hide them.
without_extras=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_IGNORE_PATH=/usr/include/stb -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_xxHash=ON -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_GStreamer=ON)
cmake --preset linux -B build/linux-bare "${without_extras[@]}" >/dev/null
cmake --build build/linux-bare >/dev/null
cmake --preset windows -B build/windows-bare "${without_extras[@]}" >/dev/null
cmake --build build/windows-bare >/dev/null
done_with "the builds without optional packages"

# Linux, then the same suite under AddressSanitizer with UndefinedBehaviorSanitizer, and
# under ThreadSanitizer.
for preset in linux asan tsan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  done_with "$preset"
done

# The library reader and the metadata-line parser, fed arbitrary bytes for a while each.
FUZZ_SECONDS=30 bash scripts/fuzz.sh
done_with "fuzzing"

# SDL2 for the Windows viewer, built once from Debian's source package.
bash scripts/sdl2-windows.sh
cmake --preset windows
cmake --build --preset windows
# One Wine prefix for every Windows test, made before they start; the test preset uses it.
export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || "$(wine_program)" wineboot --init >/dev/null 2>&1
ctest --preset windows
done_with "windows"

# The Debian packages: lintian, then installed into a bare Debian 12 root where this
# machine allows a chroot (otherwise that part says why it is skipped).
bash scripts/test-packages.sh
done_with "the packages"
