"""Reader.read_data_batch and Reader.read_row_batch on the generated XLIFF 1.2
and TMX 1.4 of bench_unit_data (segments of plain text and segments with
inline codes apart), beside Reader.read_batch and Debian's translate-toolkit
loading the same files (its storage classes, by the system python3), each in
a child process:

  read_batch      8-tuples, batches of 256
  read_data_batch (unit_id, Data) pairs, 64 units a call, no projection
  read_row_batch  rows of five fields, projection on (its defaults)
  toolkit         translate.storage xlifffile / tmxfile parsefile, units counted
  tk+text         the same, then every unit's source and target taken (the
                  toolkit's units wrap their elements and read texts only
                  when asked)

Figures are CPU time, best of three, and each child's peak RSS. The share of
host-object building is what read_data_batch takes beyond its native part
(reading and making keyed units, bench_unit_data --native). The 16,000-unit
files keep the identifier registry in memory; the whole files take their
later units through its disk phase. Then the 60 MiB file header over many
units, read with both views.

ZARNO_BENCH_UNIT_DATA_UNITS: units per whole file (default 100,000).
ZARNO_BENCH_UNIT_DATA_HEADER_UNITS: units under the 60 MiB header (default
20,000; the mend's check is 100,000).
ZARNO_BENCH_UNIT_DATA_BIG_MB: also write an XLIFF file of that size (for the
full check, 1000) and report the peak RSS of read_data_batch over it (target:
at most 100 MB). ZARNO_BENCH_DIR: where files are written.
"""
import os
import subprocess
import sys
import tempfile
import textwrap

from interchange_reader import child_environment

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BUILD", os.path.join(HERE, "..", "build"))
DRIVER = os.path.join(BUILD, "bench", "bench_unit_data")
BIG_DRIVER = os.path.join(BUILD, "bench", "bench_interchange_reader")
SYSTEM_PYTHON = "/usr/bin/python3"
FILES = ["xliff_plain_16k.xlf", "xliff_inline_16k.xlf", "tmx_plain_16k.tmx", "tmx_inline_16k.tmx",
         "xliff_plain.xlf", "xliff_inline.xlf", "tmx_plain.tmx", "tmx_inline.tmx"]

TIMING = textwrap.dedent("""\
    import sys, time
    def peak_mb():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) // 1024 for line in status if line.startswith("VmHWM:"))
    def best(work, runs=3):
        result, seconds = None, float("inf")
        for _ in range(runs):
            start = time.process_time()
            result = work()
            seconds = min(seconds, time.process_time() - start)
        return result, seconds
    """)
READER = TIMING + textwrap.dedent("""\
    import zarno._tarvex as tarvex
    path, fmt, view, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    FIELDS = ["source", "target", "target_locale", "status", "domain"]
    def work():
        reader, count = tarvex.Reader(path, fmt), 0
        if view == "tuples":
            while batch := reader.read_batch():
                count += len(batch)
        elif view == "data":
            while batch := reader.read_data_batch():
                count += len(batch)
        else:
            while batch := reader.read_row_batch(FIELDS):
                count += len(batch)
        return count
    count, seconds = best(work, runs)
    print(count, seconds, peak_mb())
    """)
TOOLKIT = TIMING + textwrap.dedent("""\
    path, fmt, texts = sys.argv[1], sys.argv[2], sys.argv[3] == "texts"
    from translate.storage import tmx, xliff
    storage = tmx.tmxfile if fmt == "tmx" else xliff.xlifffile
    def work():
        with open(path, "rb") as stream:
            units = storage.parsefile(stream).units
        if texts:
            for unit in units:
                unit.source, unit.target
        return len(units)
    count, seconds = best(work)
    print(count, seconds, peak_mb())
    """)


def run(python, program, *arguments):
    output = subprocess.run([python, "-c", program, *map(str, arguments)], check=True, capture_output=True,
                            text=True, env=child_environment()).stdout.split()
    return int(output[0]), float(output[1]), int(output[2])


def native_seconds(path, fmt):
    return float(subprocess.run([DRIVER, "--native", path, fmt], check=True, capture_output=True,
                                text=True).stdout)


def measure(folder):
    print(f"{'file':<21} {'MB':>5} {'units':>7} | {'tuples':>7} {'data':>7} {'rows':>7} {'tk':>7} {'tk+text':>7} "
          f"MB/s | {'data u/s':>8} {'rows u/s':>8} | {'data/tk':>7} {'/tk+txt':>7} {'host':>5} | peak MB: "
          f"{'data':>5} {'rows':>5} {'tk':>5} {'tk+text':>7}")
    for name in FILES:
        path = os.path.join(folder, name)
        fmt = "tmx" if name.endswith(".tmx") else "xliff"
        megabytes = os.path.getsize(path) / 1e6
        tuples = run(sys.executable, READER, path, fmt, "tuples", 3)
        data = run(sys.executable, READER, path, fmt, "data", 3)
        rows = run(sys.executable, READER, path, fmt, "rows", 3)
        toolkit = run(SYSTEM_PYTHON, TOOLKIT, path, fmt, "count")
        toolkit_texts = run(SYSTEM_PYTHON, TOOLKIT, path, fmt, "texts")
        units = tuples[0]
        if not units == data[0] == toolkit[0]:
            raise SystemExit(f"unit counts differ on {name}: {units}, data {data[0]}, toolkit {toolkit[0]}")
        host = 1 - native_seconds(path, fmt) / data[1]
        print(f"{name:<21} {megabytes:5.1f} {units:7d} | {megabytes / tuples[1]:7.1f} {megabytes / data[1]:7.1f} "
              f"{megabytes / rows[1]:7.1f} {megabytes / toolkit[1]:7.1f} {megabytes / toolkit_texts[1]:7.1f}      | "
              f"{units / data[1]:8.0f} {rows[0] / rows[1]:8.0f} | {toolkit[1] / data[1]:6.2f}x "
              f"{toolkit_texts[1] / data[1]:6.2f}x {100 * host:4.0f}% |          {data[2]:5d} {rows[2]:5d} "
              f"{toolkit[2]:5d} {toolkit_texts[2]:7d}")
    print("(targets: read_data_batch at least 2x the toolkit, with lower peak RSS; 'host' is the share of "
          "read_data_batch spent beyond its native part)")


def header(folder, units):
    print(f"\nA file header of 60 MiB (one note) over every unit: seconds of CPU, linear in the file")
    for count in (units // 4, units):
        subprocess.run([DRIVER, "--write-header", folder, str(count)], check=True)
        path = os.path.join(folder, "header.xlf")
        for view in ("tuples", "data"):
            read, seconds, peak = run(sys.executable, READER, path, "xliff", view, 1)
            print(f"{view:<8} {read:7d} units: {seconds:6.2f} s, {seconds * 1e6 / read:7.1f} us per unit, "
                  f"peak RSS {peak} MB")
        os.remove(path)


def big_file(folder, megabytes):
    subprocess.run([BIG_DRIVER, "--write-size", folder, str(megabytes)], check=True)
    path = os.path.join(folder, "xliff12_big.xlf")
    units, seconds, peak = run(sys.executable, READER, path, "xliff", "data", 1)
    print(f"\n{os.path.getsize(path) / 1e6:.0f} MB XLIFF, {units} units through read_data_batch: {seconds:.1f} s CPU, "
          f"peak RSS {peak} MB (target at most 100 MB)")
    os.remove(path)


def main():
    for driver in (DRIVER, BIG_DRIVER):
        if not os.access(driver, os.X_OK):
            print(f"{driver} is not built")
            return 1
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZARNO_BENCH_DIR")) as folder:
        subprocess.run([DRIVER, "--write", folder], check=True)
        measure(folder)
        header(folder, int(os.environ.get("ZARNO_BENCH_UNIT_DATA_HEADER_UNITS", "20000")))
        big = os.environ.get("ZARNO_BENCH_UNIT_DATA_BIG_MB")
        if big:
            big_file(folder, int(big))
    return 0


if __name__ == "__main__":
    sys.exit(main())
