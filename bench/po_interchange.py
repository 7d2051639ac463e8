"""The PO carriage in XLIFF and TMX, on the corpus of bench/po_read.py (the
installed message catalogues joined under one header, repeated to the
wanted size; here without the few that hold characters XML forbids), each
contender in a child process of its own:

  export_base_po_interchange   the materialize_po document (target locale
                               "de", loading untimed) written as XLIFF and as
                               TMX: MB/s of output
  lxml xmlfile                 the peer (Debian's python3-lxml, system
                               python3): the same elements, taken from the
                               export parsed untimed, written with
                               etree.xmlfile: MB/s of output
  convert to PO                the exports back to PO (bench_po_interchange),
                               one conversion and four on four threads: MB/s
                               of input, peak RSS
    reader engine alone        the interchange reader over the file, as the
                               conversion reads it
    registry share             the unit ids of the file registered alone
  lxml iterparse               the peer reading the same file, every element
                               cleared once ended: MB/s of input

ZARNO_BENCH_PO_MB sets the corpus size in MB (default 50); ZARNO_BENCH_DIR
where the files are written (default: TMPDIR).
"""
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import po_read  # noqa: E402 - the corpus and its settings

SYSTEM_PYTHON = "/usr/bin/python3"


# Catalogues holding characters XML 1.0 forbids cannot be carried: escapes of
# PO strings for them, the raw control characters, U+FFFE and U+FFFF.
FORBIDDEN = re.compile(rb'(?<!\\)(?:\\\\)*\\[abvf]|[\x00-\x08\x0b\x0c\x0e-\x1f]|\xef\xbf[\xbe\xbf]')


def write_corpus(path):
    """bench/po_read.py's corpus of the catalogues that XML can carry."""
    po_read.write_corpus(path, keep=lambda chunk: not FORBIDDEN.search(chunk))


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def export_child(path, out_prefix):
    import zarno._tarvex as tarvex
    document = tarvex.materialize_po(path, target_locale="de")
    for fmt in ("xliff", "tmx"):
        out = f"{out_prefix}.{fmt}"
        start = time.perf_counter()
        count = tarvex.export_base_po_interchange(document, out, fmt)
        print(f"{fmt} {time.perf_counter() - start} {os.path.getsize(out)} {count}")


def write_element(xf, element):
    """The element as a writer that holds its data would write it."""
    with xf.element(element.tag, dict(element.attrib)):
        if element.text:
            xf.write(element.text)
        for child in element:
            write_element(xf, child)


def lxml_write_child(source, out):
    from lxml import etree
    root = etree.parse(source).getroot()
    start = time.perf_counter()
    with etree.xmlfile(out, encoding="UTF-8") as xf:
        xf.write_declaration()
        write_element(xf, root)
    print(f"{time.perf_counter() - start} {os.path.getsize(out)} 0")


def lxml_read_child(source):
    from lxml import etree
    start = time.perf_counter()
    count = 0
    for _, element in etree.iterparse(source, events=("end",)):
        count += 1
        element.clear(keep_tail=False)
    print(f"{time.perf_counter() - start} {os.path.getsize(source)} {count}")


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def rows(output):
    table = {}
    for line in output.splitlines():
        name, *values = line.split()
        table[name] = [float(value) for value in values]
    return table


def main():
    driver = os.path.join(po_read.BUILD, "bench", "bench_po_interchange")
    directory = os.environ.get("ZARNO_BENCH_DIR") or tempfile.gettempdir()
    with tempfile.TemporaryDirectory(dir=directory) as scratch:
        path = os.path.join(scratch, "bench.po")
        subprocess.run([sys.executable, __file__, "corpus", path], check=True)
        prefix = os.path.join(scratch, "export")
        exports = rows(run([sys.executable, __file__, "export", path, prefix]))
        print(f"PO corpus: {os.path.getsize(path) / 1e6:.0f} MB, "
              f"{int(exports['xliff'][2])} units exported")
        for fmt in ("xliff", "tmx"):
            source = f"{prefix}.{fmt}"
            seconds, size, _ = exports[fmt]
            peer_seconds, peer_size, _ = (float(v) for v in
                                          run([SYSTEM_PYTHON, __file__, "lxml-write", source,
                                               source + ".lxml"]).split())
            os.unlink(source + ".lxml")
            ours = size / 1e6 / seconds
            theirs = peer_size / 1e6 / peer_seconds
            print(f"{fmt.upper()} export: {size / 1e6:.0f} MB")
            print(f"  {'export_base_po_interchange':28} {seconds:7.2f} s {ours:8.1f} MB/s")
            print(f"  {'lxml xmlfile':28} {peer_seconds:7.2f} s {theirs:8.1f} MB/s   ours {ours / theirs:.1f}x")

            one = rows(run([driver, "convert", source, fmt, os.path.join(scratch, "back"), "1"]))
            four = rows(run([driver, "convert", source, fmt, os.path.join(scratch, "back"), "4"]))
            registry = rows(run([driver, "registry", source, fmt]))
            engine = rows(run([driver, "read", source, fmt]))
            for i in range(4):
                os.unlink(os.path.join(scratch, f"back.{i}"))
            read_seconds, read_size, _ = (float(v) for v in run([SYSTEM_PYTHON, __file__, "lxml-read", source]).split())
            one_rate = one["convert"][1] / 1e6 / one["convert"][0]
            four_rate = four["convert"][1] / 1e6 / four["convert"][0]
            peer_rate = read_size / 1e6 / read_seconds
            print(f"  {'convert to PO':28} {one['convert'][0]:7.2f} s {one_rate:8.1f} MB/s   "
                  f"{int(one['convert'][2])} entries, peak RSS {one['peak'][0]:.0f} MB")
            print(f"  {'  reader engine alone':28} {engine['read'][0]:7.2f} s   "
                  f"{100 * engine['read'][0] / one['convert'][0]:.0f}% of the conversion")
            print(f"  {'  registry share':28} {registry['registry'][0]:7.2f} s   "
                  f"{100 * registry['registry'][0] / one['convert'][0]:.0f}% of the conversion")
            print(f"  {'4 conversions, 4 threads':28} {four['convert'][0]:7.2f} s {four_rate:8.1f} MB/s   "
                  f"{four_rate / one_rate:.1f}x one, peak RSS {four['peak'][0]:.0f} MB")
            print(f"  {'lxml iterparse':28} {read_seconds:7.2f} s {peer_rate:8.1f} MB/s   ours {one_rate / peer_rate:.1f}x")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        kind, *arguments = sys.argv[1:]
        {"corpus": write_corpus, "export": export_child, "lxml-write": lxml_write_child, "lxml-read": lxml_read_child}[kind](*arguments)
    else:
        main()
