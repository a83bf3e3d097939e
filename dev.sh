#!/usr/bin/env bash
# Project commands. Each one installs what is missing first and is safe to run again.
#   ./dev.sh demo    build everything and run the demo through the modules
#   ./dev.sh test    build everything and run the whole test suite (natively and under wine)
#   ./dev.sh build   build both flavours into dist/
#   ./dev.sh sanitize  run the native tests under AddressSanitizer and UBSan
#   ./dev.sh bench [ARGS]  build both flavours and run the module benchmark in each (ARGS go to it)
#   ./dev.sh compare [REV]  render randomised patches through REV's modules and this tree's, both flavours
#   ./dev.sh validate [ARGS]  run modhost validate on every module, against its win32 DLL under wine (ARGS go to it)
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)
flavours=(linux32 win32)

setup() { ./scripts/install-deps.sh; }

# Builds each flavour; the compiler's output goes to build/FLAVOUR.log and is shown only when
# the build fails.
build() {
  mkdir -p build
  for flavour in "${flavours[@]}"; do
    echo "== building $flavour (log: build/$flavour.log)"
    if ! { cmake --preset "$flavour" && cmake --build --preset "$flavour" -j "$jobs"; } >"build/$flavour.log" 2>&1; then
      tail -n 40 "build/$flavour.log" >&2
      echo "build of $flavour failed; the whole log is build/$flavour.log" >&2
      return 1
    fi
  done
}

# The demo patch: a square wave (it has no DC to carry down the chain), rescaled to +-2 V,
# filtered, shifted up an octave, granulated and reverberated; it needs no input file.
demo_modules=(oscillator rescaler iir_filter pitch_shifter granulator reverb)
demo_chain=(
  oscillator Pitch=4 Waveform=Square :
  rescaler "Out Low=-2" "Out High=2" :
  iir_filter Cutoff=6 Res=6 :
  pitch_shifter Pitch=6 :
  granulator "Grain Size (ms)=60" "Grain Rate (ms)=40" :
  reverb
)

demo() {
  local missing=()
  for module in "${demo_modules[@]}"; do
    [ -f "dist/linux32/$module.so" ] || missing+=("$module")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "demo: not built yet: ${missing[*]}" >&2
    return 1
  fi
  dist/linux32/tools/modhost render "${demo_chain[@]}" --seconds 8 -o demo.wav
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
  bench)
    shift
    setup && build
    echo "== linux32"
    build/linux32/bench/module_bench "$@"
    echo "== win32 (under wine)"
    cmake/run-wine.sh build/win32/bench/module_bench.exe "$@"
    ;;
  compare)
    shift
    setup && build
    scripts/compare-renders.sh "$@"
    ;;
  validate)
    shift
    setup && build
    libraries=()
    for module in "${demo_modules[@]}"; do libraries+=("dist/linux32/$module.so"); done
    dist/linux32/tools/modhost validate "${libraries[@]}" --compare dist/win32 "$@"
    ;;
  *)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
