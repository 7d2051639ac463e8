"""Reading real catalogues: the machine's installed message catalogues
(tests/python/system_catalogues.py) turned into XLIFF by translate-toolkit's
po2xliff and into TMX by its po2tmx (the system's commands), joined into one
file each, in one run beside the peers and beside the floor of building the
host objects alone. Every contender runs in a child process of its own;
figures are CPU seconds, best of three, and the child's peak RSS.

  Reader.read_batch        8-tuples, default batches
  lxml texts               lxml iterparse (Debian's python3-lxml, system
                           python3) on the unit tag, reading each unit's id,
                           source and target texts, every unit cleared
  lxml parse               lxml iterparse on the unit tag, every unit cleared,
                           nothing read
  engine, e.data           the reader engine alone (read_unit_batch, native
                           driver) as read_batch runs it and as the data
                           views run it, beside the XML tokenizer in the
                           engine's configuration (tokenizer)
  Reader.read_data_batch   (unit_id, Data) pairs, 64 units a call
  materialize_interchange  the whole file as one BaseStructure
  materialize_po           bench/po_read.py's corpus as one BaseStructure
  polib                    polib.pofile on that corpus (system python3)
  floor                    the same host objects built in Python from plain
                           tuples that hold their texts, enumeration members
                           and numbers: the cost of the objects themselves,
                           measured in the same run on the objects the call
                           under test returned
  threads                  read_batch on four copies on four threads against
                           one, wall time

Targets: read_batch at least 3x lxml texts and 1.5x lxml parse;
read_data_batch, materialize_interchange and materialize_po within 1.3x of
their floor; materialize_po at least 2x polib with a lower peak RSS; four
threads at least 3x one.

The files are made once and kept: ZARNO_BENCH_CATALOGUE_MB (default 64) is
the size of each; catalogues are taken spread over the installed set until
it is reached, and past what they give, entries are repeated with new
identifiers. They are cached under ZARNO_BENCH_DIR (else the temporary
directory) in zarno-catalogue-files/, and made anew when the installed
catalogues or the size change. ZARNO_BENCH_PO_MB sets the PO corpus size
(bench/po_read.py).
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

from interchange_reader import READER, TIMING, child_environment, one_against_four  # noqa: E402
from unit_data import run  # noqa: E402 - a child's "units seconds peak-MB"
import po_interchange  # noqa: E402 - which catalogues XML can carry
import po_read  # noqa: E402 - the PO corpus

BUILD = os.environ.get("BUILD", os.path.join(HERE, "..", "build"))
SYSTEM_PYTHON = "/usr/bin/python3"
SIZE_MB = float(os.environ.get("ZARNO_BENCH_CATALOGUE_MB", "64"))
FORMAT = 1  # bump when the making of the files changes
# po2xliff writes XLIFF 1.1.
XLIFF_NS = "urn:oasis:names:tc:xliff:document:1.1"
UNIT_TAGS = {"xliff": "{%s}trans-unit" % XLIFF_NS, "tmx": "tu"}
# PO text grows by about this much as XLIFF or TMX: the catalogues taken.
GROWTH = 2.0


# ---- making the files ---------------------------------------------------------------

def language_of(mo):
    return mo.split("/LC_MESSAGES/")[0].rsplit("/", 1)[-1]


def chosen_catalogues():
    """(language, po path) of catalogues spread over the installed set (a
    fixed stride through the sorted list) that XML can carry, until their
    PO text is about the size the files need."""
    import system_catalogues

    pairs = system_catalogues.converted_catalogues(os.path.abspath(os.path.join(BUILD, "catalogues"))).pairs
    wanted = SIZE_MB * 1e6 / GROWTH
    total = sum(os.path.getsize(po) for _, po in pairs)
    stride = max(1, int(total / wanted))
    chosen, size = [], 0
    for start in range(stride):
        for mo, po in pairs[start::stride]:
            with open(po, "rb") as source:
                text = source.read()
            if not text.strip() or po_interchange.FORBIDDEN.search(text):
                continue
            chosen.append((language_of(mo), po))
            size += len(text)
            if size >= wanted:
                return chosen
    return chosen


def convert_language(folder, language, pos):
    """The catalogues of one language through po2xliff and po2tmx: the
    XLIFF files and the TMX file, or None when a converter failed."""
    po_dir = os.path.join(folder, "po", language)
    os.makedirs(po_dir)
    for i, po in enumerate(pos):
        shutil.copy(po, os.path.join(po_dir, f"{i}-{os.path.basename(po)}"))
    xliff_dir = os.path.join(folder, "xliff", language)
    os.makedirs(os.path.dirname(xliff_dir), exist_ok=True)
    tmx = os.path.join(folder, "tmx", language + ".tmx")
    for command in (["po2xliff", "--progress=none", po_dir, xliff_dir],
                    ["po2tmx", "--progress=none", "-l", language, po_dir, "-o", tmx]):
        if subprocess.run(command, capture_output=True).returncode != 0:
            return None
    xliffs = sorted(os.path.join(xliff_dir, name) for name in os.listdir(xliff_dir))
    return xliffs, tmx


def body(path, start, end):
    """The bytes of a file from the first `start` to the last `end`."""
    with open(path, "rb") as source:
        text = source.read()
    first, last = text.find(start), text.rfind(end)
    return text[first:last] if first >= 0 and last > first else b""


def write_joined(path, head, pieces, tail, renamed):
    """head, the pieces until the file reaches the size, tail; past the
    first round each piece through `renamed(piece, round)`."""
    limit = SIZE_MB * 1e6
    with open(path, "wb") as out:
        out.write(head)
        written, round_ = len(head), 0
        while written < limit:
            for piece in pieces:
                piece = renamed(piece, round_) if round_ else piece
                out.write(piece)
                written += len(piece)
                if written >= limit:
                    break
            round_ += 1
        out.write(tail)


def make_files(folder):
    """catalogue.xlf and catalogue.tmx in `folder`."""
    by_language = {}
    for language, po in chosen_catalogues():
        by_language.setdefault(language, []).append(po)
    work = os.path.join(folder, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "tmx"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        converted = list(pool.map(lambda item: convert_language(work, *item), sorted(by_language.items())))
    converted = [result for result in converted if result is not None]
    files = [body(xliff, b"<file", b"</body>") + b"</body>\n  </file>\n"
             for xliffs, _ in converted for xliff in xliffs]
    files = [piece for piece in files if b"<trans-unit" in piece]
    units = [body(tmx, b"<tu>", b"</body>") for _, tmx in converted]
    with open(converted[0][1], "rb") as source:
        tmx_head = source.read().split(b"<body>")[0] + b"<body>\n"
    # A repeated trans-unit or group takes a new identifier; TMX units have
    # none (the reader numbers them).
    write_joined(os.path.join(folder, "catalogue.xlf"),
                 b'<?xml version="1.0" encoding="UTF-8"?>\n<xliff xmlns="%s" version="1.1">\n' % XLIFF_NS.encode(),
                 files, b"</xliff>\n",
                 lambda piece, round_: re.sub(rb' id="([^"]*)"', rb' id="\1.r%d"' % round_, piece))
    write_joined(os.path.join(folder, "catalogue.tmx"), tmx_head, units, b"  </body>\n</tmx>\n",
                 lambda piece, round_: piece)
    shutil.rmtree(work)


def catalogue_files():
    """The cached files, made first when missing or stale."""
    import system_catalogues

    folder = os.path.join(os.environ.get("ZARNO_BENCH_DIR") or tempfile.gettempdir(), "zarno-catalogue-files")
    os.makedirs(folder, exist_ok=True)
    installed = system_catalogues.installed_catalogues()
    signature = hashlib.sha256(json.dumps([FORMAT, SIZE_MB, installed]).encode()).hexdigest()
    stamp = os.path.join(folder, "signature")
    paths = {fmt: os.path.join(folder, "catalogue." + ("xlf" if fmt == "xliff" else fmt)) for fmt in UNIT_TAGS}
    try:
        with open(stamp) as stored:
            if stored.read() == signature and all(map(os.path.exists, paths.values())):
                return paths
    except OSError:
        pass
    print("making the catalogue files (once) ...", flush=True)
    make_files(folder)
    with open(stamp, "w") as out:
        out.write(signature)
    return paths


# ---- the contenders ---------------------------------------------------------------

# Each child prints "units seconds peak-MB". Results are dropped before the
# next run, so the peak is that of one.
COMMON = TIMING.replace("start = time.process_time()", "result = None\n        start = time.process_time()")

# The texts read_batch gives of a plain unit: the id, the source and the
# target (XLIFF), the seg of every tuv (TMX).
LXML = COMMON + textwrap.dedent("""\
    from lxml import etree
    path, fmt, tag, read = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "texts"
    XLIFF = tag[:tag.find("}") + 1]
    def texts(element):
        if fmt == "tmx":
            return [(variant.get("{http://www.w3.org/XML/1998/namespace}lang"), "".join(variant.find("seg").itertext()))
                    for variant in element.iter("tuv")]
        target = element.find(XLIFF + "target")
        return (element.get("id"), "".join(element.find(XLIFF + "source").itertext()),
                None if target is None else "".join(target.itertext()))
    def work():
        count = 0
        for _, element in etree.iterparse(path, tag=tag):
            if read:
                texts(element)
            count += 1
            element.clear()
        return count
    units, seconds = best(work)
    print(units, seconds, peak_mb())
    """)

VIEWS = COMMON + textwrap.dedent("""\
    import zarno._tarvex as tarvex
    path, fmt, call = sys.argv[1], sys.argv[2], sys.argv[3]
    def work():
        if call == "read_data_batch":
            reader, count = tarvex.Reader(path, fmt), 0
            while batch := reader.read_data_batch():
                count += len(batch)
            return count
        if call == "materialize_interchange":
            return len(tarvex.materialize_interchange(path, fmt).data)
        return len(tarvex.materialize_po(path).data)
    units, seconds = best(work)
    print(units, seconds, peak_mb())
    """)

POLIB = COMMON + textwrap.dedent("""\
    import polib
    units, seconds = best(lambda: len(polib.pofile(sys.argv[1])))
    print(units, seconds, peak_mb())
    """)

# The floor: the call's own result taken apart into plain tuples of texts
# (the call's own strs), numbers and None, the result dropped, then the same
# objects built again from the tuples in Python, for every unit in the
# call's order: statuses by their names, plural categories and tie types by
# calling the enumeration as the bridge does. The tuples hold nothing the
# collector tracks (it untracks them before the timing), so that it walks
# the built objects alone, as it does for the call. Data and TargetData are
# built inline, as the common units need nothing else; the rarer parts have
# a function each.
FLOOR = COMMON + textwrap.dedent("""\
    import gc
    import zarno._tarvex as tarvex
    from zarno.data import structure as s, tag_types as t
    path, fmt, call = sys.argv[1], sys.argv[2], sys.argv[3]
    Data, TargetData, Meta = s.Data, s.TargetData, s.Meta
    STATUS = {member.name: member for member in s.TranslationStatus}

    def plain_meta(m):
        return (m.usage_count, m.last_used, m.first_used, m.created, m.updated, m.max_length, m.min_length,
                tuple(m.extensions.items()))
    def plain_plural(p):
        return None if p is None else (p.variant, p.count, None if p.category is None else p.category.value,
                                       tuple(p.extensions.items()))
    def plain_parts(parts):
        return tuple((type(part) is s.TextPart, part.value if type(part) is s.TextPart else part.ref) for part in parts)
    def plain_tag_map(tags):
        return tuple((key, (tie.id, tie.type.value, tuple(tie.attributes.items()), tie.attribute_data, tie.position,
                            tie.order, tie.pair_id, tie.original_name, tie.original_text)) for key, tie in tags.items())
    def plain_tags(tags):
        return None if tags is None else (plain_tag_map(tags.source_tag_map), plain_tag_map(tags.target_tag_map),
                                          plain_parts(tags.source_parts), plain_parts(tags.target_parts))
    def plain_comments(comments):
        return tuple((c.context, c.timestamp, None if c.origin is None else
                      (c.origin.system, c.origin.project, c.origin.creator_id, tuple(c.origin.extensions.items())),
                      c.context_key, tuple(c.extensions.items())) for c in comments)
    def plain_context(c):
        return None if c is None else (c.unit_id, c.source, c.target, tuple(c.extensions.items()))
    def plain_target(target):
        tags = None if target.tags is None else (plain_tag_map(target.tags.tag_map), plain_parts(target.tags.parts))
        return (target.text, target.status.name, tags, plain_plural(target.plural), plain_meta(target.meta),
                plain_comments(target.comments), tuple(target.extensions.items()))
    def plain(data):
        targets = tuple((locale, plain_target(target)) for locale, target in data.targets.items())
        return (data.source, data.target, targets, plain_plural(data.plural), plain_tags(data.tags),
                plain_meta(data.meta), data.status.name, plain_comments(data.comments),
                plain_context(data.previous_context), plain_context(data.next_context), tuple(data.extensions.items()))

    def meta(m):
        return Meta(m[0], m[1], m[2], m[3], m[4], m[5], m[6], dict(m[7]))
    def plural(p):
        return s.Plural(p[0], p[1], None if p[2] is None else s.PluralCategory(p[2]), dict(p[3]))
    def parts(items):
        return [s.TextPart(value) if text else s.CodePart(value) for text, value in items]
    def tag_map(items):
        return {key: t.TieData(i, t.TieType(ty), dict(a), d, p, o, pi, n, x)
                for key, (i, ty, a, d, p, o, pi, n, x) in items}
    def tags(p):
        return s.Tags(tag_map(p[0]), tag_map(p[1]), parts(p[2]), parts(p[3]))
    def comments(items):
        return [s.Comment(c, ts, None if o is None else s.Origin(o[0], o[1], o[2], dict(o[3])), k, dict(e))
                for c, ts, o, k, e in items]
    def context(c):
        return s.AdjacentContext(c[0], c[1], c[2], dict(c[3]))
    def target(p):
        tags = None if p[2] is None else s.TargetTags(tag_map(p[2][0]), parts(p[2][1]))
        return TargetData(p[0], STATUS[p[1]], tags, None if p[3] is None else plural(p[3]), meta(p[4]),
                          comments(p[5]) if p[5] else [], dict(p[6]))
    def data(p):
        return Data(p[0], p[1], {locale: target(item) for locale, item in p[2]} if p[2] else {},
                    None if p[3] is None else plural(p[3]), None if p[4] is None else tags(p[4]), meta(p[5]),
                    STATUS[p[6]], comments(p[7]) if p[7] else [], None if p[8] is None else context(p[8]),
                    None if p[9] is None else context(p[9]), dict(p[10]))

    if call == "read_data_batch":
        reader, batches = tarvex.Reader(path, fmt), []
        while batch := reader.read_data_batch():
            batches.append(tuple((key, plain(value)) for key, value in batch))
        def work():
            count = 0
            for batch in batches:
                count += len([(key, data(value)) for key, value in batch])
            return count
    else:
        document = (tarvex.materialize_po(path) if call == "materialize_po"
                    else tarvex.materialize_interchange(path, fmt))
        units = tuple((key, plain(value)) for key, value in document.data.items())
        header = (document.source_locale, document.target_locale, document.target_locales, document.format_version,
                  document.export_origin, document.export_timestamp, document.source_language,
                  document.target_language, document.target_languages, tuple(document.extensions.items()))
        del document
        def work():
            built = {key: data(value) for key, value in units}
            h = header
            return len(s.BaseStructure(h[0], h[1], built, h[2], h[3], h[4], h[5], h[6], h[7], h[8], dict(h[9])).data)
    for _ in range(4):  # a tuple is untracked once all it holds is
        gc.collect()
    units, seconds = best(work)
    print(units, seconds, peak_mb())
    """)


def engine_alone(path, fmt):
    """MB/s of the reader engine alone (read_unit_batch) as read_batch runs
    it (raw fragments) and as the data views run it (assembled unit data),
    and of the XML tokenizer in the engine's configuration on the same
    bytes: the native driver bench/interchange_reader.cpp, CPU time, best of
    three. None when the driver is not built."""
    driver = os.path.join(BUILD, "bench", "bench_interchange_reader")
    if not os.path.exists(driver):
        return None
    done = subprocess.run([driver, "--engine", path, fmt], capture_output=True, text=True)
    if done.returncode != 0:
        print(f"  (engine driver failed on {fmt}: {done.stderr.strip()})")
        return None
    return tuple(float(figure) for figure in done.stdout.split())


def reading(paths):
    print(f"{'file':<16} {'MB':>5} {'units':>7} | MB/s: {'read_batch':>10} {'lxml texts':>10} {'lxml parse':>10} "
          f"{'engine':>6} {'e.data':>6} {'tokenizer':>9} | {'/texts':>6} {'/parse':>6} | peak MB: {'ours':>5}")
    for fmt, path in paths.items():
        megabytes = os.path.getsize(path) / 1e6
        ours = run(sys.executable, READER, path, fmt)
        texts = run(SYSTEM_PYTHON, LXML, path, fmt, UNIT_TAGS[fmt], "texts")
        parse = run(SYSTEM_PYTHON, LXML, path, fmt, UNIT_TAGS[fmt], "parse")
        if not ours[0] == texts[0] == parse[0]:
            print(f"  (unit counts differ on {fmt}: read_batch {ours[0]}, lxml {texts[0]})")
        engine = engine_alone(path, fmt)
        engine_text = f"{engine[0]:6.0f} {engine[1]:6.0f} {engine[2]:9.0f}" if engine else f"{'-':>6} {'-':>6} {'-':>9}"
        print(f"{os.path.basename(path):<16} {megabytes:5.1f} {ours[0]:7d} |       {megabytes / ours[1]:10.1f} "
              f"{megabytes / texts[1]:10.1f} {megabytes / parse[1]:10.1f} {engine_text} | {texts[1] / ours[1]:5.2f}x "
              f"{parse[1] / ours[1]:5.2f}x |          {ours[2]:5d}")
    print("(engine: read_unit_batch as read_batch runs it; e.data: as the data views run it; targets: read_batch "
          "at least 3x lxml texts and 1.5x lxml parse; the engine at least 300 MB/s)")


def floors(cases):
    print(f"\n{'call':<24} {'file':<16} {'units':>7} | seconds: {'call':>6} {'floor':>6} {'polib':>6} | "
          f"{'/floor':>6} {'polib/':>6} | peak MB: {'call':>5} {'polib':>5}")
    for call, fmt, path in cases:
        ours = run(sys.executable, VIEWS, path, fmt, call)
        floor = run(sys.executable, FLOOR, path, fmt, call)
        polib = run(SYSTEM_PYTHON, POLIB, path) if call == "materialize_po" else None
        if ours[0] != floor[0]:
            raise SystemExit(f"{call} on {path}: {ours[0]} units, the floor built {floor[0]}")
        polib_text = (f"{polib[1]:6.2f} | {ours[1] / floor[1]:5.2f}x {polib[1] / ours[1]:5.2f}x"
                      if polib else f"{'-':>6} | {ours[1] / floor[1]:5.2f}x {'-':>6}")
        print(f"{call:<24} {os.path.basename(path):<16} {ours[0]:7d} |          {ours[1]:6.2f} {floor[1]:6.2f} "
              f"{polib_text} |          {ours[2]:5d} {polib[2] if polib else '-':>5}")
    print("(targets: each call within 1.3x of its floor; materialize_po at least 2x polib with a lower peak RSS)")


def read_whole(path, fmt):
    import zarno._tarvex as tarvex

    reader = tarvex.Reader(path, fmt)
    while reader.read_batch():
        pass


def threads(paths):
    sys.path[:0] = child_environment()["PYTHONPATH"].split(os.pathsep)
    print(f"\nread_batch, four files on four threads against one (wall time; {os.cpu_count()} processors, "
          f"load average {os.getloadavg()[0]:.1f})")
    for fmt, path in paths.items():
        one, four = one_against_four(path, lambda copy: read_whole(copy, fmt))
        print(f"{os.path.basename(path):<16} one {one:6.2f} s, four {four:6.2f} s: {4 * one / four:4.2f}x "
              f"(target 3x)")


def main():
    missing = [tool for tool in ("msgunfmt", "po2xliff", "po2tmx") if shutil.which(tool) is None]
    if missing:
        print(f"needs {', '.join(missing)}")
        return 1
    paths = catalogue_files()
    reading(paths)
    with tempfile.TemporaryDirectory(dir=os.environ.get("ZARNO_BENCH_DIR")) as scratch:
        po = os.path.join(scratch, "catalogue.po")
        subprocess.run([sys.executable, po_read.__file__, "write", po], check=True, env=child_environment())
        floors([("read_data_batch", "xliff", paths["xliff"]), ("read_data_batch", "tmx", paths["tmx"]),
                ("materialize_interchange", "xliff", paths["xliff"]),
                ("materialize_interchange", "tmx", paths["tmx"]), ("materialize_po", "po", po)])
    threads(paths)
    return 0


if __name__ == "__main__":
    sys.exit(main())
