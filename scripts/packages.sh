# The Debian packages the project needs, kept in this one place. Sourced by capture.sh,
# test.sh and bench.sh; `ensure_packages` installs what is missing.

# Building the commands and the simulated camera (the header-only libraries serve
# brenvik_preview and brenvik_doctor, SDL2 brenvik_view, GStreamer's development files
# the plugin brenviksrc, and its RTSP server's brenvik_serve).
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libstb-dev nlohmann-json3-dev libxxhash-dev libsdl2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev)
# Making the Debian packages (scripts/debs.sh): the build flags, dpkg-shlibdeps and file,
# which CPack needs for it; checking them (scripts/test-packages.sh): lintian, and
# debootstrap for a bare Debian root to install them into.
DEB_PACKAGES=(dpkg-dev file)
PACKAGE_TEST_PACKAGES=("${DEB_PACKAGES[@]}" lintian debootstrap)
# Building and running every test: GoogleTest (its source too, built for Windows), Google
# Benchmark, the Windows cross compilers (64-bit, and 32-bit for a test fixture), Wine to
# run the Windows build, Python with NumPy and pytest for the Python package (venv,
# setuptools and wheel to install it with pip), GStreamer's tools and plugins (libav's
# H.264 decoder and ffplay for brenvik_serve's clients) and OpenCV for the plugin's
# pipelines, strace to watch what the recorder has put on the disk, the packages' own
# tools, and clang for the fuzz targets (its libFuzzer runtime, which depends on clang's
# version, comes from fuzz_runtime_package once clang is there).
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix wine64 clang python3-numpy python3-pytest
  python3-venv python3-setuptools python3-wheel
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-libav ffmpeg python3-opencv strace "${PACKAGE_TEST_PACKAGES[@]}")

# fuzz_runtime_package: the package of libFuzzer's runtime for the installed clang, as
# libclang-rt-14-dev for clang 14.
fuzz_runtime_package() {
  local major
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  [ -n "$major" ] || { echo "clang's version can't be read from clang --version" >&2; exit 1; }
  echo "libclang-rt-$major-dev"
}

# wine_program: Wine's 64-bit loader, where Debian's wine64 puts it or on PATH.
wine_program() {
  local found
  for found in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
    [ -n "$found" ] && [ -x "$found" ] && { echo "$found"; return 0; }
  done
  echo "Wine is not installed (Debian: wine64)" >&2
  exit 1
}

# ensure_packages PACKAGE...: does nothing when all are installed. Otherwise, as root,
# installs the missing ones; as anyone else, names the command to run and exits 1.
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    echo "Missing packages. Install them first, then run this again:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
}

# ensure_source_list: makes Debian's source packages reachable for `apt-get source` (the
# Windows builds of SDL2 and Google Benchmark come from them); as root it adds a deb-src
# entry for the Debian mirror and release this machine's apt sources already use.
ensure_source_list() {
  apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Package: libsdl2' && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Debian's source packages are needed: add a deb-src entry for your Debian mirror, then apt-get update" >&2
    exit 1
  fi
  local mirror suite
  read -r mirror suite < <(debian_mirror) || true
  if [ -z "$mirror" ] || [ -z "$suite" ]; then
    echo "No Debian mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d: add a deb-src entry by hand" >&2
    exit 1
  fi
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" "$suite" >/etc/apt/sources.list.d/brenvik-src.sources
  apt-get update -qq
}

# debian_mirror: "URI SUITE" of the first Debian package entry of the apt sources (a
# deb822 .sources file or a one-line .list entry), skipping security and update suites.
debian_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ {
        uri = ""; suite = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { split(substr($i, 6), u, " "); uri = u[1] }
          if ($i ~ /^Suites:/) { n = split(substr($i, 8), s, " "); for (k = 1; k <= n; k++) if (s[k] !~ /-/) { suite = s[k]; break } }
        }
        if (uri != "" && suite != "") { print uri, suite; exit }
      }' "$file"
  done | head -n 1 | grep . && return 0
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } if ($(i + 1) !~ /-/) { print $i, $(i + 1); exit } }' |
    grep .
}

# fetch_source PACKAGE DIR: downloads Debian's source package into DIR, or stops the
# script saying why.
fetch_source() {
  local package=$1 dir=$2
  mkdir -p "$dir"
  if ! (cd "$dir" && apt-get source -qq --download-only "$package"); then
    echo "apt-get source $package failed: Debian's source packages are not reachable from this machine" >&2
    exit 1
  fi
}
