"""materialize_interchange end to end on the files of bench_materialize (an
XLIFF 1.2 file with one target locale, whose lone targets fold; a TMX 1.4
file with two target locales per unit; an XLIFF 1.2 file whose second file
element repeats every unit for another locale, so the copies merge), beside
two pure-Python materialisers building the same dict of Data with the same
stand-in host package, each in a child process:

  native   materialize_interchange (the module's Python)
  lxml     lxml.etree.iterparse (Debian's python3-lxml, the system python3)
  etree    xml.etree.ElementTree.iterparse (the module's Python)

Unit counts and a checksum of identifiers, sources and targets must agree
before any figure is printed. Figures are CPU seconds, best of three, and
each child's peak RSS. 'drain' is the native part alone (reading and making
keyed units, no host object: bench_materialize --native), split into the
first 16,384 units, whose identifiers the registry keeps in memory, and the
rest, which go through its disk phase; 'host' is the share of the end-to-end
time beyond the drain: building host objects, the floor of any materialiser.

ZARNO_BENCH_MATERIALIZE_UNITS: units per file (default 100,000; the merging
file holds twice as many). ZARNO_BENCH_DIR: where files are written.
"""
import os
import subprocess
import sys
import tempfile
import textwrap

from interchange_reader import child_environment

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BUILD", os.path.join(HERE, "..", "build"))
DRIVER = os.path.join(BUILD, "bench", "bench_materialize")
SYSTEM_PYTHON = "/usr/bin/python3"
FILES = [("xliff_one.xlf", "xliff"), ("tmx_two.tmx", "tmx"), ("xliff_merge.xlf", "xliff")]

COMMON = textwrap.dedent("""\
    import sys, time, zlib
    def peak_mb():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) // 1024 for line in status if line.startswith("VmHWM:"))
    def best(work, runs=3):
        result, seconds = None, float("inf")
        for _ in range(runs):
            result = None
            start = time.process_time()
            result = work()
            seconds = min(seconds, time.process_time() - start)
        return result, seconds
    def checksum(data):
        crc = 0
        for key, unit in data.items():
            texts = [key, unit.source, unit.target or ""]
            for locale, target in unit.targets.items():
                texts += [locale, target.text or ""]
            crc = zlib.crc32("\\0".join(texts).encode(), crc)
        return crc
    path, fmt = sys.argv[1], sys.argv[2]
    """)

NATIVE = COMMON + textwrap.dedent("""\
    import zarno._tarvex as tarvex
    document, seconds = best(lambda: tarvex.materialize_interchange(path, fmt))
    print(len(document.data), checksum(document.data), seconds, peak_mb())
    """)

# The same dict of Data as the native materialiser for these plain units:
# identifiers made unique as the reader makes them, extensions of the unit,
# per-locale TargetData, copies merged while two or more target locales are
# known, lone targets folded when one is.
PYTHON = COMMON + textwrap.dedent("""\
    if sys.argv[3] == "lxml":
        from lxml import etree
    else:
        import xml.etree.ElementTree as etree
    from zarno.data import structure as s
    XLIFF = "{urn:oasis:names:tc:xliff:document:1.2}"
    XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
    STATES = {"translated": s.TranslationStatus.TRANSLATED, "final": s.TranslationStatus.APPROVED,
              "new": s.TranslationStatus.NEW}

    def release(element):
        element.clear()
        if hasattr(element, "getprevious"):
            while element.getprevious() is not None:
                del element.getparent()[0]

    def unique(ids, preferred):
        if preferred not in ids:
            ids[preferred] = 2
            return preferred
        while True:
            number = ids[preferred]
            ids[preferred] = number + 1
            candidate = f"{preferred}#{number}"
            if candidate not in ids:
                ids[candidate] = 2
                return candidate

    def xliff_id(ids, raw, index):
        candidate = raw or str(index)
        if candidate not in ids:
            ids[candidate] = 2
            return candidate
        return unique(ids, f"{index}:{candidate}")

    def target_data(text, status):
        return s.TargetData(text, status, None, None, s.Meta(), [], {})

    def data(source, target, targets, status, extensions):
        return s.Data(source, target, targets, None, None, s.Meta(), status, [], None, None, extensions)

    def materialize_xliff():
        units, ids, locales, merge = {}, {}, [], None
        index, resource, locale = -1, "", None
        for event, element in etree.iterparse(path, events=("start", "end")):
            tag = element.tag
            if event == "start":
                if tag == XLIFF + "file":
                    index += 1
                    resource = element.get("original") or element.get("id") or ""
                    locale = element.get("target-language")
                    if locale and locale not in locales:
                        locales.append(locale)
                        if len(locales) == 2:
                            merge = {}
                            for key, unit in units.items():
                                unit_id = unit.extensions.get("unit_id", "")
                                if unit.target is None and unit_id:
                                    merge_key = (unit.extensions.get("resource", ""), unit_id + ":", unit.source)
                                    merge.setdefault(merge_key, []).append(key)
                continue
            if tag != XLIFF + "trans-unit":
                continue
            raw = element.get("id") or ""
            key = xliff_id(ids, raw, index)
            source = "".join(element.find(XLIFF + "source").itertext())
            target_element = element.find(XLIFF + "target")
            status = s.TranslationStatus.UNKNOWN
            targets = {}
            if target_element is not None:
                status = STATES.get(target_element.get("state"), s.TranslationStatus.UNKNOWN)
                targets[locale] = target_data("".join(target_element.itertext()), status)
            extensions = {"resource": resource, "resource_index": str(index), "unit_id": raw, "data_type": "plaintext"}
            release(element)
            if merge is not None and raw:
                candidates = merge.setdefault((resource, raw + ":", source), [])
                joined = False
                for candidate_key in candidates:
                    candidate = units[candidate_key]
                    if (not targets and candidate.targets) or (targets and not any(l in candidate.targets for l in targets)):
                        candidate.targets.update(targets)
                        candidate.extensions.update(extensions)
                        joined = True
                        break
                if joined:
                    continue
                candidates.append(key)
            units[key] = data(source, None, targets, status, extensions)
        if len(locales) == 1:
            for unit in units.values():
                if len(unit.targets) == 1:
                    [target] = unit.targets.values()
                    unit.target, unit.status, unit.targets = target.text, target.status, {}
        return units

    def materialize_tmx():
        units, ids, source_language = {}, {}, None
        for event, element in etree.iterparse(path, events=("start", "end")):
            tag = element.tag
            if event == "start":
                if tag == "header":
                    source_language = element.get("srclang")
                continue
            if tag != "tu":
                continue
            raw = element.get("tuid") or ""
            key = unique(ids, raw)
            source, targets = "", {}
            for variant in element.iter("tuv"):
                text = "".join(variant.find("seg").itertext())
                language = variant.get(XML_LANG)
                if language == source_language:
                    source = text
                else:
                    targets[language] = target_data(text or None, s.TranslationStatus.UNKNOWN)
            release(element)
            units[key] = data(source, None, targets, s.TranslationStatus.UNKNOWN, {"unit_id": raw})
        return units

    units, seconds = best(materialize_tmx if fmt == "tmx" else materialize_xliff)
    print(len(units), checksum(units), seconds, peak_mb())
    """)


def run(python, program, *arguments):
    output = subprocess.run([python, "-c", program, *map(str, arguments)], check=True, capture_output=True,
                            text=True, env=child_environment()).stdout.split()
    return int(output[0]), int(output[1]), float(output[2]), int(output[3])


def drain(path, fmt):
    memory, disk, units = subprocess.run([DRIVER, "--native", path, fmt], check=True, capture_output=True,
                                         text=True).stdout.split()
    return float(memory), float(disk), int(units)


def main():
    if not os.access(DRIVER, os.X_OK):
        print(f"{DRIVER} is not built")
        return 1
    units = int(os.environ.get("ZARNO_BENCH_MATERIALIZE_UNITS", "100000"))
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZARNO_BENCH_DIR")) as folder:
        subprocess.run([DRIVER, "--write", folder, str(units)], check=True)
        print(f"{'file':<16} {'MB':>5} {'read':>6} {'Data':>6} | seconds: {'native':>6} {'lxml':>6} {'etree':>6} | "
              f"{'lxml/n':>6} {'et/n':>6} | drain: {'mem us':>6} {'disk us':>7} {'host':>5} | "
              f"peak MB: {'native':>6} {'lxml':>5} {'etree':>5}")
        for name, fmt in FILES:
            path = os.path.join(folder, name)
            native = run(sys.executable, NATIVE, path, fmt)
            lxml = run(SYSTEM_PYTHON, PYTHON, path, fmt, "lxml")
            etree = run(sys.executable, PYTHON, path, fmt, "etree")
            if not native[:2] == lxml[:2] == etree[:2]:
                raise SystemExit(f"results differ on {name}: native {native[:2]}, lxml {lxml[:2]}, "
                                 f"etree {etree[:2]} (units, checksum)")
            memory, disk, read = drain(path, fmt)
            in_memory = min(read, 16384)
            disk_us = disk * 1e6 / (read - in_memory) if read > in_memory else 0.0
            host = 1 - (memory + disk) / native[2]
            print(f"{name:<16} {os.path.getsize(path) / 1e6:5.1f} {read:6d} {native[0]:6d} | "
                  f"         {native[2]:6.2f} {lxml[2]:6.2f} {etree[2]:6.2f} | {lxml[2] / native[2]:5.2f}x "
                  f"{etree[2] / native[2]:5.2f}x |        {memory * 1e6 / in_memory:6.2f} {disk_us:7.2f} "
                  f"{100 * host:4.0f}% |          {native[3]:6d} {lxml[3]:5d} {etree[3]:5d}")
    print("(target: native at least 2x lxml end to end, with lower peak RSS; 'mem us' and 'disk us' are the drain's "
          "microseconds per unit with the identifier registry in memory and on disk)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
