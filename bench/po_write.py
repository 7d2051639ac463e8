"""Writing PO files: the corpus of bench/po_read.py (the installed message
catalogues joined under one header and repeated to the wanted size) read
whole, then written in one run by each contender, each in a child process
of its own with its peak RSS:

  write bytes          the output's size written in 64 KiB pieces (baseline)
  native convert       units_to_po_entries over the file's units (bench_po_write)
    registry share     its grouping index, the same keys registered alone
  native write         the entries to bytes through the buffered output
    release            freeing the written entries
  export_base_po       the materialize_po document written (loading untimed)
  polib save           the peer (Debian's python3-polib, system python3),
                       the catalogue loaded untimed
  long msgstr          export_base_po of two entries whose translations are
                       megabytes long (LONG_KEY_MB in all): the plain rate
                       of long texts
  long keys            the same texts as a long msgid and a long msgctxt:
                       keeping every written (msgctxt, msgid) distinct must
                       not cost such keys another copy
  built on access      export_base_po of ON_ACCESS_UNITS host Data whose
                       source property builds a fresh str of a megabyte at
                       each read, beside its baseline: the same document
                       through export_base_interchange (XLIFF), which
                       writes batch by batch; the peak of both stays near
                       a batch plus, for PO, the 32 MiB of entries held in
                       memory before the rest go to a temporary file

ZARNO_BENCH_PO_MB sets the corpus size in MB (default 50); ZARNO_BENCH_DIR
where the files are written (default: TMPDIR).
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import po_read  # noqa: E402 - the corpus and its settings

SYSTEM_PYTHON = "/usr/bin/python3"
LONG_KEY_MB = 8
ON_ACCESS_UNITS = (256, 1024)


def write_long_texts(path, keys):
    """Two entries of LONG_KEY_MB in all, in pieces of a line each: one with
    a long msgid and one with a long msgctxt, or (not keys) the same texts
    as translations of short msgids."""
    piece = "Long text of a key, repeated into megabytes. " * 1000  # about 46 KB
    long = '""\n' + f'"{piece}"\n' * ((LONG_KEY_MB << 20) // 2 // len(piece))
    with open(path, "w", encoding="utf-8") as out:
        out.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
        if keys:
            out.write(f'msgid {long}msgstr "long msgid"\n\n')
            out.write(f'msgctxt {long}msgid "short"\nmsgstr "long msgctxt"\n\n')
        else:
            out.write(f'msgid "long msgstr"\nmsgstr {long}\n')
            out.write(f'msgctxt "short"\nmsgid "short"\nmsgstr {long}\n')


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def on_access_document(units):
    """A document of `units` Data whose source is built on each read."""
    from zarno.data import structure as s

    megabyte = "x" * 1_000_000

    class Made(s.Data):
        @property
        def source(self):
            return f"{self.number:08d}" + megabyte[8:]

        @source.setter
        def source(self, number):
            self.number = number

    return s.BaseStructure(source_locale="en", target_locale="de",
                           data={f"u{i}": Made(source=i) for i in range(units)})


def child(kind, path, out):
    """Loads untimed, then writes: seconds, output bytes, count, peak RSS
    before writing and at the end."""
    if kind.startswith("on_access_"):
        import zarno._tarvex as tarvex
        document = on_access_document(int(path))
        loaded = peak_mb()
        start = time.perf_counter()
        if kind == "on_access_po":
            count = tarvex.export_base_po(document, out)
        else:
            count = tarvex.export_base_interchange(document, out, "xliff")
    elif kind == "export_base_po":
        import zarno._tarvex as tarvex
        document = tarvex.materialize_po(path)
        loaded = peak_mb()
        start = time.perf_counter()
        count = tarvex.export_base_po(document, out)
    else:
        import polib
        catalogue = polib.pofile(path)
        loaded = peak_mb()
        start = time.perf_counter()
        catalogue.save(out)
        count = len(catalogue)
    seconds = time.perf_counter() - start
    print(f"{seconds} {os.path.getsize(out)} {count} {loaded} {peak_mb()}")


def run(command):
    output = subprocess.run(command, capture_output=True, text=True, check=True).stdout.split()
    return float(output[0]), int(output[1]), int(output[2]), float(output[3]), float(output[4])


def native(driver, path, out):
    rows = {}
    for line in subprocess.run([driver, path, out], capture_output=True, text=True, check=True).stdout.splitlines():
        name, *values = line.split()
        rows[name] = [float(value) for value in values]
    return rows


def main():
    driver = os.path.join(po_read.BUILD, "bench", "bench_po_write")
    directory = os.environ.get("ZARNO_BENCH_DIR") or tempfile.gettempdir()
    with tempfile.TemporaryDirectory(dir=directory) as scratch:
        path = os.path.join(scratch, "bench.po")
        out = os.path.join(scratch, "out.po")
        subprocess.run([sys.executable, po_read.__file__, "write", path], check=True)
        rows = native(driver, path, out)
        exported = run([sys.executable, __file__, "export_base_po", path, out])
        polib = run([SYSTEM_PYTHON, __file__, "polib", path, out])
        long_runs = {}
        for keys in (False, True):
            long_path = os.path.join(scratch, "long.po")
            write_long_texts(long_path, keys)
            # Short runs: the best of three.
            long_runs[keys] = min((run([sys.executable, __file__, "export_base_po", long_path, out])
                                   for _ in range(3)), key=lambda row: row[0])
        on_access = {(units, kind): run([sys.executable, __file__, f"on_access_{kind}", str(units), out])
                     for units in ON_ACCESS_UNITS for kind in ("po", "xliff")}
    size = rows["write"][1] / 1e6
    print(f"PO file: {os.path.getsize(path) / 1e6 if os.path.exists(path) else size:.0f} MB in, "
          f"{int(rows['convert'][2])} units, {int(rows['write'][2])} entries, {size:.0f} MB written")
    print(f"  {'write bytes':20} {rows['bytes'][0]:7.2f} s {size / rows['bytes'][0]:8.1f} MB/s")
    print(f"  {'native convert':20} {rows['convert'][0]:7.2f} s")
    print(f"  {'  registry share':20} {rows['registry'][0]:7.2f} s   "
          f"{100 * rows['registry'][0] / rows['convert'][0]:.0f}% of the conversion")
    print(f"  {'native write':20} {rows['write'][0]:7.2f} s {size / rows['write'][0]:8.1f} MB/s   "
          f"native peak RSS {rows['peak'][0]:.0f} MB")
    print(f"  {'  release':20} {rows['release'][0]:7.2f} s")
    for label, (seconds, written, count, loaded, peak) in (("export_base_po", exported), ("polib save", polib)):
        print(f"  {label:20} {seconds:7.2f} s {written / 1e6 / seconds:8.1f} MB/s   "
              f"peak RSS {peak:7.1f} MB ({peak - loaded:+.0f} MB over the loaded catalogue)")
    print(f"  export_base_po: {polib[0] / exported[0]:.1f}x polib end to end")
    for keys, label in ((False, "long msgstr"), (True, "long keys")):
        seconds, written, count, loaded, peak = long_runs[keys]
        print(f"  {label:20} {seconds:7.3f} s {written / 1e6 / seconds:8.1f} MB/s   "
              f"peak RSS {peak:7.1f} MB ({peak - loaded:+.0f} MB over the loaded catalogue)")
    ratio = long_runs[True][0] / long_runs[False][0]
    print(f"  long keys: {ratio:.2f}x the time of the same texts as translations "
          f"({LONG_KEY_MB} MB in two entries, export_base_po)")
    for units in ON_ACCESS_UNITS:
        label = f"built on access {units}"
        for kind, name in (("po", "export_base_po"), ("xliff", "  baseline XLIFF")):
            seconds, written, count, loaded, peak = on_access[units, kind]
            print(f"  {label if kind == 'po' else '':20} {seconds:7.2f} s {written / 1e6 / seconds:8.1f} MB/s   "
                  f"peak RSS {peak:7.1f} MB ({peak - loaded:+.0f} MB over the document)  {name}")

if __name__ == "__main__":
    if len(sys.argv) > 1:
        child(*sys.argv[1:])
    else:
        main()
