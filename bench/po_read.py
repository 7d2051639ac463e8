"""Reading PO files: the installed message catalogues (converted by
tests/python/system_catalogues.py) joined under one header and repeated to
the wanted size, then read in one run by each contender, each in a child
process of its own with its peak RSS:

  read bytes           reading the file in 64 KiB pieces (the baseline)
  native parse         read_po_entry to the end (bench_po_read)
  read_po_units        the native unit reader, batches of 256
    registry share     its identifier registry's part of that, timed apart
  materialize_po       the whole file as one host document
  PoReader.read_batch  default batches
  polib.pofile         the peer (Debian's python3-polib, system python3)

ZARNO_BENCH_PO_MB sets the file size in MB (default 50; the full run is 1024).
materialize_po and polib hold the whole catalogue in memory, so above
WHOLE_FILE_LIMIT_MB they are left out (PoReader must stay flat at any size).
ZARNO_BENCH_DIR sets where the file is written (default: TMPDIR).
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

SIZE_MB = float(os.environ.get("ZARNO_BENCH_PO_MB", "50"))
WHOLE_FILE_LIMIT_MB = 256
BUILD = os.environ.get("BUILD", os.path.join(HERE, "..", "build"))
SYSTEM_PYTHON = "/usr/bin/python3"
HEADER = ('msgid ""\nmsgstr ""\n"Project-Id-Version: bench\\n"\n"Language: de\\n"\n'
          '"Content-Type: text/plain; charset=UTF-8\\n"\n"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n')
LABELS = {
    "bytes": "read bytes",
    "entries": "native parse",
    "units": "read_po_units",
    "registry": "  registry share",
    "materialize_po": "materialize_po",
    "PoReader": "PoReader.read_batch",
    "polib": "polib.pofile",
}


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def catalogue_chunks():
    """The entries of every converted catalogue, its header entry left out."""
    import system_catalogues

    chunks = []
    for _, po in system_catalogues.converted_catalogues(os.path.join(BUILD, "catalogues")).pairs:
        with open(po, encoding="utf-8") as source:
            text = source.read()
        if text.startswith('msgid ""\n'):
            text = text.partition("\n\n")[2]
        if text.strip():
            chunks.append((text.rstrip("\n") + "\n\n").encode())
    return chunks


def write_corpus(path, keep=lambda chunk: True):
    """One header, then the catalogues' entries (those `keep` takes),
    repeated, until the size."""
    chunks = [chunk for chunk in catalogue_chunks() if keep(chunk)]
    limit = int(SIZE_MB * 1e6)
    with open(path, "wb") as out:
        out.write(HEADER.encode())
        written = len(HEADER)
        while written < limit:
            for chunk in chunks:
                out.write(chunk)
                written += len(chunk)
                if written >= limit:
                    break


def child(kind, path):
    if kind == "write":
        write_corpus(path)
        return
    start = time.perf_counter()
    if kind == "materialize_po":
        import zarno._tarvex as tarvex
        count = len(tarvex.materialize_po(path).data)
    elif kind == "PoReader":
        import zarno._tarvex as tarvex
        reader = tarvex.PoReader(path)
        count = 0
        while batch := reader.read_batch():
            count += len(batch)
    else:
        import polib
        count = len(polib.pofile(path))
    print(f"{time.perf_counter() - start} {os.path.getsize(path)} {count} {peak_mb()}")


def run(command):
    output = subprocess.run(command, capture_output=True, text=True, check=True).stdout.split()
    return float(output[0]), int(output[1]), int(output[2]), float(output[3])


def main():
    if len(sys.argv) > 1:
        child(sys.argv[1], sys.argv[2])
        return
    driver = os.path.join(BUILD, "bench", "bench_po_read")
    directory = os.environ.get("ZARNO_BENCH_DIR") or tempfile.gettempdir()
    whole = SIZE_MB <= WHOLE_FILE_LIMIT_MB
    with tempfile.TemporaryDirectory(dir=directory) as scratch:
        path = os.path.join(scratch, "bench.po")
        # Written by a child, so that this process stays small: a child
        # starts from its parent's peak RSS.
        subprocess.run([sys.executable, __file__, "write", path], check=True)
        rows = {}
        for phase in ("bytes", "entries", "units", "registry"):
            rows[phase] = run([driver, phase, path])
        for kind in ("materialize_po", "PoReader") if whole else ("PoReader",):
            rows[kind] = run([sys.executable, __file__, kind, path])
        if whole:
            rows["polib"] = run([SYSTEM_PYTHON, __file__, "polib", path])
    size = rows["bytes"][1] / 1e6
    print(f"PO file: {size:.0f} MB, {rows['entries'][2]} entries, {rows['units'][2]} units")
    for key, label in LABELS.items():
        if key in rows:
            seconds, _, _, peak = rows[key]
            print(f"  {label:20} {seconds:7.2f} s {size / seconds:8.1f} MB/s   peak RSS {peak:7.1f} MB")
    print(f"  native parse: {rows['entries'][0] / rows['bytes'][0]:.1f}x the time of reading the bytes")
    print(f"  registry: {100 * rows['registry'][0] / rows['units'][0]:.0f}% of read_po_units")
    if "polib" in rows:
        polib = rows["polib"][0]
        print(f"  native parse: {polib / rows['entries'][0]:.0f}x polib")
        print(f"  materialize_po: {polib / rows['materialize_po'][0]:.1f}x polib, "
              f"peak RSS {rows['materialize_po'][3]:.0f} MB against {rows['polib'][3]:.0f} MB")


if __name__ == "__main__":
    main()
