"""convert_interchange from Python on generated plain XLIFF 1.2 and TMX 1.4
(the files of bench_interchange_conversion), beside a streaming converter
written with lxml (Debian's python3-lxml under the system python3: iterparse
on the unit tag, each element cleared, units written through the incremental
xmlfile writer) for XLIFF to TMX, each in a child process; TMX to XLIFF on
its own, with its peak RSS.

Unit counts are checked equal before anything is timed. Figures are CPU
time, best of three, in MB/s of input. The main table uses the files cut to
16,000 units, where the identifier registry stays in memory; the whole files
(their later units in the registry's disk phase) come in a table of their
own. Then four conversions on four threads against one, by wall time.

ZARNO_BENCH_CONVERSION_UNITS: units per whole file (default 100,000).
ZARNO_BENCH_CONVERSION_BIG_MB: also write an XLIFF file of that size (for
the full check, 1000) and report the peak RSS of converting it to TMX
(target: at most 100 MB). ZARNO_BENCH_DIR: where files are written.
"""
import os
import subprocess
import sys
import tempfile
import textwrap

# The child-process timing of the reader benchmark (best CPU time of three,
# peak RSS) and its threads against one, shared.
from interchange_reader import BUILD, SYSTEM_PYTHON, TIMING, child_environment, one_against_four, run

DRIVER = os.path.join(BUILD, "bench", "bench_interchange_conversion")

OURS = TIMING + textwrap.dedent("""\
    import zarno._tarvex as tarvex
    source, target, input_format, output_format = sys.argv[1:5]
    # TMX names no target locale in its header: the caller does.
    target_language = sys.argv[5] if len(sys.argv) > 5 else None
    units, seconds = best(lambda: tarvex.convert_interchange(source, target, input_format, output_format,
                                                             target_language=target_language))
    print(units, seconds, peak_mb())
    """)
LXML = TIMING + textwrap.dedent("""\
    from lxml import etree
    source, target = sys.argv[1:3]
    NS = "{urn:oasis:names:tc:xliff:document:1.2}"
    XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
    def work():
        count = 0
        source_lang, target_lang = "en", "de"
        with etree.xmlfile(target, encoding="UTF-8") as out:
            out.write_declaration()
            with out.element("tmx", version="1.4"):
                out.write(etree.Element("header", creationtool="lxml", creationtoolversion="1",
                                        segtype="sentence", adminlang=source_lang, srclang=source_lang,
                                        datatype="plaintext", **{"o-tmf": "lxml"}))
                with out.element("body"):
                    for _, unit in etree.iterparse(source, tag=NS + "trans-unit"):
                        tu = etree.Element("tu", tuid=unit.get("id"))
                        for lang, name in ((source_lang, "source"), (target_lang, "target")):
                            text = unit.findtext(NS + name)
                            if text is not None:
                                tuv = etree.SubElement(tu, "tuv", {XML_LANG: lang})
                                etree.SubElement(tuv, "seg").text = text
                        out.write(tu)
                        unit.clear()
                        count += 1
        return count
    units, seconds = best(work)
    print(units, seconds, peak_mb())
    """)


def measure(folder, names, title):
    print(title)
    print(f"{'file':<15} {'MB':>6} {'units':>7} {'ours MB/s':>10} {'lxml MB/s':>10} {'vs lxml':>8}")
    for name in names:
        path = os.path.join(folder, name)
        target = path + ".tmx"
        megabytes = os.path.getsize(path) / 1e6
        ours = run(sys.executable, OURS, path, target, "xliff", "tmx")
        lxml = run(SYSTEM_PYTHON, LXML, path, target)
        if ours[0] != lxml[0]:
            raise SystemExit(f"unit counts differ on {name}: {ours[0]}, lxml {lxml[0]}")
        os.remove(target)
        print(f"{name:<15} {megabytes:6.1f} {ours[0]:7d} {megabytes / ours[1]:10.0f} {megabytes / lxml[1]:10.0f} "
              f"{lxml[1] / ours[1]:7.2f}x")


def tmx_to_xliff(folder, names):
    print("TMX to XLIFF (target language given)")
    print(f"{'file':<15} {'MB':>6} {'units':>7} {'ours MB/s':>10} {'peak MB':>8}")
    for name in names:
        path = os.path.join(folder, name)
        target = path + ".xlf"
        megabytes = os.path.getsize(path) / 1e6
        units, seconds, peak = run(sys.executable, OURS, path, target, "tmx", "xliff", "de")
        os.remove(target)
        print(f"{name:<15} {megabytes:6.1f} {units:7d} {megabytes / seconds:10.0f} {peak:8d}")


def threads(folder):
    sys.path[:0] = child_environment()["PYTHONPATH"].split(os.pathsep)
    import zarno._tarvex as tarvex

    print(f"four conversions on four threads, four files (wall time; {os.cpu_count()} processors, "
          f"load average {os.getloadavg()[0]:.1f})")
    for name, input_format, output_format in (("plain.xlf", "xliff", "tmx"), ("plain.tmx", "tmx", "xliff")):
        def convert(source):
            # TMX names no target locale in its header: the caller does.
            if tarvex.convert_interchange(source, source + ".out", input_format, output_format,
                                          target_language="de") is None:
                raise SystemExit(f"{name}: the conversion declined")

        path = os.path.join(folder, name)
        one, four = one_against_four(path, convert)
        for output in [path + ".out"] + [f"{path}.{i}.out" for i in range(4)]:
            os.remove(output)
        print(f"{name:<15} one {one:6.2f} s, four {four:6.2f} s: {4 * one / four:4.2f}x the work of one per second "
              f"(target 3x)")


def big_file(folder, megabytes):
    subprocess.run([DRIVER, "--write-size", folder, str(megabytes)], check=True)
    path = os.path.join(folder, "plain_big.xlf")
    program = TIMING + textwrap.dedent("""\
        import zarno._tarvex as tarvex
        start = time.perf_counter()
        count = tarvex.convert_interchange(sys.argv[1], sys.argv[1] + ".tmx", "xliff", "tmx")
        print(count, time.perf_counter() - start, peak_mb())
        """)
    units, seconds, peak = run(sys.executable, program, path)
    print(f"{os.path.getsize(path) / 1e6:.0f} MB XLIFF to TMX, {units} units: {seconds:.1f} s, "
          f"peak RSS {peak} MB (target at most 100 MB)")
    os.remove(path + ".tmx")
    os.remove(path)


def main():
    if not os.access(DRIVER, os.X_OK):
        print(f"{DRIVER} is not built")
        return 1
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZARNO_BENCH_DIR")) as folder:
        subprocess.run([DRIVER, "--write", folder], check=True)
        measure(folder, ["plain_16k.xlf"], "XLIFF to TMX, 16,000 units (identifier registry in memory); target: 3x lxml")
        measure(folder, ["plain.xlf"], "XLIFF to TMX, whole file (later units in the registry's disk phase)")
        tmx_to_xliff(folder, ["plain_16k.tmx", "plain.tmx"])
        threads(folder)
        big = os.environ.get("ZARNO_BENCH_CONVERSION_BIG_MB")
        if big:
            big_file(folder, int(big))
    return 0


if __name__ == "__main__":
    sys.exit(main())
