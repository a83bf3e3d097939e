#!/usr/bin/env bash
# Project commands. Each one installs what is missing first and is safe to run again.
#   ./dev.sh demo    build everything and run the demo through the modules
#   ./dev.sh test    build everything and run the whole test suite (natively and under wine)
#   ./dev.sh build   build both flavours into dist/
#   ./dev.sh sanitize  run the native tests under AddressSanitizer and UBSan
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)
flavours=(linux32 win32)

setup() { ./scripts/install-deps.sh; }

build() {
  for flavour in "${flavours[@]}"; do
    cmake --preset "$flavour" >/dev/null
    cmake --build --preset "$flavour" -j "$jobs"
  done
}

demo() {
  echo "== dist/linux32/rescaler.so, natively"
  dist/linux32/tools/host_demo dist/linux32/rescaler.so
  echo
  echo "== dist/win32/rescaler.dll, under wine"
  cmake/run-wine.sh dist/win32/tools/host_demo.exe dist/win32/rescaler.dll
}

run_tests() {
  local status=0
  for flavour in "${flavours[@]}"; do
    echo "== tests, $flavour"
    ctest --preset "$flavour" -j "$jobs" || status=1
  done
  return "$status"
}

case "${1:-}" in
  demo) setup && build && demo ;;
  test) setup && build && run_tests ;;
  build) setup && build ;;
  sanitize)
    setup
    cmake --preset linux32-sanitize >/dev/null
    cmake --build --preset linux32-sanitize -j "$jobs"
    ctest --preset linux32-sanitize -j "$jobs"
    ;;
  *)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
