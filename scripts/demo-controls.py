#!/usr/bin/env python3
"""Writes the demo patch's control signals into a directory: one mono 32-bit float WAV per
control, each sample the control's voltage divided by ten, as modhost feeds an @FILE signal;
each lasts the tune and a tail of TAIL_SECONDS.

  melody.wav   oscillator Pitch: a stepped tune at 1 V/octave (5 V = 440 Hz)
  shift.wav    pitch_shifter Pitch: unchanged (5 V) for the first phrases, then an octave up
  cutoff.wav   iir_filter Cutoff: a pluck on every note, its peak opening phrase by phrase
  mix.wav      reverb Mix: from mostly dry to mostly wet over the tune

Usage: demo-controls.py DIR [RATE]
"""
import os
import struct
import sys

NOTE_SECONDS = 0.2
# Every control holds its last value this long after the tune, for the reverb's tail.
TAIL_SECONDS = 8.0
# Semitones above A 220 Hz (4 V); None rests. Four phrases of sixteen steps.
TUNE = [
    0, 3, 7, 10, 12, 10, 7, 3, 0, 3, 7, 12, 15, 12, 10, 7,
    -2, 2, 5, 9, 10, 9, 5, 2, -2, 2, 5, 10, 14, 10, 9, 5,
    -4, 0, 3, 7, 8, 7, 3, 0, -4, 0, 3, 8, 12, 8, 7, 3,
    -5, -1, 2, 7, 11, 7, 2, -1, 0, 3, 7, 12, 15, None, None, None,
]


def write_wav(path, rate, volts):
    """A mono WAVE_FORMAT_IEEE_FLOAT file of volts / 10."""
    data = struct.pack("<%df" % len(volts), *(v / 10.0 for v in volts))
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    out_dir = sys.argv[1]
    rate = int(sys.argv[2]) if len(sys.argv) == 3 else 44100
    os.makedirs(out_dir, exist_ok=True)
    step = int(NOTE_SECONDS * rate)
    phrase_steps = 16
    melody, shift, cutoff, mix = [], [], [], []
    last = 0
    for i, note in enumerate(TUNE):
        phrase = i // phrase_steps
        if note is not None:
            last = note
        pitch = 4.0 + last / 12.0
        for n in range(step):
            t = n / rate
            melody.append(pitch)
            shift.append(6.0 if phrase == 3 else 5.0)
            # The cutoff jumps above the note and falls back by an octave every 0.06 s; a rest
            # keeps it closed.
            peak = 0.0 if note is None else 3.0 + 0.8 * phrase
            cutoff.append(pitch - 1.0 + peak * 2.0 ** (-t / 0.06))
        for n in range(step):
            mix.append(-3.0 + 5.0 * (i * step + n) / (len(TUNE) * step))
    for volts in (melody, shift, cutoff, mix):
        volts.extend([volts[-1]] * int(TAIL_SECONDS * rate))
    for name, volts in (("melody", melody), ("shift", shift), ("cutoff", cutoff), ("mix", mix)):
        write_wav(os.path.join(out_dir, name + ".wav"), rate, volts)


if __name__ == "__main__":
    main()
