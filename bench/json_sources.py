"""JSON resources: the native reader against Python's json module, in one run.

Generated i18n resources (nested groups, non-ASCII, escapes, arrays and
numbers to skip): a source and three locale targets (fr, de, ja) of one
layout, in two shapes: namespace files of at most 16,384 units each, and one
file per locale. Figures:
  1. native speed, namespace shape: scanner, indexes and units without host
     objects (bench_json_sources) beside json.load plus a walk producing the
     same (id, text, per-locale texts), under the module's Python and the
     system python3. Target >= 3x.
  2. one-file shape: units/s and MB/s, and the time spent in the identifier
     registry and the target indexes before and after they move to disk.
  3. JsonReader.read_batch end to end, namespace shape, beside the same walk
     building the same Data objects with the host stand-in. Target >= 1.3x;
     the host-object share of read_batch is printed.
  4. peak RSS of JsonReader on the one-file shape (target <= 100 MB) beside
     Python's; with ZARNO_BENCH_JSON_FULL=1 again at 4x the size (no higher).
  5. json_object_roots on 4 files: 4 threads against one. Target >= 3x.

ZARNO_BENCH_JSON_MB sets the size of each locale (default 8; the issue's
full run is 50). The timed comparisons of 1, 3 and 5 take turns between
the two sides for ZARNO_BENCH_JSON_REPEATS rounds (default 5) and keep the
fastest run of each, so that a busy spell on the machine falls on both.
"""
from __future__ import annotations

import json
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

MB = float(os.environ.get("ZARNO_BENCH_JSON_MB", "8"))
REPEATS = max(1, int(os.environ.get("ZARNO_BENCH_JSON_REPEATS", "5")))
FULL = os.environ.get("ZARNO_BENCH_JSON_FULL") == "1"
LOCALES = ("fr", "de", "ja")
NAMESPACE_UNITS = 12_000
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BUILD", os.path.join(HERE, "..", "build"))
DRIVER = os.path.join(BUILD, "bench", "bench_json_sources")
SYSTEM_PYTHON = "/usr/bin/python3"

WORDS = {
    "en": "save open file close window settings account user message error retry cancel delete".split(),
    "fr": "enregistrer ouvrir fichier fermer fenêtre réglages compte utilisateur message erreur réessayer".split(),
    "de": "speichern öffnen Datei schließen Fenster Einstellungen Konto Benutzer Nachricht Fehler Größe".split(),
    "ja": "保存 開く ファイル 閉じる ウィンドウ 設定 アカウント ユーザー メッセージ エラー 再試行".split(),
}


def text(rng, locale):
    words = WORDS[locale]
    phrase = " ".join(rng.choice(words) for _ in range(rng.randint(2, 7)))
    roll = rng.random()
    if roll < 0.1:
        phrase += "\n" + rng.choice(words)
    elif roll < 0.15:
        phrase = '"' + phrase + '"'
    elif roll < 0.25:
        phrase += " {count}"
    return phrase


def group(rng, locale, units, depth=0):
    """A nested group of about `units` strings, plus numbers and arrays."""
    layout = {}
    left = units
    index = 0
    while left > 0:
        if depth < 3 and left > 12 and rng.random() < 0.3:
            size = rng.randint(4, min(left, 40))
            layout[f"section_{index}"] = group(rng, locale, size, depth + 1)
            left -= size
        else:
            layout[f"label_{index}"] = text(rng, locale)
            left -= 1
        if rng.random() < 0.05:
            layout[f"order_{index}"] = rng.randint(0, 1000)
        if rng.random() < 0.03:
            layout[f"tags_{index}"] = ["ui", rng.random(), {"x": [1, 2, None, True]}]
        index += 1
    return layout


def document(seed, locale, units):
    rng = random.Random(seed)
    result = group(rng, "en", units)
    if locale != "en":
        # The texts of this locale over the same layout.
        other = random.Random(seed * 31 + LOCALES.index(locale))

        def translate(node):
            return {k: (translate(v) if isinstance(v, dict) else text(other, locale) if isinstance(v, str) else v)
                    for k, v in node.items()}

        result = translate(result)
    return result


def write(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=2)
    return os.path.getsize(path)


def units_for(megabytes):
    return int(megabytes * 1_000_000 / 95)  # about 95 bytes per unit as written


def make_shapes(root, megabytes, with_namespaces=True):
    """Writes both shapes; returns the list files for the driver."""
    total = units_for(megabytes)
    namespaces = []
    count = max(1, total // NAMESPACE_UNITS) if with_namespaces else 0
    for n in range(count):
        row = []
        for locale in ("en",) + LOCALES:
            path = os.path.join(root, f"ns{n}.{locale}.json")
            write(path, {f"ns{n}": document(n + 1, locale, NAMESPACE_UNITS)})
            row.append(path)
        namespaces.append(row)
    single = []
    for locale in ("en",) + LOCALES:
        path = os.path.join(root, f"all.{locale}.json")
        write(path, {"app": document(10_000, locale, total)})
        single.append(path)
    lists = {}
    for name, rows in (("namespaces", namespaces), ("single", [single])):
        lists[name] = os.path.join(root, f"{name}.list")
        with open(lists[name], "w") as f:
            f.writelines("\t".join(row) + "\n" for row in rows)
    return lists


# ---- Python peers (run in child processes) -----------------------------------


def peak_rss_mb():
    """This process's own peak RSS. Not getrusage: its maximum survives exec,
    so a child would report the size of the parent it was forked from."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def flatten(node, path, out):
    for name, value in node.items():
        if isinstance(value, str):
            out[tuple(path + [name])] = value
        elif isinstance(value, dict):
            flatten(value, path + [name], out)


def walk_units(rows, make):
    """Yields what make(id, path, text, per-locale texts) builds per string."""
    count = 0
    for row in rows:
        with open(row[0], encoding="utf-8") as f:
            source = json.load(f)
        targets = []
        for path in row[1:]:
            with open(path, encoding="utf-8") as f:
                flat = {}
                flatten(json.load(f), [], flat)
                targets.append(flat)
        seen = {}
        stack = [(source, [])]
        order = []

        def visit(node, path):
            for name, value in node.items():
                if isinstance(value, str):
                    order.append((path + [name], value))
                elif isinstance(value, dict):
                    visit(value, path + [name])

        visit(source, [])
        for path, value in order:
            preferred = ".".join(path)
            unit_id = preferred
            if preferred in seen:
                n = seen[preferred]
                while f"{preferred}#{n}" in seen:
                    n += 1
                seen[preferred] = n + 1
                unit_id = f"{preferred}#{n}"
            seen[unit_id] = 2
            key = tuple(path)
            make(unit_id, path, value, [t.get(key) for t in targets])
            count += 1
    return count


def python_child(kind, list_path):
    with open(list_path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    start = time.perf_counter()
    if kind == "walk":
        out = []
        count = walk_units(rows, lambda i, p, v, t: out.append((i, v, t)))
    else:
        sys.path.insert(0, os.path.join(HERE, "..", "tests", "host"))
        from zarno.data import structure as s
        new, translated = s.TranslationStatus.NEW, s.TranslationStatus.TRANSLATED

        def make(unit_id, path, value, texts):
            targets = {}
            for locale, t in zip(LOCALES, texts):
                targets[locale] = s.TargetData(t, translated if t else new, None, None,
                                               s.Meta(None, None, None, None, None, None, None, {}), [], {})
            data = s.Data(value, None, targets, None, None, s.Meta(None, None, None, None, None, None, None, {}),
                          new, [], None, None,
                          {"input_format": "json_i18n",
                           "json_path": json.dumps(path, ensure_ascii=False, separators=(",", ":"))})
            batch.append((unit_id, data))
            if len(batch) == 256:
                batch.clear()

        batch = []
        count = walk_units(rows, make)
    seconds = time.perf_counter() - start
    print(f"{count} {seconds:.6f} {peak_rss_mb():.1f}")


def reader_child(kind, list_path):
    import zarno._tarvex as tarvex
    with open(list_path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    count = 0
    start = time.perf_counter()
    for row in rows:
        targets = [(locale, path, None) for locale, path in zip(LOCALES, row[1:])]
        reader = tarvex.JsonReader(row[0], targets=targets)
        while batch := reader.read_batch():
            count += len(batch)
    seconds = time.perf_counter() - start
    print(f"{count} {seconds:.6f} {peak_rss_mb():.1f}")


def roots_child(kind, list_path):
    import zarno._tarvex as tarvex
    with open(list_path) as f:
        paths = f.readline().rstrip("\n").split("\t")
    start = time.perf_counter()
    for path in paths:
        tarvex.json_object_roots(path)
    one = time.perf_counter() - start
    threads = [threading.Thread(target=tarvex.json_object_roots, args=(path,)) for path in paths]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    four = time.perf_counter() - start
    print(f"{one:.6f} {four:.6f}")


# ---- the run -------------------------------------------------------------------


def child(python, kind, list_path):
    output = subprocess.run([python, __file__, kind, list_path], capture_output=True, text=True)
    if output.returncode != 0:
        raise SystemExit(f"{kind} under {python} failed:\n{output.stderr}")
    return [float(x) for x in output.stdout.split()]


def driver(mode, list_path):
    output = subprocess.run([DRIVER, mode, list_path], capture_output=True, text=True)
    if output.returncode != 0:
        raise SystemExit(f"bench_json_sources {mode} failed:\n{output.stderr}")
    return [float(x) for x in output.stdout.split()]


def fastest(runs, key):
    """The runs taking turns for REPEATS rounds: the fastest result of each
    (by key) in the order given."""
    best = [None] * len(runs)
    for _ in range(REPEATS):
        for n, run in enumerate(runs):
            result = run()
            if best[n] is None or key(result) < key(best[n]):
                best[n] = result
    return best


def pythons():
    found = [("module's Python", sys.executable)]
    if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(SYSTEM_PYTHON) != os.path.realpath(sys.executable):
        found.append(("system python3", SYSTEM_PYTHON))
    return found


def run(root, megabytes):
    started = time.perf_counter()
    lists = make_shapes(root, megabytes)
    print(f"{megabytes:g} MB per locale, 4 files per set (generated in {time.perf_counter() - started:.1f} s)")

    walks = [lambda python=python: child(python, "walk", lists["namespaces"]) for _, python in pythons()]
    (units, size, index_s, read_s), *walked = fastest(
        [lambda: driver("read", lists["namespaces"])] + walks,
        key=lambda result: result[2] + result[3] if len(result) == 4 else result[1])
    native = index_s + read_s
    print(f"1. namespace shape, {units:.0f} units, {size / 1e6:.1f} MB read (fastest of {REPEATS} runs each)")
    print(f"   native (no host objects) {native:7.3f} s  {units / native / 1e3:8.0f} k units/s "
          f"{size / 1e6 / native:7.1f} MB/s  (indexes {index_s:.3f} s, source {read_s:.3f} s)")
    for (label, _), (count, seconds, _) in zip(pythons(), walked):
        assert count == units, (count, units)
        print(f"   json.load + walk, {label:16} {seconds:7.3f} s  native is {seconds / native:5.1f}x (target >= 3x)")

    units1, size1, index1, read1 = driver("read", lists["single"])
    one = index1 + read1
    phases = driver("phases", lists["single"])
    print(f"2. one-file shape, {units1:.0f} units, {size1 / 1e6:.1f} MB: {one:.3f} s, "
          f"{units1 / one / 1e3:.0f} k units/s, {size1 / 1e6 / one:.1f} MB/s (indexes {index1:.3f} s)")
    print(f"   spelt out ({phases[6]:.3f} s): index inserts {phases[0]:.3f} s in memory, {phases[1]:.3f} s on disk; "
          f"registry {phases[2]:.3f} s in memory, {phases[3]:.3f} s on disk; "
          f"lookups {phases[4]:.3f} s in memory, {phases[5]:.3f} s on disk")

    builds = [lambda python=python: child(python, "data", lists["namespaces"]) for _, python in pythons()]
    (count, e2e, _), *built = fastest([lambda: child(sys.executable, "reader", lists["namespaces"])] + builds,
                                      key=lambda result: result[1])
    assert count == units, (count, units)
    share = max(0.0, e2e - native) / e2e
    print(f"3. JsonReader.read_batch, namespace shape: {e2e:.3f} s, {units / e2e / 1e3:.0f} k units/s, "
          f"host objects {share:.0%} of it")
    for (label, _), (count, seconds, _) in zip(pythons(), built):
        print(f"   json.load + walk building Data, {label:16} {seconds:7.3f} s  read_batch is {seconds / e2e:4.2f}x "
              f"(target >= 1.3x)")

    _, _, peak = child(sys.executable, "reader", lists["single"])
    _, _, python_peak = child(sys.executable, "walk", lists["single"])
    print(f"4. peak RSS, one-file shape: JsonReader {peak:.1f} MB (target <= 100), json.load + walk {python_peak:.1f} MB")

    one_thread, four_threads = (min(times) for times in zip(
        *(child(sys.executable, "roots", lists["single"]) for _ in range(REPEATS))))
    print(f"5. json_object_roots on 4 files: one thread {one_thread:.3f} s, 4 threads {four_threads:.3f} s, "
          f"{one_thread / four_threads:.1f}x (target >= 3x)")
    return peak


def main():
    if len(sys.argv) == 3:
        kind, list_path = sys.argv[1:]
        if kind in ("walk", "data"):
            python_child(kind, list_path)
        elif kind == "reader":
            reader_child(kind, list_path)
        else:
            roots_child(kind, list_path)
        return
    if not os.path.exists(DRIVER):
        raise SystemExit(f"{DRIVER} is missing: build the project first")
    root = tempfile.mkdtemp(prefix="zarno-json-bench-")
    try:
        peak = run(root, MB)
        if FULL:
            shutil.rmtree(root)
            os.mkdir(root)
            lists = make_shapes(root, MB * 4, with_namespaces=False)
            _, _, big_peak = child(sys.executable, "reader", lists["single"])
            print(f"   at 4x the size ({MB * 4:g} MB per locale): JsonReader peak RSS {big_peak:.1f} MB "
                  f"(was {peak:.1f} MB)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
