#!/usr/bin/env bash
# Checks the Debian packages as a user gets them. Builds them (scripts/debs.sh) and runs
# lintian on each: no error allowed. Then makes a bare Debian 12 root (debootstrap
# minbase), installs only those packages there with apt-get, and with no source tree in
# sight checks that the recorder, the Python package, the doctor, the C example (built
# with pkg-config and with CMake), GStreamer's element and the RTSP server work from the
# simulated camera, and that purging the packages leaves nothing behind. Where this
# machine can't do that part (not root, no chroot or namespaces, no Debian mirror), it
# says why it skips it and does not fail.
#   BRENVIK_DEBIAN_MIRROR  the mirror for the root (default: http://deb.debian.org/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
self=$PWD/scripts/test-packages.sh

skip() {
  echo "test-packages: not installed into a bare Debian 12 root: $*"
  exit 0
}

# The root's part: run by the part below in mount and process namespaces of its own, so
# that what it mounts (and what debootstrap mounts) and every process it starts end with
# it however the test ends (Ctrl-C, a time limit, kill -9): nothing stays mounted in
# build/, where a later rm -rf would follow a bind mount of /dev into the system's own.
if [ "${1:-}" = --in-namespaces ]; then
  work=$2 mirror=$3
  root=$work/root
  debs=(build/deb/packages/*.deb)
  started=$SECONDS
  if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log" >&2
    echo "debootstrap failed" >&2
    exit 1
  fi
  echo "a bare Debian 12 root in $((SECONDS - started)) s"
  mount -t proc proc "$root/proc" || skip "no /proc can be mounted in the root"
  mount --bind /dev "$root/dev" || skip "/dev can't be bound into the root"
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$mirror" "$mirror" >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # No services start in the root, as in any chroot; apt logs without a terminal.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  printf 'Dpkg::Use-Pty "0";\n' >"$root/etc/apt/apt.conf.d/90no-pty"
  mkdir "$root/tmp/debs"
  cp "${debs[@]}" "$root/tmp/debs/"

  cat >"$root/tmp/check.sh" <<'CHECK'
set -euo pipefail
cd /tmp
step() { echo "-- $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
# apt's own output only when it fails.
quiet_apt() { apt-get -y -qq --no-install-recommends "$@" >apt.log 2>&1 || { cat apt.log; fail "apt-get $*"; }; }

step "apt-get install ./*.deb"
quiet_apt update
quiet_apt install ./debs/*.deb

step "brenvik_record --seconds 2 rec: from the simulator, and says so"
brenvik_record --seconds 2 rec 2>record.err || fail "brenvik_record: $(cat record.err)"
grep -q "this is the simulated camera" record.err || fail "brenvik_record does not name the simulator: $(cat record.err)"
frames=$(($(wc -l <rec/frames.csv) - 1))
[ "$frames" -ge 10 ] || fail "2 s of the simulator's 9 frames a second gave $frames frames"

step "python3: ten frames from brenvik.Camera()"
python3 - <<'PYTHON' || fail "the Python package"
import brenvik
with brenvik.Camera() as cam:
    frames = list(cam.frames(count=10, timeout=10))
assert "/brenvik-simulator/" in cam.sdk_path, cam.sdk_path
assert [f.number for f in frames] == list(range(10)), [f.number for f in frames]
assert frames[0].array.shape == (120, 160, 3), frames[0].array.shape
PYTHON
python3 /usr/share/doc/python3-brenvik/examples/live_frames.py --count 3 pictures >/dev/null
[ "$(ls pictures | wc -l)" = 3 ] || fail "live_frames.py saved $(ls pictures | wc -l) pictures, not 3"
python3 /usr/share/doc/python3-brenvik/examples/recording_to_numpy.py rec rec.npz >/dev/null
python3 -c "import numpy; assert len(numpy.load('rec.npz')['frames']) == $frames" || fail "recording_to_numpy.py"

step "brenvik_doctor passes and names the simulator"
brenvik_doctor --seconds 1 >doctor.txt || { cat doctor.txt; fail "brenvik_doctor"; }
sed 's/^/   /' doctor.txt
grep -q "the commands load the simulated camera" doctor.txt || fail "the doctor names no simulator"

step "the C example, built with pkg-config and with CMake's find_package"
quiet_apt install gcc libc6-dev pkgconf cmake make
examples=/usr/share/doc/libbrenvik-camera-dev/examples
cc -o example-pkg-config $examples/camera_example.c $(pkg-config --cflags --libs brenvik_camera)
./example-pkg-config | grep -q "handed out 50" || fail "the example built with pkg-config"
cmake -S $examples -B example-cmake >/dev/null
cmake --build example-cmake >/dev/null
example-cmake/camera_example | grep -q "handed out 50" || fail "the example built with CMake"

if [ -n "$(ls debs/gstreamer1.0-brenvik_*.deb 2>/dev/null)" ]; then
  step "GStreamer: brenviksrc from the simulator"
  quiet_apt install gstreamer1.0-tools
  gst-launch-1.0 -q brenviksrc num-buffers=3 ! fakesink >gst.log 2>&1 || { cat gst.log; fail "brenviksrc"; }
fi

if [ -x /usr/bin/brenvik_serve ]; then
  step "brenvik_serve: H.264 from the simulator to a client, with the GStreamer plugins the tools package brought"
  quiet_apt install gstreamer1.0-tools
  brenvik_serve --port 0 2>serve.err &
  server=$!
  for _ in $(seq 100); do grep -q "^brenvik_serve: serving" serve.err && break; sleep 0.1; done
  grep -q "this is the simulated camera" serve.err || fail "brenvik_serve does not name the simulator: $(cat serve.err)"
  url=$(grep -o "rtsp://[^ ]*" serve.err | head -n 1)
  timeout 60 gst-launch-1.0 -q rtspsrc location="$url" protocols=tcp ! rtph264depay ! identity eos-after=3 ! fakesink \
    >gst.log 2>&1 || { cat gst.log serve.err; fail "no H.264 frames from brenvik_serve"; }
  kill -TERM "$server"
  wait "$server" || fail "brenvik_serve ended with $? on SIGTERM: $(cat serve.err)"
fi

step "apt-get purge leaves nothing behind"
quiet_apt purge $(for deb in debs/*.deb; do dpkg-deb -f "$deb" Package; done)
for left in /usr/lib/python3/dist-packages/brenvik /usr/lib/*/brenvik-simulator /usr/lib/*/cmake/BrenvikCamera \
  /usr/share/doc/python3-brenvik /usr/bin/brenvik_record /usr/bin/brenvik_serve /usr/lib/*/gstreamer-1.0/libgstbrenvik.so; do
  [ ! -e "$left" ] || fail "$left is left after purging the packages"
done
CHECK

  started=$SECONDS
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 chroot "$root" /bin/bash /tmp/check.sh
  echo "test-packages: the packages work in a bare Debian 12 root (checks: $((SECONDS - started)) s)"
  exit 0
fi

begun=$SECONDS
source scripts/packages.sh
ensure_packages "${PACKAGE_TEST_PACKAGES[@]}"

bash scripts/debs.sh >/dev/null
debs=(build/deb/packages/*.deb)
# Errors fail; warnings are shown (the README explains any that is left).
lintian_code=0
lintian --fail-on error "${debs[@]}" >build/deb/lintian.log 2>&1 || lintian_code=$?
grep -v "running with root privileges" build/deb/lintian.log || true
[ "$lintian_code" = 0 ] || { echo "test-packages: lintian found errors" >&2; exit 1; }
echo "test-packages: lintian passes ${#debs[@]} packages: $(cd build/deb/packages && echo *.deb)"

[ "$(id -u)" = 0 ] || skip "that needs root (debootstrap, chroot)"
chroot / /bin/true 2>/dev/null || skip "chroot is not allowed on this machine"
unshare --mount --pid --fork /bin/true 2>/dev/null || skip "no mount and process namespaces can be made (unshare)"
mirror=${BRENVIK_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# One run at a time in this tree (a lock on this script). What an earlier run left,
# however it ended, is only files (its mounts ended with its namespaces): removed first,
# never across into another file system.
exec 9<"$self"
flock -n 9 || { echo "test-packages: another package test runs in this tree" >&2; exit 1; }
work=$PWD/build/package-test
rm -rf --one-file-system "$work"
mkdir "$work"
child=
cleanup() {
  # The namespaces' processes end with their first one, which ends with unshare (which
  # ignores SIGTERM while it waits).
  if [ -n "$child" ]; then
    kill -KILL "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
/usr/lib/apt/apt-helper download-file "$mirror/dists/bookworm/Release" "$work/Release" >/dev/null 2>&1 ||
  skip "the Debian mirror $mirror can't be reached"

# In the background, so that a signal's trap runs at once and ends it before the files go.
unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
  bash "$self" --in-namespaces "$work" "$mirror" &
child=$!
status=0
wait "$child" || status=$?
child=
[ "$status" != 0 ] || echo "test-packages: $((SECONDS - begun)) s in all"
exit "$status"
