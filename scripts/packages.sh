# The Debian packages the project needs, kept in this one place. Sourced by capture.sh,
# test.sh and bench.sh; `ensure_packages` installs what is missing.

# Building the commands and the simulated camera (the header-only libraries serve
# brenvik_preview and brenvik_doctor, SDL2 brenvik_view).
BUILD_PACKAGES=(cmake ninja-build g++ libstb-dev nlohmann-json3-dev libxxhash-dev libsdl2-dev)
# Building and running every test: GoogleTest (its source too, built for Windows), Google
# Benchmark, the Windows cross compilers (64-bit, and 32-bit for a test fixture), Wine to
# run the Windows build, and clang with libFuzzer for the fuzz targets.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix wine64 clang libclang-rt-14-dev)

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
# entry when there is none.
ensure_source_list() {
  apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Package: libsdl2' && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "Debian's source packages are needed: add a deb-src entry for bookworm, then apt-get update" >&2
    exit 1
  fi
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    >/etc/apt/sources.list.d/brenvik-src.sources
  apt-get update -qq
}

