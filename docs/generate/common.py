"""What every picture script shares: rendering through the delivered modules with modhost,
reading the result, and saving a figure in one style. The pictures are measured from renders,
never computed from formulas."""
import os
import subprocess
import tempfile

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import soundfile  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODHOST = os.path.join(ROOT, "dist", "linux32", "tools", "modhost")
IMAGES = os.path.join(ROOT, "docs", "img")
SCRATCH = tempfile.mkdtemp(prefix="docs-")


def scratch(name):
    """A path for an intermediate file."""
    return os.path.join(SCRATCH, name)


def write_wav(name, samples, rate=44100):
    """Writes samples (1.0 is 10 V; 2-D for several channels) as a float WAV; returns its path."""
    path = scratch(name)
    soundfile.write(path, np.asarray(samples, dtype=np.float32), rate, subtype="FLOAT")
    return path


def render(chain, seconds=None, rate=44100, block=None, tail=None, input_path=None, extra=()):
    """Renders a chain (a list of words as modhost takes them) and returns (samples, rate):
    samples has one column per output channel."""
    out = scratch("render-%d.wav" % render.count)
    render.count += 1
    args = [MODHOST, "render", *chain, "-o", out, "-q", "--seed", "1"]
    if seconds is not None:
        args += ["--seconds", str(seconds)]
    if input_path is None:
        args += ["--rate", str(rate)]
    else:
        args += ["-i", input_path]
    if block is not None:
        args += ["--block", str(block)]
    if tail is not None:
        args += ["--tail", str(tail)]
    args += list(extra)
    subprocess.run(args, check=True)
    samples, got = soundfile.read(out, dtype="float32", always_2d=True)
    return samples, got


render.count = 0


def figure(width=8.0, height=4.5, rows=1, cols=1, **kw):
    fig, axes = plt.subplots(rows, cols, figsize=(width, height), **kw)
    return fig, axes


def save(fig, name):
    """Saves the figure as docs/img/NAME.png and closes it."""
    os.makedirs(IMAGES, exist_ok=True)
    fig.tight_layout()
    # No software or date in the file: the same renders give the same bytes.
    fig.savefig(os.path.join(IMAGES, name + ".png"), dpi=100, metadata={"Software": None})
    plt.close(fig)
    print("wrote docs/img/%s.png" % name)


def db(x, floor=-140.0):
    return np.maximum(20.0 * np.log10(np.maximum(np.abs(x), 1e-30)), floor)
