"""CsvReader beside Python's csv module in the same run, on generated tables
of seven columns (id, source, two targets, status, comment, context) with
quoted fields and non-ASCII text:

1. rows/s: read_target_batch under a layout without target columns (rows and
   identifiers, no Data built) beside csv.reader producing (id, fields) with
   the same identifier rule. Tables stay below 16,384 rows, so the identifier
   registry stays in memory.
2. read_batch end to end (one target column, status, comment) beside
   csv.reader building the same Data objects with the host stand-in; the
   share of the time spent building host objects is printed for both.
3. A large table read with default batches in a child process: peak RSS,
   with the identifier registry's disk phase (after 16,384 rows) timed apart.
4. A quoted field never closed, in a large file: refused with the 64 MiB
   message, peak RSS in a child process.

ZARNO_BENCH_CSV_ROWS: rows of the tables of 1 and 2 (default 16,000).
ZARNO_BENCH_CSV_REPEATS: rounds of 1 and 2, the best of each side kept (default 7).
ZARNO_BENCH_CSV_MB: size of the large table in MB (default 64; the full run is 1024).
ZARNO_BENCH_CSV_UNCLOSED_MB: size of the unclosed-field file in MB (default 200).
ZARNO_BENCH_DIR: where the tables are written (default: TMPDIR).
"""
import csv
import io
import os
import random
import resource
import subprocess
import sys
import tempfile
import time
from types import SimpleNamespace

ROWS = min(int(os.environ.get("ZARNO_BENCH_CSV_ROWS", "16000")), 16_383)
LARGE_MB = float(os.environ.get("ZARNO_BENCH_CSV_MB", "64"))
UNCLOSED_MB = float(os.environ.get("ZARNO_BENCH_CSV_UNCLOSED_MB", "200"))
REPEATS = int(os.environ.get("ZARNO_BENCH_CSV_REPEATS", "7"))
SPILL = 16_384

SOURCES = ["Save the changes before closing?", "Open file", 'The file "{name}" was not found.',
           "Größe der Datei, in Bytes", "ファイルを開く", "Delete %d items, permanently?", "OK"]
TARGETS = ["Änderungen vor dem Schließen speichern?", "Datei öffnen", "", 'Die Datei "{name}" fehlt.',
           "Élément supprimé, définitivement", "ファイル"]
STATUSES = ["translated", " Reviewed ", "new", "", "done", "APPROVED"]
COMMENTS = ["", "", "Shown on close.", "  Button label  ", "Keep short, please"]


def peak_mb():
    """This process's own high-water RSS (ru_maxrss would carry the parent's
    over the fork and exec)."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def write_table(path, rows=None, size_mb=None, seed=7):
    """rows rows, or rows until the file reaches size_mb."""
    rng = random.Random(seed)
    limit = int(size_mb * 1e6) if size_mb else None
    with open(path, "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out)
        writer.writerow(["id", "source", "de", "fr", "status", "comment", "context"])
        n = 0
        while (rows is not None and n < rows) or (limit is not None and out.tell() < limit):
            chunk = io.StringIO()
            chunk_writer = csv.writer(chunk)
            for _ in range(1000 if limit else min(1000, rows - n)):
                unit_id = "" if n % 97 == 0 else f"dialog.{n % 50_000}.{rng.choice('abc')}"
                chunk_writer.writerow([unit_id, rng.choice(SOURCES), rng.choice(TARGETS), rng.choice(TARGETS),
                                       rng.choice(STATUSES), rng.choice(COMMENTS), f"ctx{n % 13}"])
                n += 1
            out.write(chunk.getvalue())
    return n


def ids_only_layout():
    return SimpleNamespace(source_column=1, target_columns={}, id_column=0, status_column=4, comment_column=5,
                           extra_columns={}, has_header=True, include_header_as_data=False)


def data_layout():
    return SimpleNamespace(source_column=1, target_columns={"de": 2}, id_column=0, status_column=4,
                           comment_column=5, extra_columns={}, has_header=True, include_header_as_data=False)


class UniqueIds:
    """The reader's identifier rule: the id cell, or csv:<row>; repeats get #2, #3..."""

    def __init__(self):
        self.counters = {}

    def resolve(self, preferred):
        counters = self.counters
        if preferred not in counters:
            counters[preferred] = 2
            return preferred
        while True:
            number = counters[preferred]
            counters[preferred] = number + 1
            candidate = f"{preferred}#{number}"
            if candidate not in counters:
                counters[candidate] = 2
                return candidate


def python_rows(path, make=None, batch=256):
    """Batches of (id, row), or of make(id, row); each batch is handed to
    `keep` and dropped, as a reader's caller does."""
    ids = UniqueIds()
    kept = []
    current = []
    with open(path, newline="", encoding="utf-8") as handle:
        records = (record for record in csv.reader(handle) if record)
        next(records)  # the header
        for n, row in enumerate(records):
            cell = row[0] if row else ""
            unit_id = ids.resolve(cell if cell else f"csv:{n}")
            current.append((unit_id, row) if make is None else make(unit_id, row))
            if len(current) == batch:
                kept.append(len(current))
                current = []
    kept.append(len(current))
    return sum(kept)


def python_data_maker():
    from zarno.data import structure as s

    statuses = {member.value: member for member in s.TranslationStatus}
    unknown = s.TranslationStatus.UNKNOWN

    def make(unit_id, row):
        cell = lambda i: row[i] if i < len(row) else ""  # noqa: E731
        status = statuses.get(cell(4).strip().lower(), unknown)
        comment = cell(5).strip()
        targets = {"de": s.TargetData(cell(2) or None, status, None, None, s.Meta(), [], {})}
        comments = [s.Comment(comment, None, None, None, {})] if comment else []
        return unit_id, s.Data(cell(1), None, targets, None, None, s.Meta(), status, comments, None, None, {})

    return make


def python_units(path):
    units = []
    make = python_data_maker()
    ids = UniqueIds()
    with open(path, newline="", encoding="utf-8") as handle:
        records = (record for record in csv.reader(handle) if record)
        next(records)
        for n, row in enumerate(records):
            units.append(make(ids.resolve(row[0] if row[0] else f"csv:{n}"), row))
    return units


def native_read(path, configured, read, keep=False):
    """Every batch; kept when asked, else only counted and dropped."""
    import zarno._tarvex as tarvex

    reader = tarvex.CsvReader(path)
    reader.configure(configured)
    out = []
    count = 0
    while batch := read(reader):
        count += len(batch)
        if keep:
            out.extend(batch)
    return out if keep else count


def best_of_both(first, second):
    """The shortest time and the result of each call over REPEATS rounds,
    the two calls taking turns, so that a busy spell on the machine falls
    on both sides alike."""
    times = ([], [])
    results = [None, None]
    for _ in range(REPEATS):
        for side, call in enumerate((first, second)):
            start = time.perf_counter()
            results[side] = call()
            times[side].append(time.perf_counter() - start)
    return (min(times[0]), results[0]), (min(times[1]), results[1])


def speed(directory):
    path = os.path.join(directory, "table.csv")
    rows = write_table(path, rows=ROWS)
    print(f"{rows} rows, {os.path.getsize(path) / 1e6:.1f} MB")

    (py_rows_time, py_count), (rows_time, count) = best_of_both(
        lambda: python_rows(path), lambda: native_read(path, ids_only_layout(), lambda r: r.read_target_batch()))
    assert count == py_count == rows
    print(f"  rows and ids     csv.reader {rows / py_rows_time / 1e3:8.0f} k rows/s   "
          f"CsvReader {rows / rows_time / 1e3:8.0f} k rows/s   {py_rows_time / rows_time:5.2f}x (target >= 3x)")

    assert native_read(path, data_layout(), lambda r: r.read_batch(), keep=True) == python_units(path), \
        "the two sides build different units"
    make = python_data_maker()
    (py_data_time, _), (data_time, _) = best_of_both(
        lambda: python_rows(path, make), lambda: native_read(path, data_layout(), lambda r: r.read_batch()))
    py_host_share = 1 - py_rows_time / py_data_time
    host_share = 1 - rows_time / data_time
    print(f"  Data end to end  csv.reader {rows / py_data_time / 1e3:8.0f} k rows/s   "
          f"CsvReader {rows / data_time / 1e3:8.0f} k rows/s   {py_data_time / data_time:5.2f}x (target >= 1.3x)")
    print(f"  host-object share of the time: csv.reader + Data {py_host_share:.0%}, CsvReader {host_share:.0%}")


def child_large(path):
    import zarno._tarvex as tarvex

    reader = tarvex.CsvReader(path)
    reader.configure(data_layout())
    rows = 0
    start = time.perf_counter()
    memory_phase = None
    while batch := reader.read_batch():
        rows += len(batch)
        if memory_phase is None and rows >= SPILL:
            memory_phase = (time.perf_counter() - start, rows)
            start = time.perf_counter()
    disk_phase = (time.perf_counter() - start, rows - (memory_phase or (0, 0))[1])
    print(f"{rows} {memory_phase[0] if memory_phase else 0} {memory_phase[1] if memory_phase else 0} "
          f"{disk_phase[0]} {disk_phase[1]} {peak_mb():.1f}")


def child_unclosed(path):
    import zarno._tarvex as tarvex

    reader = tarvex.CsvReader(path)
    reader.configure(data_layout())
    start = time.perf_counter()
    try:
        reader.read_batch()
        message = "not refused"
    except ValueError as error:
        message = str(error)
    print(f"{time.perf_counter() - start:.3f} {peak_mb():.1f} {message}")


def child_idle(path):
    import zarno._tarvex as tarvex

    reader = tarvex.CsvReader(path)
    reader.configure(data_layout())
    print(f"{peak_mb():.1f}")


def run_child(kind, path):
    output = subprocess.run([sys.executable, __file__, kind, path], capture_output=True, text=True, check=True)
    return output.stdout.split()


def large(directory):
    path = os.path.join(directory, "large.csv")
    write_table(path, size_mb=LARGE_MB, seed=11)
    idle = run_child("idle", path)[0]
    rows, memory_time, memory_rows, disk_time, disk_rows, peak = run_child("large", path)
    rows, memory_rows, disk_rows = int(rows), int(memory_rows), int(disk_rows)
    memory_time, disk_time = max(float(memory_time), 1e-9), max(float(disk_time), 1e-9)
    print(f"large table {os.path.getsize(path) / 1e6:.0f} MB, {rows} rows, default batches:")
    print(f"  first {memory_rows} rows (registry in memory): {memory_rows / memory_time / 1e3:6.0f} k rows/s;  "
          f"rest {disk_rows} rows (registry on disk): {disk_rows / disk_time / 1e3:6.0f} k rows/s, "
          f"{disk_time:.1f} s")
    print(f"  peak RSS {peak} MB (target <= 100 MB; an open reader alone: {idle} MB)")
    os.remove(path)

    path = os.path.join(directory, "unclosed.csv")
    with open(path, "w", encoding="utf-8") as out:
        out.write('id,source\nk,"')
        block = "Ein Feld, das nie endet; " * 4000
        while out.tell() < UNCLOSED_MB * 1e6:
            out.write(block)
    seconds, peak, *message = run_child("unclosed", path)
    print(f"quoted field never closed, {os.path.getsize(path) / 1e6:.0f} MB file: {' '.join(message)!r} "
          f"after {seconds} s, peak RSS {peak} MB (target <= 100 MB)")
    os.remove(path)


def main():
    if len(sys.argv) > 2:
        {"large": child_large, "unclosed": child_unclosed, "idle": child_idle}[sys.argv[1]](sys.argv[2])
        return
    csv.field_size_limit(sys.maxsize)
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZARNO_BENCH_DIR")) as directory:
        speed(directory)
        large(directory)


main()
