"""detect_archive_bytes and detect_archive_path on generated packages of real
shape (docx, xlsx, pptx, idml; 20 to 300 members; content types present),
beside Python's zipfile doing the same classification (open, names, read
[Content_Types].xml) in the same run. Target: 5x per package, 10x on a
100,000-member package.

Then every hostile package, each probed in a child process of its own from
bytes and from a file: time and peak RSS beyond the bytes it holds. Target:
1 s and 100 MB.

ZARNO_BENCH_ARCHIVES sets how many packages of each kind are generated
(default 20).
"""
import io
import os
import random
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from zip_packages import (CONTENT_TYPES, MACRO_WORD_TYPE, PRESENTATION_TYPE, SHEET_TYPE, SIZE_LIMIT,  # noqa: E402
                          WORD_TYPE, Package, content_types, deflate_bomb, filler_records, write_zip)

PACKAGES = int(os.environ.get("ZARNO_BENCH_ARCHIVES", "20"))
MAIN_TYPES = {"docx": WORD_TYPE, "xlsx": SHEET_TYPE, "pptx": PRESENTATION_TYPE, "idml": None}


def xml_part(rng, size):
    words = ["<w:p><w:r><w:t>", "text", "run", "</w:t></w:r></w:p>", "style", "value", " "]
    return "".join(rng.choice(words) for _ in range(size // 5)).encode()


def real_package(kind, rng):
    """A package laid out like its kind: the main parts, then 20 to 300
    members, a few of them stored images."""
    count = rng.randint(20, 300)
    main = MAIN_TYPES[kind]
    members = [(CONTENT_TYPES, content_types(*([main] if main else []), *(["application/xml"] * 20))),
               ("_rels/.rels", xml_part(rng, 600)), ("docProps/core.xml", xml_part(rng, 800))]
    prefix = {"docx": "word/", "xlsx": "xl/worksheets/", "pptx": "ppt/slides/", "idml": "Stories/"}[kind]
    members += {"docx": [("word/document.xml", xml_part(rng, 40_000))],
                "xlsx": [("xl/workbook.xml", xml_part(rng, 2_000))],
                "pptx": [("ppt/presentation.xml", xml_part(rng, 3_000))],
                "idml": [("mimetype", b"application/vnd.adobe.indesign-idml-package"),
                         ("designmap.xml", xml_part(rng, 4_000))]}[kind]
    for i in range(count - len(members)):
        if i % 25 == 0:
            members.append((f"{prefix}media/image{i}.png", rng.randbytes(rng.randint(2_000, 30_000))))
        else:
            members.append((f"{prefix}part{i}.xml", xml_part(rng, rng.randint(200, 6_000))))
    return write_zip(members)


def zipfile_classify(source):
    """The same classification written with zipfile, as a caller would."""
    with zipfile.ZipFile(source) as archive:
        names = archive.namelist()
        lowered = [name.lower() for name in names]
        if any(n == "vbaproject.bin" or n.endswith("/vbaproject.bin") for n in lowered):
            raise ValueError("macro")
        label = next((l for n, l in (("word/document.xml", "docx"), ("ppt/presentation.xml", "pptx"),
                                     ("xl/workbook.xml", "xlsx")) if n in lowered), None)
        idml = any(name.startswith("Stories/") for name in names)
        if CONTENT_TYPES.lower() not in lowered:
            return label or ("idml" if idml else None)
        text = archive.read(names[lowered.index(CONTENT_TYPES.lower())]).lower()
        if b"macroenabled" in text:
            raise ValueError("macro")
        for marker, marker_label in ((b"wordprocessingml.document.main+xml", "docx"),
                                     (b"presentationml.presentation.main+xml", "pptx"),
                                     (b"spreadsheetml.sheet.main+xml", "xlsx")):
            if label is None and marker in text:
                label = marker_label
        return label or ("idml" if idml else None)


def best_of(function, rounds):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def compare(name, packages, directory, rounds):
    import zarno._tarvex as tarvex
    paths = []
    for i, data in enumerate(packages):
        path = os.path.join(directory, f"{name}-{i}.zip")
        with open(path, "wb") as file:
            file.write(data)
        paths.append(path)
        expected = zipfile_classify(io.BytesIO(data))
        assert tarvex.detect_archive_bytes(data) == expected == tarvex.detect_archive_path(path), name
    native_bytes = best_of(lambda: [tarvex.detect_archive_bytes(d) for d in packages], rounds)
    python_bytes = best_of(lambda: [zipfile_classify(io.BytesIO(d)) for d in packages], rounds)
    native_path = best_of(lambda: [tarvex.detect_archive_path(p) for p in paths], rounds)
    python_path = best_of(lambda: [zipfile_classify(p) for p in paths], rounds)
    per = 1e6 / len(packages)
    print(f"{name:>18}: bytes {native_bytes * per:9.1f} us vs zipfile {python_bytes * per:9.1f} us "
          f"({python_bytes / native_bytes:5.1f}x); files {native_path * per:9.1f} us vs zipfile "
          f"{python_path * per:9.1f} us ({python_path / native_path:5.1f}x)")


def many_members(count):
    members = [(CONTENT_TYPES, content_types(WORD_TYPE)), ("word/document.xml", b"<w:document/>")]
    members += [(f"word/media/part{i}.xml", b"") for i in range(count - len(members))]
    return write_zip(members, zipfile.ZIP_STORED)


def hostile_packages():
    word = Package.of([(CONTENT_TYPES, content_types(WORD_TYPE)), ("word/document.xml", b"<d/>")],
                      zipfile.ZIP_STORED)
    plain = word.build()

    walk = Package.of([("word/document.xml", b"")], zipfile.ZIP_STORED)
    filler_records(walk, 100_000, 60, "word/document.xml")

    directory = Package.of([("xl/workbook.xml", b"")], zipfile.ZIP_STORED)
    first = len(directory.directory())
    records, rest = divmod((64 << 20) + 1 - first, 65_000)
    filler_records(directory, records, 65_000, "xl/workbook.xml")
    filler_records(directory, 1, rest, "xl/workbook.xml", first=records)

    reaching = Package.of([(CONTENT_TYPES, content_types(WORD_TYPE)), ("word/document.xml", b"")],
                          zipfile.ZIP_STORED)
    first = len(reaching.directory())
    filler_records(reaching, 99_997, 671, "word/document.xml")
    filler_records(reaching, 1, (64 << 20) - first - 99_997 * 671, "word/document.xml", first=99_997)

    # The same directory, each filler record carrying 155 empty extra-field
    # blocks instead of a comment: a reader that parsed every record would
    # keep 15.5 million of them.
    blocks = Package.of([(CONTENT_TYPES, content_types(WORD_TYPE)), ("word/document.xml", b"")],
                        zipfile.ZIP_STORED)
    template = blocks.record("word/document.xml")
    first = len(blocks.directory())
    for i in range(99_998):
        name = f"f/{i}".encode()
        room = 671 - 46 - len(name) if i < 99_997 else (64 << 20) - first - 99_997 * 671 - 46 - len(name)
        blocks.records.append(dict(template, name=name, extra=b"\x99\x99\0\0" * (room // 4), comment=b"c" * (room % 4)))

    big = content_types(WORD_TYPE).ljust(SIZE_LIMIT + 1, b" ")
    by_extra = Package.of([(CONTENT_TYPES, content_types(WORD_TYPE))], zipfile.ZIP_STORED)
    by_extra.record(CONTENT_TYPES).update(usize=0xFFFFFFFF, extra=(1).to_bytes(2, "little") +
                                          (8).to_bytes(2, "little") + (SIZE_LIMIT + 1).to_bytes(8, "little"))
    lying = Package.of([(CONTENT_TYPES, big)], zipfile.ZIP_DEFLATED).patch(CONTENT_TYPES, usize=100)
    bomb = Package.of([(CONTENT_TYPES, deflate_bomb(1024))], zipfile.ZIP_STORED)
    bomb.patch(CONTENT_TYPES, method=zipfile.ZIP_DEFLATED, usize=100)
    crc = Package.of([(CONTENT_TYPES, content_types(WORD_TYPE)), ("word/document.xml", b"")], zipfile.ZIP_STORED)
    crc.patch(CONTENT_TYPES, crc=crc.record(CONTENT_TYPES)["crc"] ^ 1)
    return {
        "100,001 members by the walk": walk.build(count=0xFFFF),
        "100,001 members by the ZIP64 count": word.build(zip64={"count": 100_001}),
        "64 MiB + 1 directory": directory.build(),
        "64 MiB directory, 100,000 members reaching the library": reaching.build(zip64={}),
        "the same with 155 extra-field blocks a member": blocks.build(zip64={}),
        "content types over 2 MiB by its record": write_zip([(CONTENT_TYPES, big)]),
        "content types over 2 MiB by the ZIP64 extra": by_extra.build(),
        "content types over 2 MiB under a lying size": lying.build(),
        "deflate bomb: 100 bytes declared, 1 GB inflated": bomb.build(),
        "duplicate content types": write_zip([(CONTENT_TYPES, b""), ("[content_types].XML", b"")]),
        "macro-enabled content types": write_zip([(CONTENT_TYPES, content_types(MACRO_WORD_TYPE))]),
        "truncated": plain[:-1],
        "appended to": plain + b"\0",
        "raw-concatenated stub": b"MZ" + bytes(4096) + plain,
        "CRC mismatch": crc.build(),
    }


def peak_rss_kb():
    # The high-water mark of this process alone: ru_maxrss would start from
    # the parent's resident size, inherited over fork.
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))


def hostile_child(form, path):
    import zarno._tarvex as tarvex
    argument = path
    if form == "bytes":
        with open(path, "rb") as file:
            argument = file.read()
    call = tarvex.detect_archive_bytes if form == "bytes" else tarvex.detect_archive_path
    before = peak_rss_kb()
    start = time.perf_counter()
    try:
        answer = repr(call(argument))
    except ValueError as error:
        answer = "ValueError: " + str(error)[:40]
    elapsed = time.perf_counter() - start
    after = peak_rss_kb()
    print(f"{elapsed:.4f} {(after - before) / 1024:.1f} {answer}")


def hostile(directory):
    print("hostile packages, one child per probe: time, peak RSS beyond the bytes held, answer")
    worst_time = worst_rss = 0.0
    for name, data in hostile_packages().items():
        path = os.path.join(directory, "hostile.zip")
        with open(path, "wb") as file:
            file.write(data)
        for form in ("bytes", "path"):
            result = subprocess.run([sys.executable, __file__, "hostile", form, path], capture_output=True,
                                    text=True, check=True).stdout.split(" ", 2)
            elapsed, rss, answer = float(result[0]), float(result[1]), result[2].strip()
            worst_time, worst_rss = max(worst_time, elapsed), max(worst_rss, rss)
            print(f"  {name:>55} {form:>5}: {elapsed * 1000:8.1f} ms {rss:7.1f} MB  {answer}")
    print(f"  worst: {worst_time * 1000:.1f} ms (target 1000), {worst_rss:.1f} MB (target 100)")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "hostile":
        hostile_child(sys.argv[2], sys.argv[3])
        return
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as directory:
        print(f"{PACKAGES} packages of each kind, best of 5 rounds, time per package")
        for kind in MAIN_TYPES:
            compare(kind, [real_package(kind, rng) for _ in range(PACKAGES)], directory, 5)
        compare("100,000 members", [many_members(100_000)], directory, 3)
        hostile(directory)


if __name__ == "__main__":
    main()
