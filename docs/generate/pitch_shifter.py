"""Pictures of the pitch shifter, measured from renders: a sine shifted up and down an octave
with the output's jumps marked, and how far behind the input the read head is, over time.
Prints the jump rates the page quotes."""
import numpy as np

from common import figure, render, save, write_wav

RATE = 44100
SIZES = [("Small", 225), ("Medium", 450), ("Average", 900), ("Large", 1800), ("Extra Large", 3600)]
RAMP_STEP = 2.0 ** -16  # the ramp's rise per sample: exact in float over the renders below


def ramp_path(count):
    return write_wav("ramp_%d.wav" % count, np.arange(count) * RAMP_STEP)


def read_age(pitch, size, seconds):
    """Renders a ramp (its value counts the samples) and returns, per output sample, how many
    samples before the input's newest one the read head stood: the module's delay, measured."""
    count = int(seconds * RATE)
    out, _ = render(["pitch_shifter", "Pitch=%g" % pitch, "Bufer Size=" + size],
                    input_path=ramp_path(count))
    return np.arange(count) - out[:, 0].astype(np.float64) / RAMP_STEP


def events(mask):
    """Start indexes of the runs of True in mask."""
    return np.nonzero(mask & ~np.concatenate(([False], mask[:-1])))[0]


def analyse(pitch, size, length, seconds=6.0):
    """The output's jumps (the delay changing by more than 10 samples at once) and the read
    head's smaller skips (its step off the steady slope by more than 0.3 samples), per second,
    counted after the ring has filled once."""
    age = read_age(pitch, size, seconds)
    step = np.diff(age)[2 * length:]
    ratio = 2.0 ** (pitch - 5)
    jumps = np.abs(step) > 10.0
    near_jump = np.convolve(jumps, np.ones(5), mode="same") > 0
    skips = (np.abs(step - (1.0 - ratio)) > 0.3) & ~near_jump
    span = len(step) / RATE
    return age, len(events(jumps)) / span, len(events(skips)) / span, np.nonzero(jumps)[0] + 2 * length


def jump_rates():
    print("per second, output jumps / other skips of the read head, over 6 s at Pitch 6 V and 4 V:")
    for size, length in SIZES:
        up = analyse(6, size, length)
        down = analyse(4, size, length)
        print("  %-12s %4d samples: +1 octave %6.1f / %6.1f   -1 octave %6.1f / %6.1f"
              % (size, length, up[1], up[2], down[1], down[2]))
    age, _, _, _ = analyse(6, "Extra Large", 3600)
    print("  largest delay at Extra Large, +1 octave: %.0f samples (%.1f ms)"
          % (age[7200:].max(), age[7200:].max() * 1000.0 / RATE))


def octaves():
    """A 200 Hz sine shifted up (Pitch 6 V) and down (Pitch 4 V) at Extra Large, around the
    first jump after the ring has filled."""
    seconds = 0.5
    count = int(seconds * RATE)
    sine = 0.5 * np.sin(2 * np.pi * 200.0 * np.arange(count) / RATE)
    sine_path = write_wav("sine200.wav", sine)
    fig, axes = figure(9.0, 6.0, rows=2, cols=1)
    for ax, pitch, name in [(axes[0], 6, "up an octave (Pitch 6 V)"), (axes[1], 4, "down an octave (Pitch 4 V)")]:
        out, _ = render(["pitch_shifter", "Pitch=%g" % pitch, "Bufer Size=Extra Large"], input_path=sine_path)
        # The head moves the same way whatever it reads, so the ramp render finds the jumps.
        _, _, _, jumps = analyse(pitch, "Extra Large", 3600, seconds)
        first = jumps[jumps > 0.15 * RATE][0]
        lo, hi = first - int(0.012 * RATE), first + int(0.012 * RATE)
        t = np.arange(lo, hi) * 1000.0 / RATE
        ax.plot(t, sine[lo:hi] * 10.0, color="0.7", lw=1.0, label="Input, 200 Hz")
        ax.plot(t, out[lo:hi, 0] * 10.0, ".-", ms=2.5, color="tab:blue", lw=1.0, label="Output, " + name)
        ax.axvline((first + 0.5) * 1000.0 / RATE, color="tab:red", lw=1.0, ls="--",
                   label="the output jumps")
        ax.set_ylabel("volts (V)")
        ax.set_xlabel("time (ms)")
        ax.set_ylim(-6.5, 7.5)
        ax.grid(alpha=0.3)
        ax.legend(loc="upper right", fontsize=8, ncol=3)
    fig.suptitle("A 200 Hz sine shifted an octave at Extra Large (3600 samples), around a jump")
    save(fig, "pitch_shifter_octaves")


def delay():
    """How far behind the input the read head stands, at Extra Large, once the ring has filled."""
    seconds, skip = 0.6, 0.1
    fig, ax = figure(9.0, 4.2)
    for pitch, colour in [(6, "tab:blue"), (4, "tab:orange")]:
        age = read_age(pitch, "Extra Large", seconds)
        first = int(skip * RATE)
        t = np.arange(first, len(age)) * 1000.0 / RATE
        ax.plot(t, age[first:] * 1000.0 / RATE, color=colour, lw=1.2,
                label="Pitch %g V (ratio %g)" % (pitch, 2.0 ** (pitch - 5)))
    ax.set_xlabel("time since the module opened (ms)")
    ax.set_ylabel("delay of the output (ms)")
    ax.set_title("Read head behind the input at Extra Large: every vertical edge is a click")
    ax.set_ylim(-2, 95)
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=8, ncol=2)
    save(fig, "pitch_shifter_delay")


def pitches():
    """What a 200 Hz sine becomes: at Pitch 5 V the input itself; an octave up or down, lines
    spaced by the jump rate around the shifted tone."""
    count = 4 * RATE
    sine = (0.5 * np.sin(2 * np.pi * 200.0 * np.arange(count) / RATE)).astype(np.float32)
    path = write_wav("sine200_long.wav", sine)
    freqs = np.fft.rfftfreq(count, 1.0 / RATE)
    for pitch in [4, 5, 6]:
        out = render(["pitch_shifter", "Pitch=%g" % pitch, "Bufer Size=Extra Large"], input_path=path)[0][:, 0]
        spectrum = np.abs(np.fft.rfft(out * np.blackman(count)))
        target = 200.0 * 2.0 ** (pitch - 5)
        near = np.nonzero(np.abs(freqs - target) < 0.3 * target)[0]
        lines = [i for i in near if spectrum[i] > spectrum[i - 1] and spectrum[i] > spectrum[i + 1]
                 and spectrum[i] > 0.25 * spectrum.max()]
        print("Pitch %g V, Extra Large, 200 Hz in: largest difference from the input %.3g V; "
              "strongest lines out: %s" % (pitch, np.max(np.abs(out - sine)) * 10.0,
                                           ", ".join("%.2f Hz (%.1f dB)" % (freqs[i], 20 * np.log10(spectrum[i] / spectrum.max()))
                                                     for i in lines)))


if __name__ == "__main__":
    pitches()
    octaves()
    delay()
    jump_rates()
