"""Pictures of the filter page: the magnitude responses of the five outputs, measured by passing
white noise through the module and dividing the cross-spectrum of input and output by the
input's spectrum (Welch averaging with a Hann window)."""
import numpy as np

from common import db, figure, render, save, write_wav

RATE = 44100
OUTPUTS = ["LP 2", "LP 4", "BP", "HP 2", "HP 4"]
COLOURS = ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple"]
SETTLE = RATE // 2  # Cutoff and Res glide from their starting values after open: skip that part
SEGMENT = 16384

noise = (np.random.default_rng(4101).standard_normal(RATE * 4) * 0.05).astype(np.float32)
noise_path = write_wav("filter-noise.wav", noise, RATE)


def volts_to_hz(volts):
    return 440.0 * 2.0 ** (volts - 5.0)


def responses(cutoff, res, gain_comp):
    """Measured complex responses of the five outputs: (frequencies, 5 x bins)."""
    y, _ = render(["iir_filter", "Cutoff=%g" % cutoff, "Res=%g" % res, "Gain Comp=" + gain_comp],
                  input_path=noise_path)
    x = noise[SETTLE:].astype(np.float64)
    y = y[SETTLE:].astype(np.float64)
    window = np.hanning(SEGMENT)
    sxx = 0.0
    sxy = 0.0
    for start in range(0, len(x) - SEGMENT + 1, SEGMENT // 4):
        spectrum_x = np.fft.rfft(x[start:start + SEGMENT] * window)
        spectrum_y = np.fft.rfft(y[start:start + SEGMENT].T * window, axis=1)
        sxx = sxx + np.abs(spectrum_x) ** 2
        sxy = sxy + np.conj(spectrum_x) * spectrum_y
    freqs = np.fft.rfftfreq(SEGMENT, 1.0 / RATE)
    return freqs[1:], (sxy / sxx)[:, 1:]


def log_axis(ax, ylim=(-80, 40)):
    ax.set_xscale("log")
    ax.set_xlim(20, 20000)
    ax.set_ylim(*ylim)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("gain (dB)")
    ax.grid(True, which="both", alpha=0.3)


def five_outputs():
    fig, axes = figure(11, 4.5, 1, 2, sharey=True)
    for ax, comp in zip(axes, ["Off", "On"]):
        f, h = responses(6, 5, comp)
        for k, name in enumerate(OUTPUTS):
            ax.plot(f, db(h[k]), color=COLOURS[k], label=name)
        ax.axvline(volts_to_hz(6), color="grey", linestyle=":")
        log_axis(ax, (-80, 20))
        ax.set_title("Cutoff 6 V (880 Hz), Res 5 V, Gain Comp %s" % comp)
        ax.legend(loc="lower center", ncol=5, fontsize=8)
    save(fig, "iir_filter_outputs")


def cutoffs_and_resonances():
    cutoffs = [4, 6, 8]
    resonances = [(0, "tab:blue"), (5, "tab:green"), (9.5, "tab:red")]
    fig, axes = figure(11, 15, 5, 2, sharex=True, sharey=True)
    for col, comp in enumerate(["Off", "On"]):
        curves = {(c, r): responses(c, r, comp) for c in cutoffs for r, _ in resonances}
        for row, name in enumerate(OUTPUTS):
            ax = axes[row][col]
            for r, colour in resonances:
                for c in cutoffs:
                    f, h = curves[(c, r)]
                    ax.plot(f, db(h[row]), color=colour, linewidth=1,
                            label="Res %g V" % r if c == cutoffs[0] else None)
            for c in cutoffs:
                ax.axvline(volts_to_hz(c), color="grey", linestyle=":")
            log_axis(ax, (-80, 60))
            if row < len(OUTPUTS) - 1:
                ax.set_xlabel("")
            ax.set_title("%s, Gain Comp %s (Cutoff 4, 6, 8 V: 220, 880, 3520 Hz)" % (name, comp),
                         fontsize=9)
            if row == 0:
                ax.legend(loc="upper right", fontsize=8)
    save(fig, "iir_filter_cutoff_res")


def slopes():
    """HP 2 and HP 4 below the cutoff against the low-passes above it, with reference slopes."""
    cutoff = 8
    fc = volts_to_hz(cutoff)
    f, h = responses(cutoff, 0, "Off")
    fig, ax = figure(9, 5)
    for k in (0, 1, 3, 4):
        ax.plot(f, db(h[k]), color=COLOURS[k], label=OUTPUTS[k])
    below = f[(f >= 100) & (f <= fc / 2)]
    for per_octave, style in ((6, "--"), (12, "-.")):
        ax.plot(below, -per_octave * np.log2(fc / below), color="black", linestyle=style,
                linewidth=0.8, label="%d dB per octave (reference)" % per_octave)
    for k in (3, 4):
        lo, hi = np.searchsorted(f, 200.0), np.searchsorted(f, 400.0)
        print("%s below the cutoff: %.1f dB per octave (200 to 400 Hz)"
              % (OUTPUTS[k], db(h[k][hi]) - db(h[k][lo])))
    ax.axvline(fc, color="grey", linestyle=":")
    log_axis(ax, (-100, 10))
    ax.set_title("Cutoff 8 V (3520 Hz), Res 0 V, Gain Comp Off: the high-passes fall slowly")
    ax.legend(loc="lower center", ncol=3, fontsize=8)
    save(fig, "iir_filter_slopes")


def gain_compensation():
    """Passband level (20 to 60 Hz) and resonant peak of LP 4 and LP 2 across Res."""
    res_volts = np.linspace(0, 10, 21)
    fig, axes = figure(11, 4.5, 1, 2)
    for comp, style in (("Off", "--"), ("On", "-")):
        passband = {0: [], 1: []}
        peak = {0: [], 1: []}
        for r in res_volts:
            f, h = responses(6, r, comp)
            band = (f >= 20) & (f <= 60)
            for k in (0, 1):
                passband[k].append(np.mean(db(h[k][band])))
                peak[k].append(np.max(db(h[k])))
        for k in (0, 1):
            axes[0].plot(res_volts, passband[k], color=COLOURS[k], linestyle=style, marker=".",
                         label="%s, Gain Comp %s" % (OUTPUTS[k], comp))
            axes[1].plot(res_volts, peak[k], color=COLOURS[k], linestyle=style, marker=".",
                         label="%s, Gain Comp %s" % (OUTPUTS[k], comp))
        i = int(np.argmin(np.abs(res_volts - 9.5)))
        print("Gain Comp %s at Res 0 V: peaks LP 2 %.1f dB, LP 4 %.1f dB; at 5 V LP 2 %.1f dB, "
              "LP 4 %.1f dB; at 10 V LP 2 passband %.1f dB"
              % (comp, peak[0][0], peak[1][0], peak[0][10], peak[1][10], passband[0][-1]))
        print("Gain Comp %s at Res 9.5 V: LP 4 passband %.1f dB, peak %.1f dB; at 10 V peak %.1f dB"
              % (comp, passband[1][i], peak[1][i], peak[1][-1]))
    axes[0].set_title("Passband (20 to 60 Hz), Cutoff 6 V")
    axes[1].set_title("Resonant peak, Cutoff 6 V")
    for ax in axes:
        ax.set_xlabel("Res (V)")
        ax.set_ylabel("gain (dB)")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8)
    save(fig, "iir_filter_gain_comp")


five_outputs()
cutoffs_and_resonances()
slopes()
gain_compensation()


def figures_in_words():
    """Figures the page quotes that need no picture: where the resonance lands at high Cutoff
    voltages, and what happens to the ringing when the input stops."""
    for cutoff in (5, 9, 10, 11, 12):
        f, h = responses(cutoff, 9.5, "Off")
        print("Cutoff %g V (%.0f Hz at 1 V/octave): resonant peak at %.0f Hz"
              % (cutoff, volts_to_hz(cutoff), f[np.argmax(np.abs(h[0]))]))
    y, _ = render(["iir_filter", "Cutoff=6", "Res=10", "Gain Comp=Off"], input_path=noise_path,
                  tail=1)
    last = np.nonzero(np.any(y != 0, axis=1))[0][-1]
    print("input ends at %.3f s; last sound at %.3f s" % (len(noise) / RATE, (last + 1) / RATE))
    y, _ = render(["iir_filter", "Input=3"], seconds=0.5)
    print("a constant 3 V on Input: largest output %g V" % (10 * np.abs(y).max()))


figures_in_words()
