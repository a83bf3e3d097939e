"""Pictures of the reverb page, measured from renders: impulse responses, their energy decay
(Schroeder backward integration), the decay at three sample rates, the dry and wet gains across
Mix, and the Gated mode's release at two block sizes."""
import numpy as np

from common import db, figure, render, save, write_wav

RATE = 44100
IMPULSE = 0.5  # 5 V on both inputs at sample 0


def impulse_response(seconds, rate=RATE, pins=(), block=None):
    """Both outputs after a 5 V impulse on both inputs, as float64 (samples x 2)."""
    x = np.zeros((int(rate * seconds), 2), np.float32)
    x[0, :] = IMPULSE
    path = write_wav("impulse-%d-%g.wav" % (rate, seconds), x, rate)
    y, _ = render(["reverb", *pins], input_path=path, block=block)
    return y.astype(np.float64)


def energy_decay(y):
    """Schroeder backward integral of both channels' energy, in dB below its start."""
    energy = np.cumsum((y ** 2).sum(axis=1)[::-1])[::-1]
    return 10.0 * np.log10(np.maximum(energy / energy[0], 1e-30))


def decay_time(edc, rate, top=-5.0, bottom=-35.0):
    """Seconds for 60 dB, from a straight line fitted to the decay between top and bottom dB."""
    i, j = np.argmax(edc < top), np.argmax(edc < bottom)
    t = np.arange(len(edc)) / rate
    slope = np.polyfit(t[i:j], edc[i:j], 1)[0]
    return -60.0 / slope


def volts(y):
    return 10.0 * y


def impulse_picture():
    y = impulse_response(3, pins=["Mix=5"])
    t = np.arange(len(y)) / RATE
    fig, axes = figure(11, 4.5, 1, 2)
    shown = t < 1.5
    axes[0].plot(t[shown], volts(y[shown, 0]), linewidth=0.5, label="L Out")
    axes[0].plot(t[shown], volts(y[shown, 1]), linewidth=0.5, alpha=0.7, label="R Out")
    axes[0].set_xlim(0, 1.5)
    axes[0].set_title("Impulse response, Size 5 V, Damp 5 V, Width 5 V, Mix 5 V (wet only)")
    early = t < 0.06
    axes[1].plot(1000 * t[early], volts(y[early, 0]), label="L Out")
    axes[1].plot(1000 * t[early], volts(y[early, 1]), alpha=0.7, label="R Out")
    axes[1].set_xlim(0, 60)
    axes[1].set_title("First 60 ms: nothing before the shortest comb delay")
    axes[1].set_xlabel("time (ms)")
    axes[0].set_xlabel("time (s)")
    for ax in axes:
        ax.set_ylabel("output (V), 5 V impulse in")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8)
    first = [int(np.nonzero(y[:, k])[0][0]) for k in (0, 1)]
    print("first output sample after the impulse: L %d, R %d (%.1f ms)"
          % (first[0], first[1], 1000.0 * first[0] / RATE))
    save(fig, "reverb_impulse")


def decay_picture():
    fig, ax = figure(9, 5.5)
    cases = [(0, 0), (0, 10), (5, 0), (5, 10), (10, 0), (10, 10)]
    colours = {0: "tab:blue", 5: "tab:green", 10: "tab:red"}
    for size, damp in cases + [(5, 5)]:
        y = impulse_response(24 if size == 10 else 6, pins=["Mix=5", "Size=%g" % size,
                                                           "Damp=%g" % damp])
        edc = energy_decay(y)
        rt = decay_time(edc, RATE)
        last = np.nonzero(np.any(y != 0, axis=1))[0][-1] / RATE
        default = (size, damp) == (5, 5)
        ax.plot(np.arange(len(edc)) / RATE, edc, color="black" if default else colours[size],
                linestyle="-" if damp == 0 or default else "--", linewidth=1.5 if default else 1,
                label="Size %g V, Damp %g V%s: RT60 %.2f s" % (size, damp,
                                                               " (defaults)" if default else "", rt))
        print("Size %g V, Damp %g V: RT60 %.2f s (fitted -5 to -35 dB), late %.2f s "
              "(-35 to -65 dB); output ends %.2f s after the impulse"
              % (size, damp, rt, decay_time(edc, RATE, -35, -65), last))
    decay_axes(ax, 12, "Energy decay (Schroeder integration) of the impulse response at 44.1 kHz", 8)
    save(fig, "reverb_decay")


def decay_axes(ax, seconds, title, legend_size):
    """The axes of an energy decay plot: the first seconds after the impulse, 0 to -100 dB."""
    ax.set_xlim(0, seconds)
    ax.set_ylim(-100, 0)
    ax.set_xlabel("time after the impulse (s)")
    ax.set_ylabel("remaining energy (dB)")
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=legend_size)


def rates_picture():
    fig, ax = figure(9, 4.5)
    for rate, colour in ((44100, "tab:blue"), (48000, "tab:orange"), (96000, "tab:red")):
        y = impulse_response(5, rate=rate, pins=["Mix=5"])
        edc = energy_decay(y)
        rt = decay_time(edc, rate)
        ax.plot(np.arange(len(edc)) / rate, edc, color=colour,
                label="%g kHz: RT60 %.2f s" % (rate / 1000.0, rt))
        print("defaults at %d Hz: RT60 %.2f s" % (rate, rt))
    decay_axes(ax, 2, "Energy decay at the default settings: the same reverb is shorter at higher rates", 9)
    save(fig, "reverb_rates")


def mix_picture():
    """Dry gain from the output at the impulse itself (no reverberation arrives before sample
    1116); wet gain from the first reverberation arrival, relative to Mix 0 V."""
    mixes = np.linspace(-5, 5, 21)
    dry, wet = [], []
    for mix in mixes:
        y = impulse_response(0.05, pins=["Mix=%g" % mix, "Width=10"])
        dry.append(y[0, 0] / IMPULSE)
        wet.append(y[1116, 0])
    wet = np.array(wet) / wet[10]
    fig, ax = figure(8, 4.5)
    ax.plot(mixes, db(np.array(dry)), marker=".", label="dry: L Out / L In")
    ax.plot(mixes, db(wet), marker=".", label="wet: reverberation level, relative to Mix 0 V")
    for mix, d in zip(mixes, dry):
        if mix in (-5, -4.5, 0, 5):
            print("Mix %g V: dry gain %.3f (%.1f dB)" % (mix, d, db(d)))
    just_above = impulse_response(0.05, pins=["Mix=-4.99"])
    print("Mix -4.99 V: dry gain %.3f (%.1f dB)" % (just_above[0, 0] / IMPULSE,
                                                    db(just_above[0, 0] / IMPULSE)))
    print("Mix -5 V renders a copy of the input: %s"
          % bool(np.all(impulse_response(0.05, pins=["Mix=-5"])[0] == IMPULSE)))
    ax.set_ylim(-40, 10)
    ax.set_xlabel("Mix (V)")
    ax.set_ylabel("gain (dB)")
    ax.set_title("Dry and wet gains across Mix (at -5 V exactly the input passes untouched)")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=9)
    save(fig, "reverb_mix")


def gated_picture():
    """Steady noise on both inputs, the gate high for the first second, Mix 5 V (wet only):
    the level after the gate falls, at two host block sizes."""
    seconds = 27
    noise = (np.random.default_rng(3301).standard_normal(RATE * seconds) * 0.1).astype(np.float32)
    gate = np.zeros(RATE * seconds, np.float32)
    gate[:RATE] = 0.5
    noise_path = write_wav("gated-noise.wav", noise)
    gate_path = write_wav("gated-gate.wav", gate)
    window = int(0.02 * RATE)
    fig, axes = figure(11, 4.5, 1, 2, sharey=True)
    for block, colour in ((64, "tab:blue"), (1024, "tab:red")):
        y, _ = render(["reverb", "L In (mono)=@" + noise_path, "R In=@" + noise_path,
                       "Gate=@" + gate_path, "Mode=Gated", "Mix=5"], seconds=seconds, block=block)
        power = (y.astype(np.float64) ** 2).sum(axis=1)
        frames = len(power) // window
        level = db(np.sqrt(power[:frames * window].reshape(frames, window).mean(axis=1)))
        level -= level[int(0.5 * RATE) // window]
        t = np.arange(frames) * window / RATE - 1.0
        for ax in axes:
            ax.plot(t, level, color=colour, label="block %d" % block)
        silent = t[(t > 0) & (level <= -100)]
        at5 = level[np.searchsorted(t, 5.0)]
        print("Gated, block %d: %s; %.1f dB 5 s after the gate falls"
              % (block, "silent %.2f s after the gate falls" % silent[0] if len(silent)
                 else "not silent within %d s" % (seconds - 1), at5))
    axes[0].set_xlim(-0.2, 0.5)
    axes[0].set_title("First half second after the gate falls")
    axes[1].set_xlim(-1, seconds - 1)
    axes[1].set_title("The whole release")
    for ax in axes:
        ax.set_ylim(-100, 5)
        ax.set_xlabel("time after the gate falls (s)")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=9)
    axes[0].set_ylabel("wet level (dB, 20 ms windows, re gate high)")
    save(fig, "reverb_gated")


impulse_picture()
decay_picture()
rates_picture()
mix_picture()
gated_picture()
