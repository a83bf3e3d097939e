#!/usr/bin/env bash
# Renders the demo patch into OUT (default demo.wav) with the modhost of dist/linux32, then
# measures it (scripts/sound-stats.py --check: no clipping, no DC, a tune one can hear).
#
# A square-wave tune from generated control files, shifted up an octave in its last phrase,
# is piped into the rest of the chain: rescaled to +-4 V, plucked by the filter's cutoff
# envelope, granulated with a little pitch variation and reverberated ever wetter. The
# oscillator and the pitch shifter always stream, so they render the tune's length; the rest
# renders after it until every module is quiet. Both seeds are fixed: the file repeats exactly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-demo.wav}")"
modhost="$root/dist/linux32/tools/modhost"

controls="$(mktemp -d)"
trap 'rm -rf "$controls"' EXIT
python3 "$root/scripts/demo-controls.py" "$controls"
cd "$controls"

"$modhost" render oscillator Pitch=@melody.wav Waveform=Square : pitch_shifter Pitch=@shift.wav \
    --seconds 12.8 --seed 1 -q -o - |
  "$modhost" render \
    rescaler "Out Low=-4" "Out High=4" : \
    iir_filter Cutoff=@cutoff.wav Res=6 : \
    granulator "Input=^LP 4" "Grain Size (ms)=70" "Grain Rate (ms)=50" "Pitch Var=0.3" : \
    reverb Mix=@mix.wav \
    -i - --tail auto --tail-max 8 --seed 2026 --bits 24 --normalize -o "$out"
python3 "$root/scripts/sound-stats.py" "$out" --check
