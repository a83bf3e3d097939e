#!/usr/bin/env bash
# Project commands. Each one installs what is missing first and is safe to run again.
#   ./dev.sh demo    build the modules and modhost (no tests) and render demo.wav through all six
#   ./dev.sh test    build everything with the tests and run the whole suite (natively, under wine, x86-64)
#   ./dev.sh build   build both flavours into dist/ and the DSP cores on x86-64, tests included
#   ./dev.sh install [DIR]  link the built modhost into DIR (/usr/local/bin for root, else ~/.local/bin)
#   ./dev.sh sanitize  run the native tests under AddressSanitizer and UBSan
#   ./dev.sh bench [ARGS]  build both flavours and run the module benchmark in each (ARGS go to it)
#   ./dev.sh compare [REV]  render randomised patches through REV's modules and this tree's, both flavours
#   ./dev.sh validate [ARGS]  run modhost validate on every module, against its win32 DLL under wine (ARGS go to it)
#   ./dev.sh docs    build the modules and modhost and draw every picture of docs/ from renders
#   ./dev.sh mutate [FILTER]  apply each mutant of scripts/mutants.txt to a copy of the tree and list those no test kills
#   ./dev.sh check   check the layout of every .cpp/.h (clang-format), list code the change writes twice, self-test mutate.py
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)
flavours=(linux32 win32)
# build and test also cover the tree of the DSP cores alone, native x86-64, which nothing else uses.
with_dsp_cores() { flavours+=(x86-64); }

# The demo needs only the build profile; everything else also runs tests, wine or benchmarks.
setup() { ./scripts/install-deps.sh test; }
setup_demo() { ./scripts/install-deps.sh build; }
setup_docs() { ./scripts/install-deps.sh docs; }

# Builds each flavour, with the tests unless the first argument is "no-tests" (a tree configured
# so needs no googletest); the compiler's output goes to build/FLAVOUR.log and is shown only when
# the build fails.
build() {
  local testing=ON
  [ "${1:-}" = no-tests ] && testing=OFF
  mkdir -p build
  for flavour in "${flavours[@]}"; do
    echo "== building $flavour (log: build/$flavour.log)"
    if ! { cmake --preset "$flavour" -DBUILD_TESTING="$testing" && cmake --build --preset "$flavour" -j "$jobs"; } >"build/$flavour.log" 2>&1; then
      tail -n 40 "build/$flavour.log" >&2
      echo "build of $flavour failed; the whole log is build/$flavour.log" >&2
      return 1
    fi
  done
}

# The six modules of the pack; the demo patch (scripts/render-demo.sh) runs through all of them.
demo_modules=(oscillator rescaler iir_filter pitch_shifter granulator reverb)

demo() {
  local missing=()
  for module in "${demo_modules[@]}"; do
    [ -f "dist/linux32/$module.so" ] || missing+=("$module")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "demo: not built yet: ${missing[*]}" >&2
    return 1
  fi
  scripts/render-demo.sh demo.wav
}

# A symbolic link, so that modhost still finds the modules beside its real path in dist/linux32.
install_modhost() {
  local program="$PWD/dist/linux32/tools/modhost"
  local dir="${1:-}"
  if [ -z "$dir" ]; then
    if [ "$(id -u)" -eq 0 ]; then dir=/usr/local/bin; else dir="$HOME/.local/bin"; fi
  fi
  if [ ! -x "$program" ]; then
    echo "install: $program is not built yet; run ./dev.sh demo first" >&2
    return 1
  fi
  mkdir -p "$dir"
  ln -sfn "$program" "$dir/modhost"
  echo "$dir/modhost -> $program"
  case ":$PATH:" in
    *":$dir:"*) ;;
    *) echo "note: $dir is not on your PATH" >&2 ;;
  esac
}

run_tests() {
  local status=0
  for flavour in "${flavours[@]}"; do
    echo "== tests, $flavour"
    ctest --preset "$flavour" -j "$jobs" || status=1
  done
  return "$status"
}

# Fails when a tracked .cpp or .h file differs from what .clang-format asks (nothing is rewritten).
# The duplicate finder always succeeds, so its report is only shown; a machine without it skips it.
check() {
  local status=0
  echo "== clang-format (check only)"
  local report
  report=$(git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>&1) || status=1
  if [ "$status" -ne 0 ]; then
    local files
    files=$(printf '%s\n' "$report" | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
    printf '%s\n' "$files"
    echo "$(printf '%s\n' "$files" | grep -c .) files differ from .clang-format (clang-format --dry-run FILE shows where)"
  fi
  echo "== code written twice by the uncommitted change"
  if command -v duplicates >/dev/null; then
    duplicates --change
  else
    echo "duplicates is not installed here: step skipped"
  fi
  echo "== mutate.py self-test"
  /usr/bin/python3 scripts/mutate.py --self-test || status=1
  return "$status"
}

case "${1:-}" in
  demo) setup_demo && build no-tests && demo ;;
  test) setup && with_dsp_cores && build && run_tests ;;
  build) setup && with_dsp_cores && build ;;
  install) install_modhost "${2:-}" ;;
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
  docs)
    setup_docs && build no-tests
    # From scratch: no picture outlives the script that drew it. Debian's python3, which the
    # plotting packages belong to, whatever else is on the PATH.
    rm -f docs/img/*.png
    for script in docs/generate/*.py; do
      [ "$(basename "$script")" = common.py ] || /usr/bin/python3 "$script"
    done
    ;;
  mutate)
    shift
    setup
    /usr/bin/python3 scripts/mutate.py "$@"
    ;;
  check) setup && check ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
