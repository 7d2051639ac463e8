"""detect_placeholders against a Python `re` pattern for the six syntaxes
that auto-detection finds, on the same texts in the same run.

Targets, each as a ratio to the pattern:
- dense UI corpus: at least 3x in auto mode, 1.5x with all 45 syntaxes;
- real UI strings (the msgids of installed catalogues, through msgunfmt):
  at least 5x on the whole text, and per call no slower (ratio of the
  times per call at most 1).

ZARNO_BENCH_PLACEHOLDER_MB sizes the dense corpus (default 20);
ZARNO_BENCH_CATALOGUES is the number of catalogues read (default 12).
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

from placeholder_texts import ALL_SYNTAXES, catalogue_msgids, installed_catalogues  # noqa: E402

try:
    from zarno import _tarvex
    detect_placeholders = _tarvex.detect_placeholders
except (ImportError, AttributeError) as error:
    print(f"skipped: zarno._tarvex.detect_placeholders is not available ({error})")
    sys.exit(0)

CORPUS_MB = float(os.environ.get("ZARNO_BENCH_PLACEHOLDER_MB", "20"))
CATALOGUES = int(os.environ.get("ZARNO_BENCH_CATALOGUES", "12"))

UI_STRINGS = [
    "Delete {count} files from “{folder}”? This cannot be undone.",
    "Hello, %s! You have %d new messages waiting in your inbox.",
    "Übersetzung von {{name}} für ${user.name} wurde gespeichert.",
    "%1 von %2 Dateien wurden erfolgreich hochgeladen (%3 MB).",
    "Bienvenue { $user }, vous avez { $n -> [one] un message *[other] des messages }.",
    "Progress: 50%% complete, please keep the window open until done.",
    "Open file:///tmp/report%20final.pdf to see the full report.",
    "日本語のテキスト {0} と {1:.2f} を表示します",
    "Привет, %s! У вас %d новых сообщений.",
    "Save changes to the document before closing the application window?",
    "Your subscription renews on {date} for {price} per month; cancel anytime.",
    "Search results for ‘{{query}}’: %L1 items found in %2 seconds",
    "The quick brown fox jumps over the lazy dog near the riverbank.",
    "Fehler beim Öffnen von „%s“: Zugriff verweigert (Code %d).",
    "Visit https://example.com/search?q=caf%C3%A9 for more details.",
    "الملف {filename} غير موجود في المجلد",
]

NAME = r"""[\w"'\-./:\[\]]+"""
AUTO_PATTERN = re.compile(
    r"\{\{\{?\s*[#/>^&]?\s*(" + NAME + r")\s*\}\}\}?"     # mustache
    r"|\{[ \t\n\r\f]*\$(\w+)[^{}]*\}"                        # fluent
    r"|\{\s*(" + NAME + r")?\s*(?:[!:,][^{}]*)?\}"           # python-brace
    r"|\$\{\s*([\w.]+)\s*\}"                                 # ecmascript-template
    r"|%(?:(\d+)\$)?[#'+\-0I\d$*.Lhjlzt]*[ACEFGSXacdefgiopsux]"  # c-printf
    r"|%L?(\d+)"                                             # qt-arg
)

# No limit on the count of placeholders in one large text.
UNLIMITED = 2**63


def regex_detect(text):
    return [(m.start(), m.end(), m.group()) for m in AUTO_PATTERN.finditer(text)]


def best_seconds(run, rounds=3):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def calls_per_second(run, strings, seconds=1.0):
    calls = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        for text in strings:
            run(text)
        calls += len(strings)
    return calls / (time.perf_counter() - start)


def seconds_per_call(run, strings, rounds=3):
    return best_seconds(lambda: [run(text) for text in strings], rounds) / len(strings)


def dense_corpus():
    unit = "\n".join(UI_STRINGS) + "\n"
    corpus = unit * max(1, round(CORPUS_MB * 1e6 / len(unit.encode())))
    megabytes = len(corpus.encode()) / 1e6

    base = best_seconds(lambda: regex_detect(corpus))
    auto = best_seconds(lambda: detect_placeholders(corpus, max_occurrences=UNLIMITED))
    one = best_seconds(lambda: detect_placeholders(corpus, syntaxes=["python-brace"], max_occurrences=UNLIMITED))
    every = best_seconds(lambda: detect_placeholders(corpus, syntaxes=ALL_SYNTAXES, max_occurrences=UNLIMITED))
    print(f"dense UI corpus {megabytes:.1f} MB, "
          f"{len(detect_placeholders(corpus, max_occurrences=UNLIMITED))} placeholders")
    print(f"  baseline re pattern (six syntaxes)  {megabytes / base:8.1f} MB/s")
    print(f"  detect_placeholders auto            {megabytes / auto:8.1f} MB/s  ({base / auto:.1f}x, target 3x)")
    print(f"  detect_placeholders python-brace    {megabytes / one:8.1f} MB/s  ({base / one:.1f}x)")
    print(f"  detect_placeholders all 45 syntaxes {megabytes / every:8.1f} MB/s  ({base / every:.1f}x, target 1.5x)")

    misses = "%!{a b}$ \\x~~ {$} ~12 %; \\() " * 100000
    assert not detect_placeholders(misses[:1000], syntaxes=ALL_SYNTAXES)
    miss_mb = len(misses.encode()) / 1e6
    miss_base = best_seconds(lambda: regex_detect(misses))
    miss_all = best_seconds(lambda: detect_placeholders(misses, syntaxes=ALL_SYNTAXES, max_occurrences=UNLIMITED))
    print(f"near misses {miss_mb:.1f} MB (every trigger tries every candidate and fails)")
    print(f"  baseline re pattern (six syntaxes)  {miss_mb / miss_base:8.1f} MB/s")
    print(f"  detect_placeholders all 45 syntaxes {miss_mb / miss_all:8.1f} MB/s  ({miss_base / miss_all:.1f}x)")

    short = [s for s in UI_STRINGS if 40 <= len(s.encode()) <= 120]
    base_calls = calls_per_second(regex_detect, short)
    our_calls = calls_per_second(detect_placeholders, short)
    print(f"dense short strings ({len(short)} of 40-120 bytes)")
    print(f"  baseline re pattern                 {base_calls / 1e3:8.0f} k calls/s")
    print(f"  detect_placeholders auto            {our_calls / 1e3:8.0f} k calls/s  ({our_calls / base_calls:.2f}x)")


def real_ui_strings():
    texts = catalogue_msgids(CATALOGUES)
    if not texts:
        print("real UI strings: skipped (no msgunfmt or no installed catalogues)")
        return
    whole = "\n".join(texts)
    size = len(whole.encode())
    megabytes = size / 1e6
    # A lone '{' anywhere in so long a text would exceed the default
    # placeholder size limit and fail the call; the limit is the text's size.
    limits = dict(max_occurrences=UNLIMITED, max_placeholder_bytes=size)
    base = best_seconds(lambda: regex_detect(whole))
    ours = best_seconds(lambda: detect_placeholders(whole, **limits))
    print(f"real UI strings: {len(texts)} msgids of {len(installed_catalogues(CATALOGUES))} catalogues, "
          f"{megabytes:.1f} MB, "
          f"{len(detect_placeholders(whole, **limits))} placeholders")
    print(f"  whole text: baseline re pattern     {megabytes / base:8.1f} MB/s")
    print(f"  whole text: detect_placeholders     {megabytes / ours:8.1f} MB/s  ({base / ours:.1f}x, target 5x)")
    base_call = seconds_per_call(regex_detect, texts)
    our_call = seconds_per_call(detect_placeholders, texts)
    print(f"  per call:   baseline re pattern     {base_call * 1e6:8.3f} us")
    print(f"  per call:   detect_placeholders     {our_call * 1e6:8.3f} us  "
          f"(ratio {our_call / base_call:.2f}, target at most 1)")


dense_corpus()
real_ui_strings()
