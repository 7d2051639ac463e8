"""Reader.read_batch on generated XLIFF 1.2 and TMX 1.4 (the documents of
bench_interchange_reader: namespaces, notes, inline codes, references,
non-ASCII text), beside the peers on the same files, each in a child process:

  Reader.read_batch     8-tuples, default batches of 256
  lxml iterparse        Debian's python3-lxml by the system python3, the
                        unit tag, each element cleared
  ElementTree iterparse xml.etree.ElementTree, the unit tag, elements cleared

Unit counts are checked equal before anything is timed. Figures are CPU
time, best of three. The main table uses the files cut to 16,000 units,
where the identifier registry stays in memory; the whole files (their later
units in the registry's disk phase) come in a table of their own. Then four
readers on four threads against one, by wall time.

ZARNO_BENCH_INTERCHANGE_UNITS: units per whole file (default 100,000).
ZARNO_BENCH_INTERCHANGE_BIG_MB: also write an XLIFF file of that size (for
the full check, 1000) and report the peak RSS of reading it with default
batches (target: at most 100 MB). ZARNO_BENCH_DIR: where files are written.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BUILD", os.path.join(HERE, "..", "build"))
DRIVER = os.path.join(BUILD, "bench", "bench_interchange_reader")
SYSTEM_PYTHON = "/usr/bin/python3"
XLIFF_UNIT = "{urn:oasis:names:tc:xliff:document:1.2}trans-unit"
FILES = [("xliff12_16k.xlf", "xliff", XLIFF_UNIT), ("tmx14_16k.tmx", "tmx", "tu")]
WHOLE = [("xliff12.xlf", "xliff", XLIFF_UNIT), ("tmx14.tmx", "tmx", "tu")]

# Each contender: a child program that prints "units seconds peak-MB" (best
# CPU time of three). The peak is the process's own high-water mark (VmHWM):
# ru_maxrss would start from the size of the parent it was forked from.
TIMING = textwrap.dedent("""\
    import sys, time
    def peak_mb():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) // 1024 for line in status if line.startswith("VmHWM:"))
    def best(work):
        result, seconds = None, float("inf")
        for _ in range(3):
            start = time.process_time()
            result = work()
            seconds = min(seconds, time.process_time() - start)
        return result, seconds
    """)
READER = TIMING + textwrap.dedent("""\
    import zarno._tarvex as tarvex
    path, fmt = sys.argv[1], sys.argv[2]
    def work():
        reader, count = tarvex.Reader(path, fmt), 0
        while batch := reader.read_batch():
            count += len(batch)
        return count
    units, seconds = best(work)
    print(units, seconds, peak_mb())
    """)
ITERPARSE = TIMING + textwrap.dedent("""\
    path, tag, module = sys.argv[1], sys.argv[2], sys.argv[3]
    if module == "lxml":
        from lxml import etree
        def work():
            count = 0
            for _, element in etree.iterparse(path, tag=tag):
                count += 1
                element.clear()
            return count
    else:
        import xml.etree.ElementTree as ElementTree
        def work():
            count = 0
            for _, element in ElementTree.iterparse(path):
                if element.tag == tag:
                    count += 1
                    element.clear()
            return count
    units, seconds = best(work)
    print(units, seconds, peak_mb())
    """)


def child_environment():
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join([os.path.join(BUILD, "py"), os.path.join(HERE, "..", "tests", "host")])
    return environment


def run(python, program, *arguments):
    output = subprocess.run([python, "-c", program, *arguments], check=True, capture_output=True, text=True,
                            env=child_environment()).stdout.split()
    return int(output[0]), float(output[1]), int(output[2])


def measure(folder, files, title):
    print(title)
    print(f"{'file':<18} {'MB':>6} {'units':>7} {'Reader MB/s':>12} {'units/s':>9} {'lxml MB/s':>10} "
          f"{'ET MB/s':>8} {'vs lxml':>8}")
    for name, fmt, tag in files:
        path = os.path.join(folder, name)
        megabytes = os.path.getsize(path) / 1e6
        ours = run(sys.executable, READER, path, fmt)
        lxml = run(SYSTEM_PYTHON, ITERPARSE, path, tag, "lxml")
        etree = run(sys.executable, ITERPARSE, path, tag, "ElementTree")
        if not ours[0] == lxml[0] == etree[0]:
            raise SystemExit(f"unit counts differ on {name}: {ours[0]}, lxml {lxml[0]}, ElementTree {etree[0]}")
        print(f"{name:<18} {megabytes:6.1f} {ours[0]:7d} {megabytes / ours[1]:12.0f} {ours[0] / ours[1]:9.0f} "
              f"{megabytes / lxml[1]:10.0f} {megabytes / etree[1]:8.0f} {lxml[1] / ours[1]:7.2f}x")


def read_whole(path, fmt):
    import zarno._tarvex as tarvex

    reader = tarvex.Reader(path, fmt)
    while reader.read_batch():
        pass


def one_against_four(path, work):
    """Wall seconds of work(path) alone, then of work on four copies of the
    file on four threads at once (the copies are removed again)."""
    copies = []
    for i in range(4):
        copy = f"{path}.{i}"
        with open(path, "rb") as source, open(copy, "wb") as target:
            target.write(source.read())
        copies.append(copy)
    start = time.perf_counter()
    work(path)
    one = time.perf_counter() - start
    start = time.perf_counter()
    workers = [threading.Thread(target=work, args=(copy,)) for copy in copies]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    four = time.perf_counter() - start
    for copy in copies:
        os.remove(copy)
    return one, four


def threads(folder):
    sys.path[:0] = child_environment()["PYTHONPATH"].split(os.pathsep)
    print(f"four readers on four threads, four files (wall time; {os.cpu_count()} processors, "
          f"load average {os.getloadavg()[0]:.1f})")
    for name, fmt, _ in WHOLE:
        one, four = one_against_four(os.path.join(folder, name), lambda path: read_whole(path, fmt))
        print(f"{name:<18} one {one:6.2f} s, four {four:6.2f} s: {4 * one / four:4.2f}x the work of one per second "
              f"(target 3x)")


def big_file(folder, megabytes):
    subprocess.run([DRIVER, "--write-size", folder, str(megabytes)], check=True)
    path = os.path.join(folder, "xliff12_big.xlf")
    program = TIMING + textwrap.dedent("""\
        import zarno._tarvex as tarvex
        start = time.perf_counter()
        reader, count = tarvex.Reader(sys.argv[1], "xliff"), 0
        while batch := reader.read_batch():
            count += len(batch)
        print(count, time.perf_counter() - start, peak_mb())
        """)
    units, seconds, peak = run(sys.executable, program, path)
    print(f"{os.path.getsize(path) / 1e6:.0f} MB XLIFF, {units} units, default batches: {seconds:.1f} s, "
          f"peak RSS {peak} MB (target at most 100 MB)")
    os.remove(path)


def main():
    if not os.access(DRIVER, os.X_OK):
        print(f"{DRIVER} is not built")
        return 1
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZARNO_BENCH_DIR")) as folder:
        subprocess.run([DRIVER, "--write", folder], check=True)
        measure(folder, FILES, "files cut to 16,000 units (identifier registry in memory); target: 2x lxml")
        measure(folder, WHOLE, "whole files (later units in the identifier registry's disk phase)")
        threads(folder)
        big = os.environ.get("ZARNO_BENCH_INTERCHANGE_BIG_MB")
        if big:
            big_file(folder, int(big))
    return 0


if __name__ == "__main__":
    sys.exit(main())
