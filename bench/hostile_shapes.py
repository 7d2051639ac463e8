"""Hostile input shapes (tests/python/hostile_shapes.py) at N and 4N: seconds
per MB of each, beside an ordinary file of the same reader and size read by
the same calls. Linear means about the same figure at both sizes; the target
is every shape within 3x of the plain rate of its reader, at both sizes.
Beside it, the peak memory the calls took in a fresh process (its high-water
mark past what importing the module took), and that peak over the input's
size: the target is within 100 times the input plus a batch (16 MiB).
The shapes of host documents whose units share a text (reader
"xliff_exported") write that text for every unit: their output is many
times their input, so their rate per MB of input is not held to the target;
their peak is.

ZARNO_BENCH_HOSTILE: names of shapes to run (space-separated; all by default).
ZARNO_BENCH_DIR: where files are written.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from hostile_shapes import READERS, SHAPES  # noqa: E402


def seconds_per_mb(reader, data: bytes, directory: str) -> float:
    path = os.path.join(directory, "input" + reader.suffix)
    with open(path, "wb") as out:
        out.write(data)
    best = float("inf")
    for _ in range(2):
        start = time.perf_counter()
        reader.read(path, directory)
        best = min(best, time.perf_counter() - start)
    os.unlink(path)
    return best / (len(data) / 1e6)


# Reads one file with one shape's reader in this process, alone, and prints
# the peak memory the read took in MB.
_PEAK = """
import sys
sys.path.insert(0, sys.argv[1])
from hostile_shapes import READERS
import zarno._tarvex

def high_water_mb():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:")) / 1024

before = high_water_mb()
READERS[sys.argv[2]].read(sys.argv[3], sys.argv[4])
print(high_water_mb() - before)
"""


def peak_mb(shape, data: bytes, directory: str) -> float:
    reader = READERS[shape.reader]
    path = os.path.join(directory, "peak" + reader.suffix)
    with open(path, "wb") as out:
        out.write(data)
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python")
    done = subprocess.run([sys.executable, "-c", _PEAK, here, shape.reader, path, directory], capture_output=True,
                          text=True, check=True)
    os.unlink(path)
    return float(done.stdout.split()[-1])


def main() -> None:
    wanted = set(os.environ.get("ZARNO_BENCH_HOSTILE", "").split())
    directory = tempfile.mkdtemp(prefix="tarvex-hostile-", dir=os.environ.get("ZARNO_BENCH_DIR"))
    worst = 0.0
    try:
        print(f"{'shape':40} {'size':>4} {'MB':>7} {'s/MB':>8} {'plain s/MB':>10} {'ratio':>6} {'peak MB':>8} "
              f"{'x input':>8}")
        for shape in SHAPES:
            if wanted and shape.name not in wanted:
                continue
            reader = READERS[shape.reader]
            for scale, label in ((1, "N"), (4, "4N")):
                data = shape.build(shape.n * scale)
                rate = seconds_per_mb(reader, data, directory)
                plain = seconds_per_mb(reader, reader.plain(len(data)), directory)
                ratio = rate / plain if plain > 0 else float("inf")
                worst = max(worst, ratio)
                peak = peak_mb(shape, data, directory)
                print(f"{shape.name:40} {label:>4} {len(data) / 1e6:7.2f} {rate:8.4f} {plain:10.4f} {ratio:6.2f} "
                      f"{peak:8.1f} {peak / (len(data) / 2 ** 20):8.1f}", flush=True)
        print(f"worst ratio to the plain rate: {worst:.2f} (target: at most 3)")
    finally:
        shutil.rmtree(directory, True)


if __name__ == "__main__":
    main()
