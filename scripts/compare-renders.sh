#!/usr/bin/env bash
# Renders randomised patches through the modules of an earlier revision and through this tree's,
# in both builds, and reports every output sample that differs between them.
#   scripts/compare-renders.sh [REV] [render_compare options]
# REV (default HEAD) is checked out into build/baseline/ and its modules built there once.
# Expects this tree built (./dev.sh build); exit status 1 when any output differed.
set -euo pipefail
cd "$(dirname "$0")/.."

rev=${1:-HEAD}
shift || true
commit=$(git rev-parse --short "$rev^{commit}")
tree=build/baseline/$commit
modules=(rescaler oscillator pitch_shifter iir_filter granulator reverb)

if [ ! -d "$tree" ]; then
  mkdir -p build/baseline
  git worktree add --detach "$tree" "$commit" >/dev/null
fi
for flavour in linux32 win32; do
  if [ ! -f "$tree/built-$flavour" ]; then
    echo "== building the modules of $commit, $flavour (log: $tree/build-$flavour.log)"
    (cd "$tree" && cmake --preset "$flavour" -DBUILD_TESTING=OFF &&
      cmake --build --preset "$flavour" -j "$(nproc)" --target "${modules[@]}") >"$tree/build-$flavour.log" 2>&1
    touch "$tree/built-$flavour"
  fi
done

status=0
echo "== linux32: $commit against this tree"
build/linux32/bench/render_compare "$tree/dist/linux32" dist/linux32 "$@" || status=1
echo "== win32: $commit against this tree"
cmake/run-wine.sh build/win32/bench/render_compare.exe "$tree/dist/win32" dist/win32 "$@" || status=1
exit "$status"
