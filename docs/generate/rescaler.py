"""Pictures of the rescaler, measured from renders: its transfer curve (output against input,
in volts) for the default ranges, an inverted range and equal input ends. Prints the figures the
page quotes."""
import numpy as np

from common import figure, render, save, write_wav

RATE = 44100
CASES = [
    ("defaults: In -5..5 V onto Out 0..10 V", []),
    ("inverted: Out Low 10 V, Out High 0 V", ["Out Low=10", "Out High=0"]),
    ("In Low = In High = 3 V, Out Low -2 V: always Out Low", ["In Low=3", "In High=3", "Out Low=-2"]),
]


def sweep():
    """Input from -10 V to +10 V, one step of 1/2048 V per sample."""
    return write_wav("sweep.wav", np.linspace(-1.0, 1.0, 2 * 10 * 2048 + 1))


def transfer():
    path = sweep()
    fig, ax = figure(7.5, 5.5)
    for (name, settings), colour in zip(CASES, ["tab:blue", "tab:orange", "tab:green"]):
        out, _ = render(["rescaler", *settings], input_path=path)
        vin = np.linspace(-10.0, 10.0, len(out))
        vout = out[:, 0].astype(np.float64) * 10.0
        ax.plot(vin, vout, color=colour, lw=1.6, label=name)
        slope = np.polyfit(vin, vout, 1)
        print("%-48s out = %+.4f x in %+.4f V; in -10 V -> %+.3f V, 0 V -> %+.3f V, +10 V -> %+.3f V"
              % (name, slope[0], slope[1], vout[0], vout[len(vout) // 2], vout[-1]))
    ax.axvspan(-5, 5, color="0.9", zorder=0, label="the default input range, -5..5 V")
    ax.set_xlabel("Input (V)")
    ax.set_ylabel("Output (V)")
    ax.set_xlim(-10, 10)
    ax.set_ylim(-12, 17)
    ax.set_title("Output against input: straight lines, not clamped outside the range")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper left", fontsize=8)
    save(fig, "rescaler_transfer")


def swapped_input_ends():
    """In Low and In High swapped: the same line as the output ends swapped."""
    out, _ = render(["rescaler", "In Low=5", "In High=-5"], input_path=sweep())
    vin = np.linspace(-10.0, 10.0, len(out))
    slope = np.polyfit(vin, out[:, 0].astype(np.float64) * 10.0, 1)
    print("In Low 5 V, In High -5 V: out = %+.4f x in %+.4f V" % (slope[0], slope[1]))


def silence_and_tail():
    """What the default settings give for silence, and after the input ends."""
    tone = render(["oscillator", "Pitch=3"], seconds=0.5)[0][:, 0]
    path = write_wav("tone.wav", tone)
    out, _ = render(["rescaler"], input_path=path, tail=0.5)
    end = len(tone)
    print("defaults, after the input ends: last input sample %+.3f V; output in the tail %+.3f..%+.3f V"
          % (tone[-1] * 10.0, out[end:, 0].min() * 10.0, out[end:, 0].max() * 10.0))


if __name__ == "__main__":
    transfer()
    swapped_input_ends()
    silence_and_tail()
