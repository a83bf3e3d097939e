#!/usr/bin/env bash
# Installs the toolchains and libraries a profile needs on Debian 12:
#   build  the DLLs, the native libraries, modhost and the demo (the default)
#   test   all that, and what the tests and the Google Benchmark program add (GoogleTest's
#          sources for the 32-bit trees, its x86-64 library for the tree of the DSP cores)
#   docs   the build profile, and the plotting libraries the pictures of docs/ are drawn with
# Safe to run again: it installs only what is missing.
set -euo pipefail

profile="${1:-build}"
build_packages=(
  cmake make g++ g++-multilib
  g++-mingw-w64-i686-posix
  libsndfile1-dev:i386 libcli11-dev
  python3
)
docs_packages=(
  python3-matplotlib python3-numpy python3-soundfile
)
test_packages=(
  googletest libgtest-dev
  wine wine32
  libbenchmark-dev:i386
  clang-format
)
case "$profile" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  docs) packages=("${build_packages[@]}" "${docs_packages[@]}") ;;
  *)
    echo "usage: $0 [build|test|docs]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
