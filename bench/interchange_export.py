"""export_base_interchange of a host document as XLIFF 1.2 and TMX 1.4, in
MB/s of output, beside reading the file back with Reader.read_batch and
beside a Python exporter that writes the same document with lxml's
incremental writer (Debian's python3-lxml under the system python3). Each
contender builds the same document from the stand-in host package in its
own process; only the export (or the read) is timed, CPU time, best of
three. Before anything is timed, both files are read back and their unit
counts and a checksum over identifiers, sources and targets must agree.

Memory: the peak RSS an export adds to the process once the document is
built (the high-water mark is reset after building), at two document sizes:
it should be about one batch (16 MiB of estimated units) and the same at
both. Then export_stream_interchange fed by a generator, its whole peak RSS
while writing the given amount (target: at most 100 MB for 1 GB).

ZARNO_BENCH_EXPORT_UNITS: units of the timed document (default 100,000).
ZARNO_BENCH_EXPORT_MEMORY_UNITS: the two sizes of the memory check
(default "100000,400000").
ZARNO_BENCH_EXPORT_STREAM_MB: output of the stream export (default 256; the
full check is 1024). ZARNO_BENCH_DIR: where files are written.
"""
import os
import subprocess
import sys
import tempfile
import textwrap

from interchange_reader import TIMING, child_environment

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BUILD", os.path.join(HERE, "..", "build"))
SYSTEM_PYTHON = "/usr/bin/python3"
UNITS = int(os.environ.get("ZARNO_BENCH_EXPORT_UNITS", "100000"))
MEMORY_UNITS = [int(n) for n in os.environ.get("ZARNO_BENCH_EXPORT_MEMORY_UNITS", "100000,400000").split(",")]
STREAM_MB = float(os.environ.get("ZARNO_BENCH_EXPORT_STREAM_MB", "256"))

# Shared by every child: the document, deterministic, from the stand-in host
# package. Texts carry markup characters, non-ASCII and astral characters;
# statuses cycle through all seven; every fifth unit records an identifier.
DOCUMENT = TIMING + textwrap.dedent("""\
    from zarno.data import structure as s

    WORDS = ["Save", "changes", "to", "the", "document", "before", "closing", "&", "<b>", "Grüße",
             "naïve", "日本語", "😀", "file", "x > y", "Ω", "settings", "open", "recent", "items"]
    STATUSES = list(s.TranslationStatus)

    def text(seed, length):
        return " ".join(WORDS[(seed * 7 + i * 13) % len(WORDS)] for i in range(length))

    def unit(i):
        extensions = {"unit_id": f"orig-{i}"} if i % 5 == 0 else {}
        target = None if i % 11 == 0 else text(i + 3, 4 + i % 17)
        return s.Data(source=text(i, 3 + i % 19), target=target, status=STATUSES[i % 7], extensions=extensions)

    def document(units):
        data = {f"msg.{i:07d}": unit(i) for i in range(units)}
        return s.BaseStructure("en", "de", data, ["de"], "0.1", "bench", "", None, None, [], {})

    def reset_peak():
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
    """)

OURS = DOCUMENT + textwrap.dedent("""\
    import zarno._tarvex as tarvex
    path, fmt, units = sys.argv[1], sys.argv[2], int(sys.argv[3])
    doc = document(units)
    count, seconds = best(lambda: tarvex.export_base_interchange(doc, path, fmt))
    print(count, seconds)
    """)

LXML = DOCUMENT + textwrap.dedent("""\
    from lxml import etree
    path, fmt, units = sys.argv[1], sys.argv[2], int(sys.argv[3])
    doc = document(units)
    NS = "urn:oasis:names:tc:xliff:document:1.2"
    PROVENANCE = "urn:zarno:provenance:1"
    LANG = "{http://www.w3.org/XML/1998/namespace}lang"
    STATES = {"new": "new", "draft": "needs-translation", "translated": "translated",
              "reviewed": "needs-review-l10n", "approved": "final", "rejected": "needs-translation"}

    def xliff():
        count = 0
        with etree.xmlfile(path, encoding="UTF-8") as xf:
            xf.write_declaration()
            with xf.element(f"{{{NS}}}xliff", version="1.2", nsmap={None: NS}):
                with xf.element(f"{{{NS}}}file", {"original": "zarno", "datatype": "plaintext",
                                                   "source-language": doc.source_locale,
                                                   "target-language": doc.target_locale}):
                    xf.write(etree.Element(f"{{{NS}}}header"))
                    with xf.element(f"{{{NS}}}body"):
                        for unit_id, data in doc.data.items():
                            status = data.status.value
                            recorded = data.extensions.get("unit_id")
                            nsmap = {None: NS}
                            attributes = {"id": unit_id}
                            if recorded not in (None, unit_id) or status in ("draft", "rejected"):
                                nsmap["zarno"] = PROVENANCE
                            if status in ("draft", "rejected"):
                                attributes[f"{{{PROVENANCE}}}status"] = status
                            if recorded not in (None, unit_id):
                                attributes[f"{{{PROVENANCE}}}original-unit-id"] = recorded
                            unit = etree.Element(f"{{{NS}}}trans-unit", attributes, nsmap=nsmap)
                            etree.SubElement(unit, f"{{{NS}}}source").text = data.source
                            if data.target is not None:
                                state = STATES.get(status)
                                target = etree.SubElement(unit, f"{{{NS}}}target", {"state": state} if state else {})
                                target.text = data.target
                            xf.write(unit)
                            count += 1
        return count

    def tmx():
        count = 0
        with etree.xmlfile(path, encoding="UTF-8") as xf:
            xf.write_declaration()
            with xf.element("tmx", version="1.4"):
                xf.write(etree.Element("header", {"creationtool": "zarno", "creationtoolversion": "0.1",
                                                  "segtype": "sentence", "o-tmf": "zarno", "adminlang": "en",
                                                  "srclang": "en", "datatype": "text"}))
                with xf.element("body"):
                    for unit_id, data in doc.data.items():
                        unit = etree.Element("tu", tuid=data.extensions.get("unit_id", unit_id))
                        if data.status.value != "unknown":
                            etree.SubElement(unit, "prop", type="x-status").text = data.status.value
                        tuv = etree.SubElement(unit, "tuv", {LANG: doc.source_locale})
                        etree.SubElement(tuv, "seg").text = data.source
                        if data.target is not None:
                            tuv = etree.SubElement(unit, "tuv", {LANG: doc.target_locale})
                            etree.SubElement(tuv, "seg").text = data.target
                        xf.write(unit)
                        count += 1
        return count

    count, seconds = best(xliff if fmt == "xliff" else tmx)
    print(count, seconds)
    """)

READ = DOCUMENT + textwrap.dedent("""\
    import hashlib
    import zarno._tarvex as tarvex
    path, fmt, mode = sys.argv[1], sys.argv[2], sys.argv[3]

    def read():
        reader, count, digest = tarvex.Reader(path, fmt), 0, hashlib.sha256()
        while batch := reader.read_batch():
            count += len(batch)
            if mode == "checksum":
                for unit in batch:
                    target = unit[3] if unit[3] is not None else (unit[4][0][1] if unit[4] else None)
                    digest.update(repr((unit[1], unit[2], target)).encode())
        return count, digest.hexdigest()

    if mode == "checksum":
        (count, digest), seconds = read(), 0.0
    else:
        (count, digest), seconds = best(read)
    print(count, seconds, digest)
    """)

MEMORY = DOCUMENT + textwrap.dedent("""\
    import zarno._tarvex as tarvex
    path, fmt, units = sys.argv[1], sys.argv[2], int(sys.argv[3])
    doc = document(units)
    def status_mb(field):
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) / 1024 for line in status if line.startswith(field))
    base = status_mb("VmRSS:")
    reset_peak()
    count = tarvex.export_base_interchange(doc, path, fmt)
    print(count, base, status_mb("VmHWM:") - base)
    """)

STREAM = DOCUMENT + textwrap.dedent("""\
    import os
    import zarno._tarvex as tarvex
    path, limit = sys.argv[1], float(sys.argv[2]) * 1e6

    def items():
        # About 400 bytes of output per unit; the generator stops once the
        # file (behind its 64 KiB buffer) reaches the limit.
        i = 0
        while i % 4096 or os.path.getsize(path) < limit:
            yield f"msg.{i:09d}", unit(i)
            i += 1

    doc = s.BaseStructure("en", "de", {}, ["de"], "0.1", "bench", "", None, None, [], {"input_format": "docx"})
    doc.items = items()
    open(path, "w").close()
    start = time.perf_counter()
    count = tarvex.export_stream_interchange(doc, path, "xliff")
    print(count, time.perf_counter() - start, peak_mb())
    """)


def run(python, program, *arguments):
    return subprocess.run([python, "-c", program, *map(str, arguments)], check=True, capture_output=True, text=True,
                          env=child_environment()).stdout.split()


def well_formed(path):
    checked = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    if checked.returncode != 0:
        raise SystemExit(f"xmllint refuses {path}: {checked.stderr[:500]}")


def speed(folder):
    print(f"document of {UNITS} units; CPU seconds, best of three; target: 2x the lxml exporter")
    print(f"{'format':<7} {'MB':>6} {'export MB/s':>12} {'units/s':>9} {'read MB/s':>10} {'lxml MB/s':>10} "
          f"{'vs lxml':>8}")
    for fmt in ("xliff", "tmx"):
        ours_path = os.path.join(folder, f"ours.{fmt}")
        lxml_path = os.path.join(folder, f"lxml.{fmt}")
        ours = run(sys.executable, OURS, ours_path, fmt, UNITS)
        lxml = run(SYSTEM_PYTHON, LXML, lxml_path, fmt, UNITS)
        well_formed(ours_path)
        ours_check = run(sys.executable, READ, ours_path, fmt, "checksum")
        lxml_check = run(sys.executable, READ, lxml_path, fmt, "checksum")
        if not (int(ours[0]) == int(lxml[0]) == int(ours_check[0]) == int(lxml_check[0]) == UNITS):
            raise SystemExit(f"unit counts differ ({fmt}): {ours[0]}, lxml {lxml[0]}, read back {ours_check[0]}, "
                             f"{lxml_check[0]}")
        if ours_check[2] != lxml_check[2]:
            raise SystemExit(f"checksums differ ({fmt}): the files do not hold the same units")
        read = run(sys.executable, READ, ours_path, fmt, "time")
        megabytes = os.path.getsize(ours_path) / 1e6
        export_seconds, lxml_seconds, read_seconds = float(ours[1]), float(lxml[1]), float(read[1])
        print(f"{fmt:<7} {megabytes:6.1f} {megabytes / export_seconds:12.0f} {UNITS / export_seconds:9.0f} "
              f"{megabytes / read_seconds:10.0f} {os.path.getsize(lxml_path) / 1e6 / lxml_seconds:10.0f} "
              f"{lxml_seconds / export_seconds:7.2f}x")
        os.remove(lxml_path)


def memory(folder):
    print("peak RSS an export adds to the built document (target: about one 16 MiB batch, flat in size)")
    for fmt in ("xliff", "tmx"):
        for units in MEMORY_UNITS:
            path = os.path.join(folder, f"memory.{fmt}")
            count, base, added = run(sys.executable, MEMORY, path, fmt, units)
            well_formed(path)
            print(f"{fmt:<7} {int(count):8d} units, {os.path.getsize(path) / 1e6:6.1f} MB: document {float(base):6.0f} MB, "
                  f"export adds {float(added):5.1f} MB")
            os.remove(path)


def stream(folder):
    path = os.path.join(folder, "stream.xlf")
    count, seconds, peak = run(sys.executable, STREAM, path, STREAM_MB)
    well_formed(path)
    megabytes = os.path.getsize(path) / 1e6
    print(f"export_stream_interchange from a generator: {int(count)} units, {megabytes:.0f} MB in "
          f"{float(seconds):.1f} s, peak RSS {float(peak):.0f} MB (target: at most 100 MB while writing 1 GB)")
    os.remove(path)


def main():
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZARNO_BENCH_DIR")) as folder:
        speed(folder)
        memory(folder)
        stream(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
