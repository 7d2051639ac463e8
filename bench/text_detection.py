"""detect_text_path and detect_text_bytes on a generated directory of mixed
files (PO, XLIFF, TMX, JSON resources, zarno JSON, CSV, HTML, native
documents, ZIP), beside Python opening each file and reading its first 8 KiB
and beside libmagic (Debian's python3-magic, run by the system python3), all
in the same run:

- microseconds per file, and bytes read per file (from /proc/self/io) against
  the stages' bounds: the magic scan up to its deciding line, the window, then
  the sniff or the probe up to its settling point, all in 8 KiB reads;
- the probe's MB/s on the largest JSON resource (read to its end) beside
  reading the same file in 8 KiB pieces;
- bytes read and peak RSS on a 60 MiB comment before an XLIFF root;
- detect_text_bytes on 4 KiB heads beside libmagic's from_buffer;
- the whole directory in 4 threads beside one.

ZARNO_BENCH_DETECT_MB sets the largest file in MB (default 8; the full run is 50).
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

MAX_MB = float(os.environ.get("ZARNO_BENCH_DETECT_MB", "8"))
SIZES = sorted({1_000, 64_000, 1_000_000, int(MAX_MB * 1_000_000)})
READ = 8192
SYSTEM_PYTHON = "/usr/bin/python3"


def fill(size, head, unit, tail):
    """head, copies of unit(i) and tail: about `size` bytes."""
    parts = [head]
    total = len(head) + len(tail)
    i = 0
    while total < size:
        piece = unit(i)
        parts.append(piece)
        total += len(piece)
        i += 1
    parts.append(tail)
    return "".join(parts).encode()


def make_po(size):
    return fill(size, '# Translation of the app.\n#, fuzzy\nmsgid ""\nmsgstr ""\n'
                '"Content-Type: text/plain; charset=UTF-8\\n"\n\n',
                lambda i: f'#: src/main.c:{i}\nmsgid "Open file number {i}"\nmsgstr "Datei Nummer {i} öffnen"\n\n', "")


def make_xliff(size):
    return fill(size, '<?xml version="1.0" encoding="UTF-8"?>\n<xliff version="1.2" '
                'xmlns="urn:oasis:names:tc:xliff:document:1.2">\n<file original="app" source-language="en" '
                'target-language="de" datatype="plaintext">\n<body>\n',
                lambda i: f'<trans-unit id="u{i}"><source>Open file {i}</source>'
                          f'<target state="translated">Datei {i} öffnen</target></trans-unit>\n',
                "</body>\n</file>\n</xliff>\n")


def make_tmx(size):
    return fill(size, '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE tmx SYSTEM "tmx14.dtd">\n'
                '<tmx version="1.4">\n<header creationtool="x" srclang="en" datatype="plaintext"/>\n<body>\n',
                lambda i: f'<tu tuid="t{i}"><tuv xml:lang="en"><seg>Open file {i}</seg></tuv>'
                          f'<tuv xml:lang="de"><seg>Datei {i} öffnen</seg></tuv></tu>\n',
                "</body>\n</tmx>\n")


def make_json_resource(size):
    return fill(size, '{\n  "app": {\n', lambda i: f'    "key_{i}": "Open file {i} — ouvrir le fichier",\n',
                '    "end": "x"\n  }\n}\n')


def make_zarno_json(size):
    return fill(size, '{"source_locale": "en", "target_locale": "de", "data": {\n',
                lambda i: f'  "u{i}": {{"source": "Open file {i}", "target": "Datei {i} öffnen"}},\n',
                '  "end": {"source": "x"}\n}}\n')


def make_csv(size):
    return fill(size, "key,source,target\n", lambda i: f'k{i},"Open file {i}","Datei {i} öffnen"\n', "")


def make_html(size):
    return fill(size, '<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>T</title></head><body>\n',
                lambda i: f"<p>Paragraph {i}, with <b>some</b> text.</p>\n", "</body></html>\n")


def make_native(size):
    return fill(size, "@zarno 1\ndocument\n  source_locale en\n",
                lambda i: f'unit "u{i}"\n  source "Open file {i}"\n  target "Datei {i} öffnen"\n', "")


def make_zip(size, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as package:
        package.writestr("[Content_Types].xml", "<Types/>")
        package.writestr("word/media/blob.bin", os.urandom(max(0, size - 400)))


MAKERS = {"po": make_po, "xliff": make_xliff, "tmx": make_tmx, "json": make_json_resource,
          "zarno_json": make_zarno_json, "csv": make_csv, "html": make_html, "zarno": make_native}


def generate(directory):
    files = []
    for size in SIZES:
        for kind, maker in MAKERS.items():
            path = os.path.join(directory, f"{kind}-{size}")
            with open(path, "wb") as out:
                out.write(maker(size))
            files.append((kind, path))
        path = os.path.join(directory, f"zip-{size}")
        make_zip(size, path)
        files.append(("zip", path))
    return files


def bytes_read():
    with open("/proc/self/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def median_seconds(call, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def read_head(path):
    with open(path, "rb") as file:
        file.read(READ)


def read_all(path):
    buffer = bytearray(READ)
    with open(path, "rb", buffering=0) as file:
        while file.readinto(buffer):
            pass


def repeats_for(size):
    return 5 if size > 4_000_000 else 50


def libmagic_times(paths):
    """Microseconds per file (from_file) and per 4 KiB head (from_buffer)
    through libmagic, in the system python3: the module's interpreter need
    not have python3-magic."""
    script = r"""
import sys, time, magic
detector = magic.Magic()
for path in sys.argv[1:]:
    detector.from_file(path)
    head = open(path, "rb").read(4096)
    repeat = 20
    start = time.perf_counter()
    for _ in range(repeat):
        detector.from_file(path)
    middle = time.perf_counter()
    for _ in range(repeat):
        detector.from_buffer(head)
    end = time.perf_counter()
    print((middle - start) / repeat * 1e6, (end - middle) / repeat * 1e6)
"""
    try:
        output = subprocess.run([SYSTEM_PYTHON, "-c", script, *paths], capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"  libmagic unavailable: {error}")
        return None
    rows = [tuple(float(x) for x in line.split()) for line in output.stdout.splitlines()]
    return {path: row for path, row in zip(paths, rows)}


def geometric_mean(values):
    return statistics.geometric_mean(values) if values else float("nan")


def comment_child(path):
    import zarno._tarvex as tarvex
    before_rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    before = bytes_read()
    label = tarvex.detect_text_path(path)
    read = bytes_read() - before
    growth = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before_rss
    print(label, read, growth)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "comment":
        comment_child(sys.argv[2])
        return
    import zarno._tarvex as tarvex

    with tempfile.TemporaryDirectory() as directory:
        files = generate(directory)
        sizes = {path: os.path.getsize(path) for _, path in files}
        print(f"{len(files)} files from {min(sizes.values())} to {max(sizes.values())} bytes")

        paths = [path for _, path in files]
        magic = libmagic_times(paths)
        idle = bytes_read()
        idle = bytes_read() - idle  # what reading /proc/self/io itself adds, give or take a digit

        # Per file: time, label and bytes read, beside the 8 KiB read and libmagic.
        print(f"  {'file':18} {'label':>10} {'detect us':>10} {'read 8K us':>10} {'libmagic us':>11} "
              f"{'bytes read':>10} {'bound':>10}")
        early = []    # (detect, read) of files settled in their first 8 KiB
        speedups = {}  # kind of file: detect_text_path against libmagic
        bounds_met = True
        for kind, path in files:
            size = sizes[path]
            before = bytes_read()
            label = tarvex.detect_text_path(path)
            read = bytes_read() - before - idle
            repeat = repeats_for(size) if kind == "json" else 200
            detect_us = median_seconds(lambda: tarvex.detect_text_path(path), repeat) * 1e6
            head_us = median_seconds(lambda: read_head(path), 200) * 1e6
            # The magic scan and the window take one read each (a native
            # document stops at the scan, a window that settles the answer
            # at the window); the sniff or the probe settles within one more
            # read, except the probe on a JSON resource, which reads to the
            # end of its object.
            first = min(size, READ)
            stages = {"zarno": 1, "zip": 2, "po": 2, "csv": 2}.get(kind, 3)
            bound = first * stages if kind != "json" else 2 * first + size
            bounds_met &= read <= bound + 16
            if read <= 3 * READ:
                early.append((detect_us, head_us))
            magic_us = magic[path][0] if magic else float("nan")
            speedups.setdefault(kind, []).append(magic_us / detect_us)
            print(f"  {os.path.basename(path):18} {str(label):>10} {detect_us:10.1f} {head_us:10.1f} "
                  f"{magic_us:11.1f} {read:10} {bound:10}")
        print(f"  bytes read within the stage bounds: {'met' if bounds_met else 'MISSED'}")
        detect_mean = statistics.mean(d for d, _ in early)
        read_mean = statistics.mean(r for _, r in early)
        ratio = detect_mean / read_mean
        print(f"  files settled in their first 8 KiB: {detect_mean:.1f} us per file, reading 8 KiB "
              f"{read_mean:.1f} us: {ratio:.2f}x (target <= 2: {'met' if ratio <= 2 else 'MISSED'})")
        if magic:
            settled = [x for kind, values in speedups.items() if kind != "json" for x in values]
            speedup = geometric_mean(settled)
            print(f"  against libmagic from_file, files settled early: {speedup:.0f}x faster (geometric mean, "
                  f"least {min(settled):.0f}x; target >= 10: {'met' if min(settled) >= 10 else 'MISSED'})")
            print("  against libmagic from_file, JSON resources (the probe reads them whole): " +
                  ", ".join(f"{x:.1f}x" for x in speedups["json"]))
            heads = []
            for path in paths:
                with open(path, "rb") as file:
                    heads.append(file.read(4096))
            rounds = 200
            start = time.perf_counter()
            for _ in range(rounds):
                for head in heads:
                    tarvex.detect_text_bytes(head)
            bytes_us = (time.perf_counter() - start) / (rounds * len(heads)) * 1e6
            magic_head = statistics.mean(magic[path][1] for path in paths)
            speedup = magic_head / bytes_us
            print(f"  4 KiB heads: detect_text_bytes {bytes_us:.2f} us, libmagic from_buffer {magic_head:.1f} us: "
                  f"{speedup:.0f}x (target >= 10: {'met' if speedup >= 10 else 'MISSED'})")

        # The probe read to the end of the largest JSON resource.
        largest = max((path for kind, path in files if kind == "json"), key=sizes.get)
        megabytes = sizes[largest] / 1e6
        probe_s = median_seconds(lambda: tarvex.detect_text_path(largest), 5)
        read_s = median_seconds(lambda: read_all(largest), 5)
        ratio = probe_s / read_s
        print(f"  probe over {megabytes:.1f} MB of JSON: {megabytes / probe_s:.0f} MB/s, reading it in 8 KiB "
              f"pieces {megabytes / read_s:.0f} MB/s: {ratio:.2f}x the time (target <= 3: "
              f"{'met' if ratio <= 3 else 'MISSED'})")

        # A 60 MiB comment before the root, in a child of its own.
        comment = os.path.join(directory, "comment.xlf")
        with open(comment, "wb") as out:
            out.write(b"<!--" + b" lorem ipsum" * (60 * 1024 * 1024 // 12) + b"--><xliff>")
        output = subprocess.run([sys.executable, __file__, "comment", comment], capture_output=True, text=True,
                                check=True, env=dict(os.environ))
        label, read, growth = output.stdout.split()
        limit = 64 * 1024 * 1024 + 3 * READ
        print(f"  60 MiB comment before the root: {label}, {int(read) / 2**20:.1f} MiB read (bound {limit / 2**20:.1f}),"
              f" peak RSS grew {int(growth) / 1024:.1f} MB")

        # The directory in 4 threads beside one: the files, largest first,
        # are dealt out in turn, so that each thread gets a like share and no
        # queue stands between the calls.
        work = sorted(paths * 4, key=sizes.get, reverse=True)

        def in_threads(count):
            threads = [threading.Thread(target=lambda part=work[i::count]: [tarvex.detect_text_path(p) for p in part])
                       for i in range(count)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()

        one = median_seconds(lambda: in_threads(1), 5)
        four = median_seconds(lambda: in_threads(4), 5)
        ratio = one / four
        print(f"  directory x4: one thread {one * 1e3:.1f} ms, four threads {four * 1e3:.1f} ms: {ratio:.2f}x "
              f"(target >= 3: {'met' if ratio >= 3 else 'MISSED'}; load average {os.getloadavg()[0]:.1f} "
              f"on {os.cpu_count()} CPUs)")

main()
