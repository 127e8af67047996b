#!/usr/bin/env bash
# Builds the Debian packages into build/deb/packages: one per audience (brenvik-tools,
# libbrenvik-camera1, libbrenvik-camera-dev, python3-brenvik, brenvik-simulator, and
# gstreamer1.0-brenvik where GStreamer's element is built), compiled with Debian's own
# hardening flags, stripped, their dependencies computed by dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${DEB_PACKAGES[@]}"

# As Debian's own packages are built; CMake takes no CPPFLAGS, so they go with the others.
# The packages are stripped, so no debug information is compiled in the first place.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export DEB_CFLAGS_MAINT_STRIP="-g" DEB_CXXFLAGS_MAINT_STRIP="-g"
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
export LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
cmake --preset deb >/dev/null
cmake --build --preset deb
rm -rf build/deb/packages
if ! (cd build/deb && cpack -G DEB -B packages >cpack.log 2>&1); then
  cat build/deb/cpack.log >&2
  exit 1
fi
rm -rf build/deb/packages/_CPack_Packages
ls build/deb/packages/*.deb
