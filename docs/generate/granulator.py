"""Pictures of the granulator page, measured from renders: the seven envelopes, drawn by grains of
a steady 5 V input, and spectrograms of a pitched grain stream with and without random variation.
Every render has a fixed seed (the clock the module seeds its variations from), so the pictures
repeat; the last part shows what a different seed changes."""
import subprocess

import numpy as np
import soundfile

from common import MODHOST, db, figure, render, save, scratch, write_wav

RATE = 44100
ENVELOPES = ["None", "Sine", "Gaussian", "quasi-Gaussian", "Rectified Sine", "Triangle",
             "Trapezoid"]


def envelopes_picture():
    """Grain Size 20 ms every 40 ms over 5 V of DC; the second grain is shown (the first reads
    the record buffer as it was cleared at open, so it is silent)."""
    steady = write_wav("steady-5V.wav", np.full(RATE // 2, 0.5, np.float32))
    grain = int(0.02 * RATE)
    second = int(0.04 * RATE)
    fig, axes = figure(12, 6, 2, 4, sharey=True)
    axes = axes.ravel()
    for ax, name in zip(axes, ENVELOPES):
        y, _ = render(["granulator", "Envelope Type=" + name, "Grain Rate (ms)=40"],
                      input_path=steady)
        out = 10.0 * y[:, 0].astype(np.float64)
        shown = out[second - 40:second + grain + 40]
        t = (np.arange(len(shown)) - 40) * 1000.0 / RATE
        ax.plot(t, shown)
        ax.set_title(name)
        ax.set_xlabel("time from grain start (ms)")
        ax.grid(True, alpha=0.3)
        if name == "None":
            print("first sound after open: sample %d (%.1f ms)"
                  % (np.nonzero(out)[0][0], 1000.0 * np.nonzero(out)[0][0] / RATE))
    y, _ = render(["granulator", "Grain Rate (ms)=40"], input_path=steady)
    train = 10.0 * y[:int(0.25 * RATE), 0].astype(np.float64)
    axes[7].plot(np.arange(len(train)) * 1000.0 / RATE, train)
    axes[7].set_title("Sine, first 250 ms after open")
    axes[7].set_xlabel("time (ms)")
    axes[7].grid(True, alpha=0.3)
    axes[0].set_ylabel("output (V), 5 V in")
    axes[4].set_ylabel("output (V), 5 V in")
    save(fig, "granulator_envelopes")


def spectrogram(ax, signal, title):
    size, hop = 2048, 256
    window = np.hanning(size)
    frames = np.array([signal[i:i + size] * window
                       for i in range(0, len(signal) - size, hop)])
    power = db(np.abs(np.fft.rfft(frames, axis=1)) / (size / 4), -100)
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    times = SHOWN_FROM + (np.arange(len(frames)) * hop + size / 2) / RATE
    keep = freqs <= 1500
    image = ax.pcolormesh(times, freqs[keep], power[:, keep].T, shading="nearest",
                          vmin=-100, vmax=0, cmap="magma", rasterized=True)
    ax.set_title(title, fontsize=10)
    ax.set_xlabel("time (s)")
    ax.set_ylabel("frequency (Hz)")
    # The strongest frequency of each loud frame, read from a zero-padded spectrum.
    fine = 8 * size
    fine_power = np.abs(np.fft.rfft(frames, n=fine, axis=1))
    peaks = np.fft.rfftfreq(fine, 1.0 / RATE)[np.argmax(fine_power, axis=1)]
    return image, peaks[power.max(axis=1) > -30]


VARIATION = ["Pitch Var=2", "Grain Size Var=2", "Grain Rate Var=3"]
STREAM = ["oscillator", "Pitch=4", ":", "granulator", "Pitch=6", "Grain Size (ms)=40",
          "Grain Rate (ms)=60"]
SHOWN_FROM = 0.25  # the first grains reach back to before the input began


def spectrogram_picture():
    """A 220 Hz sine, one octave up (Pitch 6 V), 40 ms grains every 60 ms."""
    fig, axes = figure(12, 4.5, 1, 3, gridspec_kw={"width_ratios": [1, 1, 0.04]})
    for ax, extra, title in ((axes[0], [], "no variation"),
                             (axes[1], VARIATION, "Pitch Var 2 V, Grain Size Var 2 V, "
                                                  "Grain Rate Var 3 V")):
        y, _ = render(STREAM + extra, seconds=SHOWN_FROM + 2)
        image, peaks = spectrogram(ax, y[int(SHOWN_FROM * RATE):, 0].astype(np.float64), title)
        print("%s: strongest frequency of the loud frames %.0f to %.0f Hz (5th to 95th percentile)"
              % (title, np.percentile(peaks, 5), np.percentile(peaks, 95)))
    fig.colorbar(image, cax=axes[2], label="level (dB)")
    fig.suptitle("220 Hz sine through the granulator at Pitch 6 V (one octave up), "
                 "40 ms Sine grains every 60 ms")
    save(fig, "granulator_spectrogram")


def seeded(seed, extra):
    """The grain stream rendered with the module's clock standing at second SEED."""
    out = scratch("grains-seed-%d.wav" % seed)
    subprocess.run([MODHOST, "render", *STREAM, *extra, "--seconds", "1", "-o", out, "-q",
                    "--seed", str(seed)], check=True)
    return soundfile.read(out, dtype="float32")[0]


def seeds_picture():
    fig, axes = figure(11, 4, 1, 2, sharey=True)
    for ax, extra, title in ((axes[0], [], "no variation"), (axes[1], VARIATION, "with variation")):
        first, second, again = seeded(1, extra), seeded(2, extra), seeded(1, extra)
        shown = slice(int(0.3 * RATE), int(0.5 * RATE))
        t = np.arange(len(first))[shown] * 1000.0 / RATE
        ax.plot(t, 10.0 * first[shown], label="--seed 1")
        ax.plot(t, 10.0 * second[shown], alpha=0.7, label="--seed 2")
        differ = np.mean(first != second) * 100.0
        ax.set_title("%s: %.0f %% of the samples differ" % (title, differ))
        ax.set_xlabel("time (ms)")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8, loc="upper right")
        print("%s: seeds 1 and 2 differ in %.1f %% of the samples; seed 1 twice identical: %s"
              % (title, differ, bool(np.array_equal(first, again))))
    axes[0].set_ylabel("output (V)")
    save(fig, "granulator_seeds")


def latency():
    cases = [("Pitch 5 V", ["Pitch=5"]), ("Pitch 6 V", ["Pitch=6"]),
             ("Pitch 6 V, Variable, Gliss Allowance 2", ["Pitch=6", "Grain Pitch=Variable",
                                                         "Gliss Allowance=2"])]
    for name, pins in cases:
        y, _ = render(["oscillator", ":", "granulator", *pins], seconds=0.1,
                      extra=["--outputs", "Latency (ms)"])
        print("Latency (ms) output, Grain Size 20 ms, %s: %.1f V" % (name, 10.0 * y[-1, 0]))
    y, _ = render(["granulator", "Input=5"], seconds=0.5)
    print("a constant 5 V on Input (nothing streams): largest output %g V" % (10 * np.abs(y).max()))


envelopes_picture()
spectrogram_picture()
seeds_picture()
latency()
