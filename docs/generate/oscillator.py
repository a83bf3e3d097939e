"""Pictures of the oscillator, measured from renders: one period of every waveform at three
Limit settings, the spectrum of Square at Limit 0 V, and the Pitch input read once per block.
Prints the figures the page quotes."""
import numpy as np

from common import db, figure, render, save, write_wav

RATE = 44100
WAVEFORMS = ["Sin", "Cos", "Tan", "Hypertan", "SqrSaw", "Square"]
LIMITS = [1.0, 2.5, 5.0]  # volts; 1 V is the default


def volts(samples):
    return samples[:, 0].astype(np.float64) * 10.0


def waveforms():
    """One period of 110 Hz (Pitch 3 V) from the first sample on, per waveform and Limit."""
    period = RATE / 110.0
    count = int(np.ceil(period)) + 1
    fig, axes = figure(10.0, 6.5, rows=2, cols=3, sharex=True, sharey=True)
    for ax, waveform in zip(axes.flat, WAVEFORMS):
        for limit in LIMITS:
            out, _ = render(["oscillator", "Pitch=3", "Waveform=" + waveform, "Limit=%g" % limit],
                            seconds=0.05)
            t = (np.arange(count) + 1) * 1000.0 / RATE
            ax.plot(t, volts(out)[:count], lw=1.2, label="Limit %g V" % limit)
        ax.set_title(waveform)
        ax.grid(alpha=0.3)
        ax.set_ylim(-5.6, 5.6)
    for ax in axes[1]:
        ax.set_xlabel("time (ms)")
    for ax in axes[:, 0]:
        ax.set_ylabel("Signal Out (V)")
    axes[0, 0].legend(loc="lower left", fontsize=8)
    fig.suptitle("One period of 110 Hz (Pitch 3 V) at three Limit settings")
    save(fig, "oscillator_waveforms")


def measure_waveforms():
    """The pitch each shape sounds at, its DC and its peaks, at the default Limit and others."""
    seconds = 2.0
    for waveform in WAVEFORMS:
        for limit in [None, 0.0, 2.5, 5.0]:
            chain = ["oscillator", "Pitch=3", "Waveform=" + waveform]
            if limit is not None:
                chain.append("Limit=%g" % limit)
            v = volts(render(chain, seconds=seconds)[0])
            spectrum = np.abs(np.fft.rfft((v - v.mean()) * np.hanning(len(v))))
            freqs = np.fft.rfftfreq(len(v), 1.0 / RATE)
            strong = np.nonzero(spectrum > 0.1 * spectrum.max())[0] if spectrum.max() > 1e-6 else []
            peaks = [i for i in strong if spectrum[i] >= spectrum[i - 1] and spectrum[i] >= spectrum[i + 1]]
            lowest = "%.1f Hz" % freqs[peaks[0]] if len(peaks) else "none (constant)"
            print("%-8s Limit %-7s lowest partial %-16s DC %+.3f V  peaks %+.3f / %+.3f V"
                  % (waveform, "default" if limit is None else "%g V" % limit, lowest,
                     v.mean(), v.max(), v.min()))


def square_aliasing():
    """Square at Limit 0 V and Pitch 7 V (1760 Hz): every line off the odd harmonics is folded."""
    out, _ = render(["oscillator", "Pitch=7", "Waveform=Square", "Limit=0"], seconds=1.0)
    v = volts(out)
    window = np.blackman(len(v))
    spectrum = np.abs(np.fft.rfft(v * window)) / (window.sum() / 2.0)
    freqs = np.fft.rfftfreq(len(v), 1.0 / RATE)
    level = db(spectrum / spectrum.max())
    fundamental = freqs[np.argmax(spectrum)]
    harmonics = fundamental * np.arange(1, 12, 2)
    harmonics = harmonics[harmonics < RATE / 2]
    # Strongest line farther than 20 Hz from every odd harmonic below half the rate.
    away = np.min(np.abs(freqs[:, None] - harmonics[None, :]), axis=1) > 20.0
    alias = np.argmax(np.where(away, spectrum, 0.0))
    print("Square, Limit 0 V, Pitch 7 V: fundamental %.1f Hz; strongest folded line %.0f Hz at %.1f dB"
          % (fundamental, freqs[alias], level[alias]))
    beside = np.nonzero(away & (np.abs(freqs - fundamental) < 500.0))[0]
    beside = [i for i in beside if spectrum[i] > spectrum[i - 1] and spectrum[i] > spectrum[i + 1]
              and level[i] > -40.0]
    print("  folded lines within 500 Hz of the fundamental: %s"
          % ", ".join("%.0f Hz at %.1f dB" % (freqs[i], level[i]) for i in beside))
    fig, ax = figure(9.0, 4.5)
    ax.plot(freqs / 1000.0, level, lw=0.7, color="tab:blue", label="Square, Limit 0 V, Pitch 7 V")
    ax.plot(harmonics / 1000.0, level[np.searchsorted(freqs, harmonics)], "o", mfc="none",
            color="tab:green", label="odd harmonics of %.0f Hz" % fundamental)
    ax.plot(freqs[alias] / 1000.0, level[alias], "x", color="tab:red", ms=9,
            label="strongest folded line: %.0f Hz, %.0f dB" % (freqs[alias], level[alias]))
    ax.set_xlim(0, RATE / 2000.0)
    ax.set_ylim(-100, 5)
    ax.set_xlabel("frequency (kHz)")
    ax.set_ylabel("level (dB re fundamental)")
    ax.set_title("Square at Limit 0 V: harmonics above 22 kHz fold back between the true ones")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=8)
    save(fig, "oscillator_square_aliasing")


def pitch_steps():
    """A Pitch ramp from 3 V to 4 V over 0.25 s: the frequency changes once per block."""
    seconds, block = 0.25, 1024
    n = int(seconds * RATE)
    ramp = write_wav("pitch_ramp.wav", np.linspace(0.3, 0.4, n))
    out, _ = render(["oscillator", "Pitch=@" + ramp, "Waveform=Sin"], seconds=seconds, block=block)
    v = volts(out)
    # For a sine, v[k-1] + v[k+1] = 2 cos(step) v[k]: the phase step of every sample, measured
    # where v[k] is far enough from 0 for the ratio to be well conditioned.
    k = np.arange(1, n - 1)
    usable = np.abs(v[k]) > 1.0
    k = k[usable]
    step = np.arccos(np.clip((v[k - 1] + v[k + 1]) / (2.0 * v[k]), -1.0, 1.0))
    freq = step * RATE / (2.0 * np.pi)
    changes = k[1:][np.abs(np.diff(freq)) > 0.5]
    # The three-sample measure straddles a change for two samples: name the block start it is at.
    starts = sorted(set(int(np.round(c / block)) * block for c in changes))
    off = max(abs(int(c) - int(np.round(c / block)) * block) for c in changes)
    inside = max(np.ptp(freq[(k > b) & (k < b + block - 1)]) for b in range(0, n - block, block))
    print("Pitch ramp 3 V to 4 V over %.2f s, block %d: the frequency changes at %d places, "
          "each within %d sample of a block start (%s, ...); inside a block it varies by %.2f Hz "
          "at most (the float output's rounding)"
          % (seconds, block, len(starts), off, ", ".join(str(b) for b in starts[:3]), inside))
    fig, ax = figure(8.0, 4.0)
    ax.plot(np.arange(n) / RATE * 1000.0, 440.0 * 2.0 ** (np.linspace(3, 4, n) - 5), color="0.6",
            lw=1, label="the Pitch input, as a frequency")
    # The two estimates that straddle each change are left out of the plot.
    steady = np.ones(len(freq), dtype=bool)
    steady[1:-1] = (np.abs(freq[1:-1] - freq[:-2]) < 0.5) | (np.abs(freq[1:-1] - freq[2:]) < 0.5)
    ax.plot(k[steady] / RATE * 1000.0, freq[steady], ".", ms=1.5, color="tab:blue",
            label="Signal Out, measured sample by sample")
    for edge in np.arange(block, n, block) / RATE * 1000.0:
        ax.axvline(edge, color="tab:red", lw=0.5, alpha=0.4)
    ax.set_xlabel("time (ms); red lines: block starts (block 1024)")
    ax.set_ylabel("frequency (Hz)")
    ax.set_title("Pitch swept from 3 V to 4 V: the frequency follows in steps, once per block")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper left", fontsize=8, markerscale=6)
    save(fig, "oscillator_pitch_steps")


if __name__ == "__main__":
    waveforms()
    square_aliasing()
    pitch_steps()
    measure_waveforms()
