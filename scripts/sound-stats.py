#!/usr/bin/env python3
"""Measures a PCM WAV file: per channel its peak and RMS in dBFS and its DC offset, then the
strongest pitch (the nearest semitone, 100 Hz to 2 kHz) of the mono mix every half second.

Usage: sound-stats.py FILE.wav [--check]
--check exits with status 1 unless every peak is below 0 dBFS, every DC offset is below 0.01 of
full scale and the strongest pitch takes at least five different values over the file.
"""
import math
import struct
import sys
import wave

WINDOW = 2048
HOP_SECONDS = 0.5
LOWEST_HZ, HIGHEST_HZ = 100.0, 2000.0


def read_channels(path):
    with wave.open(path, "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        raw = w.readframes(w.getnframes())
    if width not in (2, 3):
        sys.exit("%s: only 16- and 24-bit PCM is read" % path)
    full_scale = float(1 << (8 * width - 1))
    if width == 2:
        values = struct.unpack("<%dh" % (len(raw) // 2), raw)
    else:
        values = [int.from_bytes(raw[i:i + 3], "little", signed=True) for i in range(0, len(raw), 3)]
    samples = [v / full_scale for v in values]
    return rate, [samples[c::channels] for c in range(channels)]


def db(x):
    return 20.0 * math.log10(x) if x > 0 else float("-inf")


def power_at(window, rate, hz):
    """Goertzel: the power of one frequency in the window."""
    k = 2.0 * math.cos(2.0 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in window:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def strongest_pitches(mono, rate):
    semitones = range(int(math.ceil(12 * math.log2(LOWEST_HZ / 440.0))),
                      int(12 * math.log2(HIGHEST_HZ / 440.0)) + 1)
    hann = [0.5 - 0.5 * math.cos(2.0 * math.pi * n / (WINDOW - 1)) for n in range(WINDOW)]
    hop = int(HOP_SECONDS * rate)
    pitches = []
    for start in range(0, len(mono) - WINDOW, hop):
        window = [x * h for x, h in zip(mono[start:start + WINDOW], hann)]
        if max(abs(x) for x in window) < 1e-3:
            continue  # silence has no pitch
        best = max(semitones, key=lambda s: power_at(window, rate, 440.0 * 2.0 ** (s / 12.0)))
        pitches.append(round(440.0 * 2.0 ** (best / 12.0)))
    return pitches


def main():
    args = sys.argv[1:]
    check = "--check" in args
    paths = [a for a in args if a != "--check"]
    if len(paths) != 1:
        sys.exit(__doc__.strip())
    rate, channels = read_channels(paths[0])
    ok = True
    for c, samples in enumerate(channels):
        peak = max(abs(x) for x in samples)
        rms = math.sqrt(sum(x * x for x in samples) / len(samples))
        dc = sum(samples) / len(samples)
        print("channel %d: peak %.2f dBFS, RMS %.2f dBFS, DC %+.5f" % (c + 1, db(peak), db(rms), dc))
        ok = ok and peak < 1.0 and abs(dc) < 0.01
    mono = [sum(frame) / len(frame) for frame in zip(*channels)]
    pitches = strongest_pitches(mono, rate)
    distinct = len(set(pitches))
    print("strongest pitch every %.1f s (Hz): %s" % (HOP_SECONDS, " ".join(map(str, pitches))))
    print("%d different pitches" % distinct)
    ok = ok and distinct >= 5
    if check and not ok:
        sys.stdout.flush()
        print("%s: clipped, off-centre or without a tune" % paths[0], file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
