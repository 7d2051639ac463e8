"""Real-world check: every message catalogue installed on the system,
turned back into PO text by GNU gettext (system_catalogues), read with
materialize_po in mode gettext, gives the translations that Python's own
gettext.GNUTranslations reads from the same .mo file; PoReader in small
batches gives the same units."""
from __future__ import annotations

import concurrent.futures
import gettext
import os
import re
import sys
import tempfile
import unittest

import system_catalogues
import testing_helpers
import zarno._tarvex as tarvex

# Messages with system-dependent segments ("<PRIu64>") or the "I" printf
# flag (in the msgid or, as in Arabic or Persian digits, the translation) live in a table of the .mo file that the standard library skips.
WORKERS = int(os.environ.get("ZARNO_TEST_WORKERS", "0")) or min(8, os.cpu_count() or 2)
SYSTEM_DEPENDENT = re.compile(r"<PRI|%[0-9$]*[-+ #0'I]*I")


def gettext_map(mo_path: str) -> dict:
    """(context, msgid, plural index or None) -> translation, as the standard
    library reads the .mo file; the header entry left out."""
    with open(mo_path, "rb") as mo:
        catalog = gettext.GNUTranslations(mo)._catalog
    result = {}
    for key, value in catalog.items():
        raw, index = key if isinstance(key, tuple) else (key, None)
        if raw == "" and index is None:
            continue
        context, separator, msgid = raw.partition("\x04")
        result[(context, msgid, index) if separator else (None, raw, index)] = value
    return result


def unit_map(data: dict) -> tuple:
    """The same map from the units of a document (no target reads as ""),
    and the (context, msgid) of the entries that are system-dependent."""
    result = {}
    system_dependent = set()
    for unit in data.values():
        extensions = unit.extensions
        index = int(extensions["gettext_index"]) if "gettext_index" in extensions else None
        entry = (extensions.get("po_msgctxt"), extensions["po_msgid"])
        result[(*entry, index)] = unit.target or ""
        texts = (extensions["po_msgid"], extensions.get("po_msgid_plural", ""), unit.target or "")
        if any(SYSTEM_DEPENDENT.search(text) for text in texts):
            system_dependent.add(entry)
    return result, system_dependent


def check_catalogue(pair):
    """None when the catalogue agrees, "skip: ..." when the standard library
    cannot read its header, else what differs."""
    mo_path, po_path = pair
    try:
        expected = gettext_map(mo_path)
    except Exception as error:  # noqa: BLE001 - whatever stops the standard library
        return f"skip: {type(error).__name__}: {error}"
    try:
        document = tarvex.materialize_po(po_path, mode="gettext")
        reader = tarvex.PoReader(po_path, mode="gettext")
        streamed = []
        while batch := reader.read_batch(7):
            streamed.extend(batch)
    except Exception as error:  # noqa: BLE001 - any failure is the finding
        return f"raised {type(error).__name__}: {error}"
    if streamed != list(document.data.items()):
        return "PoReader in batches of 7 differs from materialize_po"
    got, system_dependent = unit_map(document.data)
    missing = [key for key in expected if got.get(key) != expected[key]]
    if missing:
        key = missing[0]
        return f"{len(missing)} translations differ, first {key!r}: {got.get(key)!r} != {expected[key]!r}"
    extra = [key for key in got if key not in expected and key[:2] not in system_dependent]
    if extra:
        return f"{len(extra)} extra keys, first {extra[0]!r}"
    return None


@unittest.skipUnless(system_catalogues.tools_available(), "GNU gettext's msgunfmt and msgconv are needed")
class SystemCatalogues(unittest.TestCase):
    def test_materialize_po_agrees_with_the_standard_library(self) -> None:
        catalogues = system_catalogues.converted_catalogues()
        if not catalogues.pairs:
            self.skipTest("no message catalogues are installed")
        for mo_path, reason in catalogues.failed:
            print(f"not converted: {mo_path}: {reason}", file=sys.stderr)
        pairs = catalogues.pairs
        if testing_helpers.UNDER_ADDRESS_SANITIZER:
            # The sanitized build checks memory safety, not agreement: a tenth
            # of the catalogues keeps it affordable.
            pairs = pairs[::10]
        # Building host objects holds the interpreter lock: processes share the work.
        with concurrent.futures.ProcessPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(check_catalogue, pairs, chunksize=16))
        skipped = [(pair[0], outcome) for pair, outcome in zip(pairs, outcomes)
                   if outcome and outcome.startswith("skip: ")]
        failures = [(pair[0], outcome) for pair, outcome in zip(pairs, outcomes)
                    if outcome and not outcome.startswith("skip: ")]
        for mo_path, outcome in skipped:
            print(f"skipped: {mo_path}: {outcome[6:]}", file=sys.stderr)
        print(f"{len(pairs) - len(skipped)} catalogues compared, {len(skipped)} skipped",
              file=sys.stderr)
        self.assertEqual(failures, [])

    def test_a_copy_with_cr_line_ends_reads_as_the_original(self) -> None:
        # Old Mac editors end lines with a CR alone; msgfmt compiles such a copy.
        pairs = system_catalogues.converted_catalogues().pairs
        if not pairs:
            self.skipTest("no message catalogues are installed")
        with tempfile.TemporaryDirectory() as directory:
            for mo_path, po_path in pairs[::max(1, len(pairs) // 20)]:
                with self.subTest(mo_path):
                    with open(po_path, "rb") as original:
                        text = original.read()
                    if b"\r" in text:
                        continue  # msgunfmt escapes a CR; none is expected
                    copy = os.path.join(directory, "mac.po")
                    with open(copy, "wb") as out:
                        out.write(text.replace(b"\n", b"\r"))
                    expected = tarvex.materialize_po(po_path, mode="gettext")
                    document = tarvex.materialize_po(copy, mode="gettext")
                    self.assertEqual(document.data, expected.data)
                    self.assertEqual(document.extensions, expected.extensions)
