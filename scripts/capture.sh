#!/usr/bin/env bash
# Builds the commands with the simulated camera beside them (installing what the build
# needs, as root), then runs one capture in ./capture.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake --preset linux >/dev/null
cmake --build --preset linux --target commands >/dev/null
mkdir -p capture
cd capture
exec ../build/linux/bin/brenvik_capture
