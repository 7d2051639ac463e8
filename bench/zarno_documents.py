"""ZarnoWriter.write_batch and ZarnoReader.read_batch on one native document,
beside the native-only parse of the same file in the same run, so that the
share of host-object work is visible. The native parse is read_target_batch
with a locale no unit has and include_missing False: one call reads every
unit to the end and builds no host object.

The document is written in a child process and read in another, so each
phase reports its own peak RSS; reading with default batches must stay flat
whatever the size.

ZARNO_BENCH_MB sets the document size in MB (default 256; the full run is 1024).
ZARNO_BENCH_DIR sets where the document is written (default: TMPDIR).
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

SIZE_MB = float(os.environ.get("ZARNO_BENCH_MB", "256"))
WRITE_BATCH = 1000


def sample_unit():
    """A unit of the usual shape: text, a translated target, a comment,
    metadata and a few extensions."""
    from zarno.data import structure as s

    status = s.TranslationStatus
    return s.Data(
        source="Save the changes to \"{document}\" before closing?",
        target="Änderungen an \"{document}\" vor dem Schließen speichern?",
        targets={
            "fr": s.TargetData("Enregistrer les modifications avant de fermer ?", status.TRANSLATED,
                               None, None, s.Meta(), [], {}),
        },
        meta=s.Meta(usage_count=3, updated="2024-05-01T12:00:00Z"),
        status=status.REVIEWED,
        comments=[s.Comment("Shown when a modified document is closed.", None, None, None, {})],
        extensions={"resource": "dialogs/close.json", "json_path": "$.close.confirm"},
    )


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def write_document(path):
    import zarno._tarvex as tarvex

    data = sample_unit()
    limit = int(SIZE_MB * 1e6)
    writer = tarvex.ZarnoWriter(path, "en", "de", ["de", "fr"], "0.1", "bench", "", None, None, [], {})
    units = 0
    elapsed = 0.0
    while True:
        # The file grows in the writer's buffer; its size is checked per batch.
        if units and os.path.getsize(path) >= limit:
            break
        items = [(f"dialogs.close.{units + i:010d}", data) for i in range(WRITE_BATCH)]
        start = time.perf_counter()
        writer.write_batch(items)
        elapsed += time.perf_counter() - start
        units += WRITE_BATCH
    start = time.perf_counter()
    writer.close()
    elapsed += time.perf_counter() - start
    print(f"{units} {elapsed} {peak_mb()}")


def read_document(path, mode):
    import zarno._tarvex as tarvex

    reader = tarvex.ZarnoReader(path)
    units = 0
    start = time.perf_counter()
    if mode == "native":
        units = len(reader.read_target_batch("none", include_missing=False))
    else:
        while batch := reader.read_batch():
            units += len(batch)
    elapsed = time.perf_counter() - start
    reader.close()
    print(f"{units} {elapsed} {peak_mb()}")


def run_child(*args):
    output = subprocess.run([sys.executable, __file__, *args], capture_output=True, text=True, check=True)
    units, elapsed, peak = output.stdout.split()
    return int(units), float(elapsed), float(peak)


def main():
    if len(sys.argv) > 1:
        mode, path = sys.argv[1], sys.argv[2]
        write_document(path) if mode == "write" else read_document(path, mode)
        return
    directory = os.environ.get("ZARNO_BENCH_DIR") or tempfile.gettempdir()
    with tempfile.TemporaryDirectory(dir=directory) as scratch:
        path = os.path.join(scratch, "bench.zarno")
        written, write_time, write_peak = run_child("write", path)
        size = os.path.getsize(path) / 1e6
        print(f"native document: {written} units, {size:.0f} MB ({size * 1e6 / written:.0f} bytes per unit)")
        rows = [("write_batch", written, write_time, write_peak)]
        for mode, label in (("native", "native parse only"), ("host", "read_batch")):
            units, elapsed, peak = run_child(mode, path)
            if units != (0 if mode == "native" else written):
                raise SystemExit(f"{label}: {units} units")
            rows.append((label, written, elapsed, peak))
        for label, units, elapsed, peak in rows:
            print(f"  {label:18} {units / elapsed / 1e3:8.0f} k units/s  {size / elapsed:7.1f} MB/s  "
                  f"{elapsed:6.2f} s   peak RSS {peak:6.1f} MB")
        native = rows[1][2]
        print(f"  host objects: read_batch takes {rows[2][2] / native:.1f}x the native parse time")


main()
